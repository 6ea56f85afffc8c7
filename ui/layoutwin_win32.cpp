// The layout engine's window layer: the holder window ("section_holder") with its painting,
// bar dragging and help query, and the window operations of ui/layoutwin.h.
#include <windows.h>

#include "ui/glob.h"
#include "ui/layoutgeo.h"
#include "ui/layoutwin.h"

namespace {
HWND main_window;                         // where the displayed holder lives
void (*help_sink)(const char* text);      // the status bar's help text, once it exists
constexpr const char* kHolderClass = "section_holder";

HWND hw(LayoutWindow w) { return (HWND)w; }

// The shape is an index into the table: 0 arrow, 1 west-east, 2 north-south, 3 all directions. A
// value outside 0 to 3 leaves the cursor as it is.
void set_cursor(int shape) {
  static const LPCSTR kShapes[] = {IDC_ARROW, IDC_SIZEWE, IDC_SIZENS, IDC_SIZEALL};
  if (shape >= 0 && shape < 4) SetCursor(LoadCursorA(nullptr, kShapes[shape]));
}

// Fills the background, then draws a frame around each panel this holder shows. The frames lie
// outside the panel rectangles, in the holder's own area, so the panels' windows do not cover
// them.
void paint(HWND hwnd, Holder* h) {
  PAINTSTRUCT ps;
  HDC dc = BeginPaint(hwnd, &ps);
  // The stock brush and pen selected below are undone by RestoreDC before EndPaint gives the
  // context back.
  int saved = SaveDC(dc);
  RECT client;
  GetClientRect(hwnd, &client);
  FillSolid(dc, &client, h->bgcolor);
  // With no brush, Rectangle draws only its outline and keeps the striped pattern already laid
  // inside it.
  SelectObject(dc, GetStockObject(NULL_BRUSH));
  SelectObject(dc, GetStockObject(BLACK_PEN));
  Section* active = Layout_ActiveSection();
  for (int32_t i = 0; i < h->secnum; i++) {
    Section* s = h->sections[i];
    // A section may have no panel, a hidden one, or one that now sits in another window; a frame
    // here would then surround nothing.
    if (!s->hPanel || !IsWindowVisible(hw(s->hPanel)) || GetParent(hw(s->hPanel)) != hwnd) continue;
    RECT r;
    GetWindowRect(hw(s->hPanel), &r);
    // Screen to client coordinates. A RECT has the layout of two POINTs, hence the count of 2.
    MapWindowPoints(nullptr, hwnd, (POINT*)&r, 2);
    if (s == active) {
      // A 4-pixel band of the striped pattern with a black line at its outer edge and one
      // pixel from the panel.
      InflateRect(&r, 4, 4);
      if (ActiveFramePicture) FillTiled(dc, &r, ActiveFramePicture);
      Rectangle(dc, r.left, r.top, r.right, r.bottom);
      // For a panel from 100 to 200, the outer rectangle runs from 96 to 204 and this one from 99
      // to 201. Rectangle leaves out its right and bottom edges, so the inner lines fall on pixels
      // 99 and 200, just outside the panel.
      InflateRect(&r, -3, -3);
      Rectangle(dc, r.left, r.top, r.right, r.bottom);
    } else if (s->framed) {
      InflateRect(&r, 2, 2);
      DrawEdge(dc, &r, EDGE_SUNKEN, BF_RECT);
    }
  }
  RestoreDC(dc, saved);
  EndPaint(hwnd, &ps);
}

// Finds its Holder in the window's user data and passes layout, focus and pointer events on to the
// Holder functions. Until LayoutWin_CreateHolder has stored that pointer, messages get the default
// treatment.
LRESULT CALLBACK holder_proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  Holder* h = (Holder*)GetWindowLongPtrA(hwnd, GWLP_USERDATA);
  if (!h) return DefWindowProcA(hwnd, msg, wp, lp);
  int x, y;
  PointFromLParam((uint32_t)lp, &x, &y);
  switch (msg) {
    case WM_SIZE:
      Holder_Relayout(h);
      return 0;
    case WM_SETFOCUS:
      Holder_FocusActive();
      return 0;
    case WM_KILLFOCUS:
      return 0;
    case WM_PAINT:
      paint(hwnd, h);
      return 0;
    case WM_LBUTTONDOWN:
      set_cursor(Holder_PointerDown(h, x, y));
      // With the mouse captured, moves and the button release still arrive here when the pointer
      // leaves the holder.
      SetCapture(hwnd);
      SetFocus(hwnd);
      return 0;
    case WM_MOUSEMOVE:
      set_cursor(Holder_PointerMove(h, x, y));
      return 0;
    case WM_LBUTTONUP:
      if (h->drag) {
        set_cursor(Holder_PointerUp(h, x, y));
        ReleaseCapture();
      }
      return 0;
    // The message carries a pointer to a point in the holder's client coordinates. The control id
    // of the child there doubles as the id of its help string.
    case UM_HELPQUERY: {
      const POINT* pt = (const POINT*)lp;
      HWND child = pt ? ChildWindowFromPoint(hwnd, *pt) : nullptr;
      char text[260] = "";
      // ChildWindowFromPoint returns the holder itself when no child is at the point. The text
      // then stays empty, and the sink is still called with it.
      if (child && child != hwnd) LoadStringA(AppInstance, (UINT)GetDlgCtrlID(child), text, sizeof text);
      if (help_sink) help_sink(text);
      return 1;
    }
  }
  return DefWindowProcA(hwnd, msg, wp, lp);
}

