// A bar drag against bare window moves, under Wine, in one run: 100 mouse moves dragging the
// column bar of the largest shipped holder (each one relays the holder out, moves its panels in
// one deferred batch and repaints it) against 100 deferred batches moving the same panels to
// the same places with nothing else. Goal: the drag keeps at least 80 % of the bare rate.
// Run: tools/with-display.sh tools/wine-run.sh build/win32/bin/layout_drag_bench.exe
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <vector>

#include "core/notify.h"
#include "ui/glob.h"
#include "ui/layoutgeo.h"

namespace {

double now() {
  static LARGE_INTEGER freq = [] {
    LARGE_INTEGER f;
    QueryPerformanceFrequency(&f);
    return f;
  }();
  LARGE_INTEGER t;
  QueryPerformanceCounter(&t);
  return (double)t.QuadPart / (double)freq.QuadPart;
}

LRESULT CALLBACK panel_proc(HWND h, UINT m, WPARAM w, LPARAM l) {
  if (m == WM_PAINT) {
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(h, &ps);
    FillSolid(dc, &ps.rcPaint, RGB(250, 250, 250));
    EndPaint(h, &ps);
    return 0;
  }
  return DefWindowProcA(h, m, w, l);
}

HWND main_window;
LRESULT CALLBACK main_proc(HWND h, UINT m, WPARAM w, LPARAM l) {
  if (m == WM_SIZE && Holder_Window()) {
    RECT rc;
    GetClientRect(h, &rc);
    MoveWindow((HWND)Holder_Window(), 0, 0, rc.right, rc.bottom, TRUE);
    return 0;
  }
  return DefWindowProcA(h, m, w, l);
}

void pump() {
  MSG msg;
  while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&msg);
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

}  // namespace

int main() {
  AppInstance = GetModuleHandleA(nullptr);
  FaceColor = GetSysColor(COLOR_3DFACE);
  ActiveFramePicture = nullptr;
  notify_init();
  main_window = CreateToolkitWindow("Vexa Debugger", main_proc, nullptr, 0,
                                    WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN);
  for (const char* p :
       {"cover", "animator", "cmdline", "reg", "map", "log", "source", "code", "data", "watch"})
    CreateToolkitWindow(p, panel_proc, main_window, 0, WS_POPUP);
  MoveWindow(main_window, 0, 0, 1200, 900, FALSE);
  ShowWindow(main_window, SW_SHOWNORMAL);
  LayoutWin_SetMain(main_window);
  LayoutInit();
  if (!Layout_Load(QK_SOURCE_DIR "/res/panels.layout")) {
    printf("cannot load the shipped layout\n");
    return 1;
  }
  Holder* h = nullptr;
  for (int i = 0; i < Layout_HolderCount(); i++)
    if (!h || Layout_HolderAt(i)->secnum > h->secnum) h = Layout_HolderAt(i);
  Holder_ActivateFirst(h);
  pump();
  // The vertical bar right of the first section: its grip is the 3 pixels left of it.
  Section* first = h->sections[h->secnum - 1];
  int bar_x = first->rc[2], y = (first->rc[1] + first->rc[3]) / 2;

  const int moves = 100, rounds = 15;
  std::vector<double> drag, bare;
  for (int r = 0; r < rounds; r++) {
    double t0 = now();
    Holder_PointerDown(h, bar_x - 1, y);
    for (int i = 0; i < moves; i++) Holder_PointerMove(h, bar_x - 1 + (i % 2 ? 40 : -40), y);
    Holder_PointerUp(h, bar_x - 1, y);
    drag.push_back(now() - t0);
    pump();

    std::vector<PanelMove> batch;
    for (int i = 0; i < h->secnum; i++) {
      Section* s = h->sections[i];
      if (!s->hPanel) continue;
      batch.push_back({s->hPanel, s->rc[0] + 3, s->rc[1] + 6, s->rc[2] - s->rc[0] - 6,
                       s->rc[3] - s->rc[1] - 8});
    }
    t0 = now();
    for (int i = 0; i < moves; i++) {
      HDWP dwp = BeginDeferWindowPos((int)batch.size());
      for (const PanelMove& m : batch)
        dwp = DeferWindowPos(dwp, (HWND)m.panel, nullptr, m.x + (i % 2 ? 40 : -40), m.y, m.width,
                             m.height, SWP_NOZORDER | SWP_NOACTIVATE | SWP_SHOWWINDOW);
      EndDeferWindowPos(dwp);
    }
    bare.push_back(now() - t0);
    pump();
  }
  double d = median(drag), b = median(bare);
  printf(
      "%d-section holder, %d moves: drag %.2f ms, bare moves %.2f ms; drag rate = %.0f %% of "
      "the bare rate (goal >= 80 %%)\n",
      (int)h->secnum, moves, d * 1000, b * 1000, 100.0 * b / d);
  if (!(d > 0) || !(b > 0)) {
    printf("FAILED: drag: no measurement (drag %.3g s, bare moves %.3g s)\n", d, b);
    return 1;
  }
  // The closing line `make bench` gathers: rates, moves per second.
  printf(
      "goal divider drag (vs bare panel moves): %.4g vs %.4g moves/s, ratio %.3f (goal >= "
      "0.80): %s\n",
      moves / d, moves / b, b / d, b / d >= 0.80 ? "held" : "MISSED");
  Layout_Discard();
  DestroyWindow(main_window);
  return 0;
}
