// The animation panel: fifty times a second, while the program runs, the debugged thread's call
// chain feeds the particle graph of views/particles; the picture turns slowly and carries the
// counters and the particle list.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/notify.h"
#include "engine/frames.h"
#include "engine/program.h"
#include "engine/target.h"
#include "expr/sym.h"
#include "ui/cmdids.h"
#include "ui/glob.h"
#include "ui/keyb_win32.h"
#include "ui/layoutgeo.h"
#include "ui/rendgdi.h"
#include "views/panels_win32.h"
#include "views/particles.h"

namespace {

constexpr UINT_PTR kTimer = 1;
// The window procedure, the timer and the notification handler share these three, so the panel
// supports one window at a time.
HWND window;
ParticleGraph graph;
RECT client;

}  // namespace

const KeyEntry AnimatorKeys[] = {{0, VK_PRIOR, CM_AnimationPageUp, "Page up"}, {0, 0, 0, nullptr}};

namespace {

// The mask keeps the result within 0 to 32767 even where rand() has a larger range.
int runtime_random(void*) { return rand() & 0x7FFF; }

// Maps a code address to the nearest symbol, so that addresses with the same nearest entry share
// one key. On false the two outputs are left untouched.
bool entry_of(uint32_t address, uint32_t* key, const char** name) {
  HENTRY e = sym_nearest_entry(address);
  if (!e) return false;
  *key = e->address;
  *name = e->name;
  return true;
}

void on_notify(uint32_t) {
  // The graph is dropped once the run state is RUN_None; a program that is merely stopped keeps
  // its picture.
  if (IsAnyNotified(NTF_RunState, NTF_Modules, 0) && RunState() == RUN_None) {
    anim_clear(&graph);
    if (window) InvalidateRect(window, nullptr, FALSE);
  }
}

// Paints back to front: background and grid, the two text pages, links, then particles with their
// labels. It depends on `client` from the last WM_SIZE and serves both WM_PAINT and the timer.
void draw(HDC dc) {
  RECT rc = client;
  FillSolid(dc, &rc, RGB(20, 200, 200));
  HPEN grid = CreatePen(PS_SOLID, 1, RGB(20, 220, 220));
  HGDIOBJ old_pen = SelectObject(dc, grid);
  // Lines are counted from the far edge: a width of 100 puts them at 100, 70, 40 and 10.
  for (int x = rc.right - rc.left; x >= 0; x -= 30) {
    MoveToEx(dc, x, rc.top, nullptr);
    LineTo(dc, x, rc.bottom);
  }
  for (int y = rc.bottom - rc.top; y >= 0; y -= 30) {
    MoveToEx(dc, rc.left, y, nullptr);
    LineTo(dc, rc.right, y);
  }
  // The old pen goes back first, because GDI does not delete a pen that is still selected.
  SelectObject(dc, old_pen);
  DeleteObject(grid);
  RenderDoc* doc = Rend_Create();
  RendTarget t;
  RendGdiTarget(&t, dc);
  anim_put_counters(&graph, doc);
  Rend_Align(doc, rc.left, rc.top, rc.right, rc.bottom, 2, 2);
  Rend_Draw(doc, &t);
  // One document serves both pages. It has to be drawn before it is cleared, and the list then
  // gets its own alignment and the scroll offset, which the counters do not follow.
  Rend_Clear(doc);
  anim_put_list(&graph, doc);
  Rend_Align(doc, rc.left, rc.top, rc.right, rc.bottom, 2, 0);
  Rend_SetScroll(doc, 0, graph.top);
  Rend_Draw(doc, &t);
  Rend_Destroy(doc);
  for (int32_t i = 0; i < graph.links.len; i++) {
    // The table can have unused slots, so the index runs over its length and skips them.
    if (!tab_used(&graph.links, i)) continue;
    const Link* l = static_cast<const Link*>(tab_record(&graph.links, i));
    const Particle* a = anim_particle_at(&graph, int32_t(l->a));
    const Particle* b = anim_particle_at(&graph, int32_t(l->b));
    // A link is drawn only while both of its particles can be found.
    if (!a || !b) continue;
    float ax, ay, bx, by;
    anim_project(&graph, a->position, rc.left, rc.top, rc.right, rc.bottom, &ax, &ay);
    anim_project(&graph, b->position, rc.left, rc.top, rc.right, rc.bottom, &bx, &by);
    // The strength is scaled by 100 for the colour function: 0.5 becomes 50.
    HPEN pen = CreatePen(PS_SOLID, 1, anim_scale_colour(0xFFFFFF, int(l->strength * 100)));
    HGDIOBJ o = SelectObject(dc, pen);
    MoveToEx(dc, int(ax), int(ay), nullptr);
    LineTo(dc, int(bx), int(by));
    SelectObject(dc, o);
    DeleteObject(pen);
  }
  HGDIOBJ old_font = SelectObject(dc, SmallDisplayFont);
  SetTextColor(dc, RGB(255, 255, 0));
  SetBkColor(dc, RGB(155, 0, 0));
  SetBkMode(dc, OPAQUE);
  for (int32_t i = 0; i < graph.particles.len; i++) {
    const Particle* p = anim_particle_at(&graph, i);
    if (!p) continue;
    float sx, sy;
    anim_project(&graph, p->position, rc.left, rc.top, rc.right, rc.bottom, &sx, &sy);
    char label[300];
    if (anim_label(p, label, sizeof label))
      TextOutA(dc, int(sx), int(sy), label, int(strlen(label)));
    HBRUSH b = CreateSolidBrush(anim_scale_colour(0x00FFFF, int(p->heat * 100)));
    HGDIOBJ o = SelectObject(dc, b);
    // The box reaches 4 pixels each way, so the dot is centred on the projected point where the
    // label starts.
    Ellipse(dc, int(sx - 4), int(sy - 4), int(sx + 4), int(sy + 4));
    SelectObject(dc, o);
    DeleteObject(b);
  }
  SelectObject(dc, old_font);
}

// One animation step followed by a direct repaint. A hidden window does nothing, so neither the
// angle nor the graph advances until it is shown again.
void timer() {
  if (!IsWindowVisible(window)) return;
  // The picture turns even while the program is stopped; the graph is fed only while it runs. At
  // 50 ticks a second the angle grows by 0.5 a second.
  graph.angle += 0.01f;
  if (RunState() == RUN_Running) {
    const CallFrameList* frames = CallFrames();
    anim_tick(&graph, frames->code, int(frames->count), entry_of);
  }
  // The caption carries the counters, for tools that read windows from outside.
  char caption[64];
  snprintf(caption, sizeof caption, "%i particles %i links %i ticks",
           int(anim_particle_count(&graph)), int(anim_link_count(&graph)), int(graph.ticks));
  SetWindowTextA(window, caption);
  HDC dc = GetDC(window);
  // The whole frame is drawn to the off-screen context first, so the cleared background does not
  // flicker. Offscreen_End has to come before the window's context is released.
  HDC off = Offscreen_Begin(dc);
  draw(off);
  Offscreen_End();
  ReleaseDC(window, dc);
}

}  // namespace

