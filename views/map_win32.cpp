// The map panel's window (see map_win32.h). Everything that can be decided without a window is
// in the model (views/map); this file turns messages into its calls and paints.
#include "views/map_win32.h"

#include <commctrl.h>

#include <cstdio>

#include "ui/gifres.h"
#include "ui/glob.h"
#include "ui/rendgdi.h"
#include "views/map.h"
#include "views/pos.h"

namespace {
constexpr int kUpDownId = 1;
constexpr int kMarkerPicture = 350;  // code marker above the data marker, white clear

HWND window = nullptr;      // the map window
HWND updown = nullptr;      // its up-down control
HBITMAP markers = nullptr;  // picture 350
void (*help_sink)(const char*) = nullptr;
char last_help[260];  // the text given to the sink

RECT column() {
  const RendRect& r = Map_State()->rect;
  return RECT{r.left, r.top, r.right, r.bottom};
}

// The model asks for a repaint at every rebuild: paint now, as a move of the view is watched.
void repaint() {
  if (!window) return;
  RECT rc = column();
  InvalidateRect(window, &rc, TRUE);
  UpdateWindow(window);
}

void hover_update() {
  bool hover = GetCapture() == window;
  if (!hover) {
    POINT pt;
    RECT rc = column();
    hover = GetCursorPos(&pt) && ScreenToClient(window, &pt) && PtInRect(&rc, pt);
  }
  Map_SetHover(hover);
}

void paint(HWND hwnd) {
  PAINTSTRUCT ps;
  HDC target = BeginPaint(hwnd, &ps);
  HDC dc = Offscreen_Begin(target);
  RECT client;
  GetClientRect(hwnd, &client);
  FillSolid(dc, &client, FaceColor);
  RECT rc = column();
  RECT edge = {rc.left - 2, rc.top - 2, rc.right + 2, rc.bottom + 2};
  DrawEdge(dc, &edge, EDGE_SUNKEN, BF_RECT);
  if (Map_State()->size) {
    IntersectClipRect(dc, rc.left, rc.top, rc.right, rc.bottom);
    RendTarget t;
    RendGdiTarget(&t, dc);
    Map_Draw(&t);
    MapMarker m[2];
    int n = Map_Markers(m);
    if (markers && n) {
      HDC pictures = CreateCompatibleDC(dc);
      HGDIOBJ old = SelectObject(pictures, markers);
      for (int i = 0; i < n; i++)
        TransparentBlt(dc, m[i].x, m[i].y, MAP_MARKER_W, MAP_MARKER_H, pictures, 0,
                       MAP_MARKER_H * m[i].view, MAP_MARKER_W, MAP_MARKER_H, RGB(255, 255, 255));
      SelectObject(pictures, old);
      DeleteDC(pictures);
    }
  }
  Offscreen_End();
  EndPaint(hwnd, &ps);
}

void create(HWND hwnd) {
  window = hwnd;
  INITCOMMONCONTROLSEX icc = {sizeof icc, ICC_UPDOWN_CLASS};
  InitCommonControlsEx(&icc);
  markers = GIF_LoadResource(AppInstance, MAKEINTRESOURCEA(kMarkerPicture));
  updown =
      CreateWindowExA(0, UPDOWN_CLASSA, "", WS_CHILD | WS_VISIBLE | UDS_ARROWKEYS | UDS_HOTTRACK, 0,
                      0, 0, 0, hwnd, (HMENU)(INT_PTR)kUpDownId, AppInstance, nullptr);
  // A reversed range: the upper half reports -1 (forward, toward the newest address), the lower
  // half +1 (back).
  SendMessageA(updown, UDM_SETRANGE, 0, MAKELPARAM(1, 2));
  SendMessageA(updown, UDM_SETPOS, 0, MAKELPARAM(0, 0));
  MapInit(repaint);
}

void destroy() {
  MapDone();
  if (updown) DestroyWindow(updown);
  if (markers) DeleteObject(markers);
  updown = nullptr;
  markers = nullptr;
  window = nullptr;
}
}  // namespace

void MapWin_SetHelpSink(void (*sink)(const char*)) { help_sink = sink; }

LRESULT CALLBACK MapWindowProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  int x = (short)LOWORD(lp), y = (short)HIWORD(lp);
  switch (msg) {
    case WM_CREATE:
      create(hwnd);
      return 0;
    case WM_DESTROY:
      destroy();
      return 0;
    case WM_SIZE: {
      RECT client;
      GetClientRect(hwnd, &client);
      MoveWindow(updown, client.left, client.top, client.right - client.left, MAP_CONTROL_HEIGHT,
                 TRUE);
      Map_Layout(client.right, client.bottom);
      hover_update();
      InvalidateRect(hwnd, nullptr, TRUE);
      return 0;
    }
    case WM_ERASEBKGND:
      return 1;  // the paint fills every pixel
    case WM_PAINT:
      paint(hwnd);
      return 0;
    case WM_LBUTTONDOWN:
      SetCapture(hwnd);
      Map_Press(x, y);
      hover_update();
      return 0;
    case WM_MOUSEMOVE:
      if (GetCapture() == hwnd) Map_Drag(x, y);
      hover_update();
      return 0;
    case WM_LBUTTONUP:
      if (GetCapture() == hwnd) {
        Map_Drag(x, y);
        ReleaseCapture();
      }
      hover_update();
      return 0;
    case UM_POINTERENTERED:
    case UM_POINTERLEFT:
      hover_update();
      return 0;
    case WM_NOTIFY: {
      const NMHDR* h = (const NMHDR*)lp;
      if (h && h->idFrom == kUpDownId && h->code == UDN_DELTAPOS) {
        Pos_Back(POS_CURRENT, ((const NMUPDOWN*)lp)->iDelta);
        return 0;
      }
      break;
    }
    case UM_HELPQUERY: {
      const POINT* pt = (const POINT*)lp;
      if (pt && Map_SectionHelp(pt->y, last_help, sizeof last_help) && help_sink)
        help_sink(last_help);
      return 1;
    }
  }
  return DefWindowProcA(hwnd, msg, wp, lp);
}
