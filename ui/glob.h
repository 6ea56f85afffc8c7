// What every window of the toolkit shares: the fonts, pictures and face colour made once at
// start-up, the creation of toolkit windows, off-screen painting, fills and pictures, window,
// file and clipboard helpers. The helpers that need no window are in ui/globtext.h.
#pragma once
#include <windows.h>

#include <cstdint>

#include "ui/colour.h"
#include "ui/globtext.h"

extern HFONT FixedFont;         // the system's fixed-pitch font
extern HFONT GuiFont;           // the system's default GUI font
extern HFONT BigDisplayFont;    // "Arial" 42/20 bold
extern HFONT SmallDisplayFont;  // "Small Fonts" 8/4
extern COLORREF FaceColor;      // COLOR_3DFACE, read once
extern HINSTANCE AppInstance;

// The start-up pictures (image resources), loaded in this order.
extern HBITMAP BreakpointPicture;   // 170: breakpoint marker, 12 x 12
extern HBITMAP IpArrowPicture;      // 220: instruction pointer, 19 x 14
extern HBITMAP JumpArrowPicture;    // 210: instruction pointer at a taken jump, 19 x 14
extern HBITMAP LineMarkerPicture;   // 230: code line marker, 12 x 13
extern HBITMAP ItemMarkerPicture;   // 180: menu item marker, 6 x 6
extern HBITMAP ActiveFramePicture;  // 160: pattern of the active panel's frame, 68 x 68

constexpr int MAXMAPNUM = 20;  // files mapped at once
constexpr UINT UM_POINTERENTERED = WM_USER + 1;
constexpr UINT UM_POINTERLEFT = WM_USER + 2;
constexpr UINT UM_HELPQUERY = WM_USER + 3;

// Fonts, pictures and the face colour, with the "Preinit:" log lines.
void GlobPreinit();
void GlobRelease();

// Registers the class on first use (icon 1330, arrow cursor, no background) and creates the
// window at (0, 0) with size 0 x 0 and an empty title. A window the system refuses is logged
// with its error code and gives null; the caller decides what the program can do without it.
HWND CreateToolkitWindow(const char* class_name, WNDPROC proc, HWND parent, DWORD ex_style,
                         DWORD style);

// Off-screen painting: one at a time. Draw into the returned context with the target's
// coordinates; Offscreen_End copies the result to the target, clipped to its visible region.
HDC Offscreen_Begin(HDC target);
void Offscreen_End();
void FillSolid(HDC dc, const RECT* rc, COLORREF colour);
// A pattern fixed to the window: its origin follows the context's viewport origin.
void FillTiled(HDC dc, const RECT* rc, HBITMAP pattern);
// The colour of the top-left pixel is transparent; y < 1 puts the top edge at -y, otherwise y is
// the bottom edge.
void DrawTransparent(HDC dc, int x, int y, HBITMAP picture);
void StretchToItem(const DRAWITEMSTRUCT* item, HBITMAP picture);
// The owner-drawn lists of the panels: an item is one line of `font` high, and the paper
// pattern's origin follows the list's horizontal scroll and its first item, so the pattern
// scrolls with the text (the answer to WM_CTLCOLORLISTBOX).
UINT FontLineHeight(HWND window, HFONT font);
HBRUSH ScrolledListBrush(HDC dc, HWND list, HBRUSH pattern);
// Red 0, green 200, blue 255 blended over the area (alpha 60 strong, else 20), and a dotted
// black line along its last row.
void SelectionBand(HDC dc, int left, int top, int right, int bottom, bool strong);
// Colour 0xFFFFFFFF (-1): transparent background, returns the current background colour.
// Otherwise opaque with that colour, returning the previous one.
COLORREF SetPaper(HDC dc, COLORREF colour);

HWND TopLevelAncestor(HWND window);
// Moves a window under another (child style) or, with a null parent, out (pop-up style).
HWND SetWindowParent(HWND window, HWND parent);
void CentreOnDesktop(HWND window);
// Called by the 20 ms tick: UM_POINTERLEFT / UM_POINTERENTERED to our own windows as the
// pointer moves between them.
void TrackPointer();
void InfoBox(const char* format, ...) __attribute__((format(printf, 1, 2)));
// The folder browser, opening at `path` (MAX_PATH bytes); the choice replaces it.
bool ChooseFolder(char* path);

// A whole file mapped read-only; 0 when it cannot be opened or mapped.
const void* MapFileRead(const char* path);
void UnmapFile(const void* view);
int MappedFileCount();
HANDLE OpenThreadIfAvailable(DWORD access, BOOL inherit, DWORD thread_id);
// The bytes and a terminating zero as CF_TEXT.
bool CopyToClipboard(const char* text, size_t length);
