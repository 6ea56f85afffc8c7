// Shared toolkit resources and window helpers: the fonts and face colour made once at start-up,
// and the creation of toolkit windows with their classes.
#pragma once
#include <windows.h>

extern HFONT FixedFont;         // the system's fixed-pitch font
extern HFONT GuiFont;           // the system's default GUI font
extern HFONT BigDisplayFont;    // "Arial" 42/20 bold
extern HFONT SmallDisplayFont;  // "Small Fonts" 8/4
extern COLORREF FaceColor;      // COLOR_3DFACE, read once
extern HINSTANCE AppInstance;

void GlobPreinit();
void GlobRelease();
// Registers the class on first use (icon 1330, arrow cursor) and creates the window at (0, 0)
// with size 0 x 0 and an empty title.
HWND CreateToolkitWindow(const char* class_name, WNDPROC proc, HWND parent, DWORD ex_style,
                         DWORD style);
