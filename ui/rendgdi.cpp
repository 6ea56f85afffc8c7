/*
 * Puts the renderer's two interfaces, measuring and drawing, on top of GDI. Thin wrappers turn the
 * untyped context pointer into an HDC and the 32-bit references into fonts and bitmaps, and two
 * constant tables collect them. Rend_GdiInit has to install the measuring table before a document
 * is made, while RendGdiTarget pairs a device context with the drawing table for painting.
 * Rend_Hover joins the hit test to a window: it invalidates the tags whose look changed and picks
 * the cursor.
 */
#include "ui/rendgdi.h"

#include "ui/glob.h"

namespace {

HDC hdc(void* p) { return (HDC)p; }

void* m_open() { return CreateCompatibleDC(nullptr); }
void m_close(void* mc) {
  if (mc) DeleteDC(hdc(mc));
}
// Hands back the font it replaces, which lets callers keep a stack of fonts and restore them in
// reverse order.
uint32_t m_select(void* mc, uint32_t font) {
  return RendFontRef((HFONT)SelectObject(hdc(mc), RendFont(font)));
}
void m_extent(void* mc, const char* text, int n, int* w, int* h) {
  SIZE s = {0, 0};
  GetTextExtentPoint32A(hdc(mc), text, n, &s);
  *w = s.cx;
  *h = s.cy;
}
int m_fit(void* mc, const char* text, int n, int max_w) {
  INT fit = 0;
  SIZE s;
  // Only characters that fit whole within max_w are counted; a failed call counts as none.
  if (!GetTextExtentExPointA(hdc(mc), text, n, max_w, &fit, nullptr, &s)) return 0;
  return fit;
}
// Sizes are set to 0 on failure too, so a caller that ignores the result lays out a missing bitmap
// as having no width.
bool m_bitmap(uint32_t bitmap, int* w, int* h) {
  BITMAP bm;
  if (!bitmap || !GetObjectA((HBITMAP)(uintptr_t)bitmap, sizeof bm, &bm)) {
    *w = *h = 0;
    return false;
  }
  *w = bm.bmWidth;
  *h = bm.bmHeight;
  return true;
}
uint32_t m_stock(RendStockFont which) {
  switch (which) {
    case RSF_GUI:
      return RendFontRef(GuiFont ? GuiFont : (HFONT)GetStockObject(DEFAULT_GUI_FONT));
    case RSF_SYSTEM:
      return RendFontRef((HFONT)GetStockObject(SYSTEM_FONT));
    case RSF_VAR:
      return RendFontRef((HFONT)GetStockObject(ANSI_VAR_FONT));
    case RSF_BIG:
      return RendFontRef(BigDisplayFont);
    case RSF_SMALL:
      return RendFontRef(SmallDisplayFont);
  }
  return 0;
}
// A FaceColor of 0 is taken as not set yet, and the system's colour stands in.
uint32_t m_face() { return FaceColor ? FaceColor : GetSysColor(COLOR_3DFACE); }
void m_delete(uint32_t bitmap) {
  if (bitmap) DeleteObject((HBITMAP)(uintptr_t)bitmap);
}
// Filled by position: the order must match the fields of RendMetrics.
const RendMetrics kGdiMetrics = {m_open,   m_close, m_select, m_extent, m_fit,
                                 m_bitmap, m_stock, m_face,   m_delete};

void t_save(void* dc) { SaveDC(hdc(dc)); }
// -1 means the latest SaveDC, so save and restore pairs may nest.
void t_restore(void* dc) { RestoreDC(hdc(dc), -1); }
// Lets the renderer draw in document coordinates: with the origin at y 100, document line y 100
// appears at the top of the window. t_clip then answers in the same coordinates.
void t_origin(void* dc, int x, int y) { SetWindowOrgEx(hdc(dc), x, y, nullptr); }
RendRect t_clip(void* dc) {
  RECT r = {0, 0, 0, 0};
  GetClipBox(hdc(dc), &r);
  return {r.left, r.top, r.right, r.bottom};
}
uint32_t t_colour(void* dc) { return GetTextColor(hdc(dc)); }
void t_set_colour(void* dc, uint32_t c) { SetTextColor(hdc(dc), c); }
// A negative value means no paper; any other is a colour painted behind the text.
void t_paper(void* dc, int32_t c) {
  if (c < 0) {
    SetBkMode(hdc(dc), TRANSPARENT);
  } else {
    SetBkColor(hdc(dc), (COLORREF)c);
    SetBkMode(hdc(dc), OPAQUE);
  }
}
uint32_t t_font(void* dc, uint32_t font) {
  return RendFontRef((HFONT)SelectObject(hdc(dc), RendFont(font)));
}
void t_text(void* dc, int x, int y, const char* text, int n) { TextOutA(hdc(dc), x, y, text, n); }
void t_fill(void* dc, RendRect r, uint32_t c) {
  RECT rc = {r.left, r.top, r.right, r.bottom};
  HBRUSH b = CreateSolidBrush(c);
  FillRect(hdc(dc), &rc, b);
  DeleteObject(b);
}
void t_line(void* dc, int x0, int y0, int x1, int y1) {
  MoveToEx(hdc(dc), x0, y0, nullptr);
  LineTo(hdc(dc), x1, y1);
}
void t_image(void* dc, int x, int y, uint32_t bitmap) {
  int w, h;
  if (!m_bitmap(bitmap, &w, &h)) return;
  HDC mem = CreateCompatibleDC(hdc(dc));
  HGDIOBJ old = SelectObject(mem, (HBITMAP)(uintptr_t)bitmap);
  // The top-left pixel's colour is the one left out when copying.
  COLORREF key = GetPixel(mem, 0, 0);
  TransparentBlt(hdc(dc), x, y, w, h, mem, 0, 0, w, h, key);
  // The bitmap must leave the memory context before that is deleted, since GDI lets a bitmap be
  // selected into only one context at a time.
  SelectObject(mem, old);
  DeleteDC(mem);
}
// Filled by position, like the table above. m_extent serves both, since either side hands it an
// HDC.
const RendTargetOps kGdiOps = {t_save, t_restore, t_origin, t_clip, t_colour, t_set_colour, t_paper,
                               t_font, m_extent,  t_text,   t_fill, t_line,   t_image};

}  // namespace