struct PanelSearch {
  const char* name;
  HWND found;
};

// Returns TRUE even after a match, so the enumeration goes on and the last window of that class
// wins.
BOOL CALLBACK match_child(HWND hwnd, LPARAM lp) {
  PanelSearch* s = (PanelSearch*)lp;
  char cls[LAYOUT_WORD_SIZE];
  if (GetClassNameA(hwnd, cls, sizeof cls) && !strcmp(cls, s->name)) s->found = hwnd;
  return TRUE;
}

// Tests a top-level window and then its descendants; EnumChildWindows goes down into grandchildren
// by itself, so match_child need not recurse.
BOOL CALLBACK match_top(HWND hwnd, LPARAM lp) {
  match_child(hwnd, lp);
  EnumChildWindows(hwnd, match_child, lp);
  return TRUE;
}
}  // namespace

LayoutWindow LayoutWin_CreateHolder(Holder* holder) {
  WNDCLASSEXA wc;
  // The class is registered by the first holder and found again by later ones. Its procedure is
  // DefWindowProcA; holder_proc is put on each window after creation, so the messages sent during
  // CreateWindowExA do not reach it.
  if (!GetClassInfoExA(AppInstance, kHolderClass, &wc)) {
    ZeroMemory(&wc, sizeof wc);
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = DefWindowProcA;
    wc.hInstance = AppInstance;
    wc.hIcon = LoadIconA(AppInstance, MAKEINTRESOURCEA(1330));
    wc.hIconSm = wc.hIcon;
    wc.hCursor = LoadCursorA(nullptr, IDC_ARROW);
    wc.lpszClassName = kHolderClass;
    RegisterClassExA(&wc);
  }
  // Created hidden, with no size and no parent. WS_CLIPCHILDREN keeps the background fill in
  // paint() from drawing over the panels.
  HWND hwnd = CreateWindowExA(0, kHolderClass, "", WS_POPUP | WS_CLIPCHILDREN, 0, 0, 0, 0,
                              nullptr, nullptr, AppInstance, nullptr);
  if (!hwnd) return nullptr;
  SetWindowLongPtrA(hwnd, GWLP_WNDPROC, (LONG_PTR)holder_proc);
  SetWindowLongPtrA(hwnd, GWLP_USERDATA, (LONG_PTR)holder);
  return hwnd;
}

void LayoutWin_Destroy(LayoutWindow window) {
  if (window) DestroyWindow(hw(window));
}

