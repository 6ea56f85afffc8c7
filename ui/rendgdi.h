// The renderer on GDI: the measuring interface over a memory device context, a draw target over
// any device context, and hover with the window's cursor.
#pragma once
#include <windows.h>

#include "ui/rendput.h"

const RendMetrics* RendGdiMetrics();
// Installs the GDI metrics; the shell calls it before any document is made.
void Rend_GdiInit();
// A target drawing onto `dc` (the caller keeps the context alive while it is used).
void RendGdiTarget(RendTarget* out, HDC dc);
// Updates the hot tag under (x, y), repaints the old and the new tag, and sets the cursor: the
// hand over a link, else the window class's cursor. Returns the hot tag.
int32_t Rend_Hover(RenderDoc* doc, HWND window, int x, int y);
// A document's handles as the GDI calls take them.
inline HFONT RendFont(uint32_t font) { return (HFONT)(uintptr_t)font; }
inline uint32_t RendFontRef(HFONT font) { return (uint32_t)(uintptr_t)font; }
inline uint32_t RendBitmapRef(HBITMAP bitmap) { return (uint32_t)(uintptr_t)bitmap; }