LRESULT CALLBACK AnimatorWindowProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  switch (msg) {
    case WM_CREATE:
      window = hwnd;
      // The graph has to be ready before the subscription and the timer, since both handlers use
      // it.
      anim_init(&graph, runtime_random, nullptr);
      Subscribe(on_notify, 0);
      SetTimer(hwnd, kTimer, 20, nullptr);
      return 0;
    case WM_DESTROY:
      // The timer and the subscription stop before anim_free, so neither can reach a freed graph.
      KillTimer(hwnd, kTimer);
      Unsubscribe(on_notify, 0);
      Keyb_PanelMessage(hwnd, msg, AnimatorKeys);
      anim_free(&graph);
      window = nullptr;
      return 0;
    case WM_SIZE:
      GetClientRect(hwnd, &client);
      InvalidateRect(hwnd, nullptr, FALSE);
      return 0;
    case WM_ERASEBKGND:
      // Reports the background as erased, because draw fills the client area itself; a separate
      // erase would flicker.
      return 1;
    case WM_PAINT: {
      PAINTSTRUCT ps;
      HDC dc = BeginPaint(hwnd, &ps);
      draw(dc);
      EndPaint(hwnd, &ps);
      return 0;
    }
    case WM_TIMER:
      if (wp == kTimer) timer();
      return 0;
    case WM_SETFOCUS:
      Holder_FocusPanel(hwnd);
      Keyb_PanelMessage(hwnd, msg, AnimatorKeys);
      return 0;
    case WM_KILLFOCUS:
      Keyb_PanelMessage(hwnd, msg, AnimatorKeys);
      return 0;
    case WM_LBUTTONDOWN:
    case WM_RBUTTONDOWN:
      SetFocus(hwnd);
      return 0;
    case WM_MOUSEWHEEL:
      // The wheel distance is signed, hence the cast to short: one notch forward is 120 and lowers
      // `top` by 120.
      graph.top -= short(HIWORD(wp));
      Beep(500, 10);
      return 0;
    case WM_SHOWWINDOW:
      return 0;
    case WM_COMMAND:
      return 0;
  }
  return DefWindowProcA(hwnd, msg, wp, lp);
}