const RendMetrics* RendGdiMetrics() { return &kGdiMetrics; }

void Rend_GdiInit() { Rend_SetMetrics(&kGdiMetrics); }

void RendGdiTarget(RendTarget* out, HDC dc) {
  out->dc = dc;
  out->ops = &kGdiOps;
}

int32_t Rend_Hover(RenderDoc* doc, HWND window, int x, int y) {
  RendHoverChange change;
  int32_t hot = Rend_HoverAt(doc, x, y, &change);
  // The old and the new tag are invalidated separately, so the area between them is not repainted.
  if (change.has_old) {
    RECT r = {change.old_rect.left, change.old_rect.top, change.old_rect.right,
              change.old_rect.bottom};
    InvalidateRect(window, &r, TRUE);
  }
  if (change.has_new) {
    RECT r = {change.new_rect.left, change.new_rect.top, change.new_rect.right,
              change.new_rect.bottom};
    InvalidateRect(window, &r, TRUE);
  }
  HCURSOR cursor;
  if (hot >= 0) {
    // The program's hand cursor, or the system's while the resource is missing.
    cursor = LoadCursorA(AppInstance, MAKEINTRESOURCEA(670));
    if (!cursor) cursor = LoadCursor(nullptr, IDC_HAND);
  } else {
    cursor = (HCURSOR)(uintptr_t)GetClassLongA(window, GCL_HCURSOR);
  }
  // A window class without a cursor leaves the current one in place.
  if (cursor) SetCursor(cursor);
  return hot;
}