void LayoutWin_ClientSize(LayoutWindow window, int* width, int* height) {
  RECT rc = {0, 0, 0, 0};
  // A client rectangle starts at 0, 0, so its right and bottom are the width and height. Both stay
  // 0 for a null window.
  if (window) GetClientRect(hw(window), &rc);
  *width = rc.right;
  *height = rc.bottom;
}

void LayoutWin_Refresh(LayoutWindow window) {
  if (!window) return;
  InvalidateRect(hw(window), nullptr, TRUE);
  // Paints now instead of when the message queue runs empty.
  UpdateWindow(hw(window));
}

// Collects the moves and applies them together, which avoids a repaint between one panel and the
// next. Each panel is also shown, without being activated.
void LayoutWin_MovePanels(const PanelMove* moves, int count) {
  HDWP dwp = BeginDeferWindowPos(count);
  for (int i = 0; i < count && dwp; i++) {
    const PanelMove& m = moves[i];
    // The handle may change with each call, so the returned one must be kept. Null means the batch
    // has failed: the loop ends and EndDeferWindowPos must not be called. Negative sizes are
    // raised to 0.
    dwp = DeferWindowPos(dwp, hw(m.panel), nullptr, m.x, m.y, m.width > 0 ? m.width : 0,
                         m.height > 0 ? m.height : 0,
                         SWP_NOZORDER | SWP_NOACTIVATE | SWP_SHOWWINDOW);
  }
  if (dwp) EndDeferWindowPos(dwp);
}

void LayoutWin_PlacePanel(LayoutWindow panel, int x, int y, int width, int height) {
  MoveWindow(hw(panel), x, y, width > 0 ? width : 0, height > 0 ? height : 0, TRUE);
  ShowWindow(hw(panel), SW_SHOWNOACTIVATE);
}

LayoutWindow LayoutWin_FindPanel(const char* class_name) {
  PanelSearch s{class_name, nullptr};
  // Looks only at windows of the calling thread, so it has to run on the thread that made the
  // panels.
  if (class_name) EnumThreadWindows(GetCurrentThreadId(), match_top, (LPARAM)&s);
  return s.found;
}

void LayoutWin_ClassName(LayoutWindow window, char* out, int size) {
  // Without room for a terminator the buffer is not touched; otherwise it ends up holding a
  // string, empty for a null window or a failed query.
  if (size <= 0) return;
  out[0] = 0;
  if (window && !GetClassNameA(hw(window), out, size)) out[0] = 0;
}

void LayoutWin_SetParent(LayoutWindow window, LayoutWindow parent) {
  SetWindowParent(hw(window), hw(parent));
}

LayoutWindow LayoutWin_Parent(LayoutWindow window) { return window ? GetParent(hw(window)) : nullptr; }
void LayoutWin_Hide(LayoutWindow window) {
  if (window) ShowWindow(hw(window), SW_HIDE);
}
void LayoutWin_ShowNoActivate(LayoutWindow window) {
  if (window) ShowWindow(hw(window), SW_SHOWNOACTIVATE);
}
bool LayoutWin_IsVisible(LayoutWindow window) { return window && IsWindowVisible(hw(window)); }
LayoutWindow LayoutWin_Main() { return main_window; }
void LayoutWin_SetMain(LayoutWindow main) { main_window = hw(main); }
void LayoutWin_SetHelpSink(void (*sink)(const char*)) { help_sink = sink; }

void LayoutWin_ResizeMain() {
  // SendMessageA returns only after the main window has handled the message. Both parameters are
  // 0, so the message carries no size.
  if (main_window) SendMessageA(main_window, WM_SIZE, 0, 0);
}

void LayoutWin_Focus(LayoutWindow panel) {
  // Null leaves the focus where it is.
  if (!panel) return;
  SetFocus(hw(panel));
  SetActiveWindow(TopLevelAncestor(hw(panel)));
}

void LayoutWin_ScreenRect(LayoutWindow window, int rc[4]) {
  RECT r = {0, 0, 0, 0};
  GetWindowRect(hw(window), &r);
  rc[0] = r.left;
  rc[1] = r.top;
  rc[2] = r.right;
  rc[3] = r.bottom;
}

uint32_t LayoutWin_FaceColour() { return FaceColor; }
