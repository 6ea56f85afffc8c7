// The stand-in window layer: every window is a FakeWindow in a fixed pool. The main window
// re-arranges as the shell does: the displayed holder takes the whole client area.
#include "ui/layoutwin_fake.h"

#include <cstdio>
#include <cstring>

#include "ui/layoutgeo.h"

namespace {
constexpr int kPool = 4096;
FakeWindow pool[kPool];  // windows, made in order and never reused until a reset
// Also the index of the next free slot. A destroyed window keeps its slot, so the count goes down
// only at a reset.
int used;                // windows made since the reset
FakeWindow* main_window;
FakeWindow* focused;
int resizes, batches;

FakeWindow* make(const char* class_name) {
  // With all 4096 slots taken the caller gets null; LayoutWin_CreateHolder passes that on as its
  // own failure.
  if (used == kPool) return nullptr;
  FakeWindow* w = &pool[used++];
  // After a reset the slot still holds an earlier window. Clearing it gives the new one zero size,
  // no parent, no holder and visible false.
  memset(w, 0, sizeof *w);
  // A longer name is cut to 63 characters and the terminator.
  snprintf(w->class_name, sizeof w->class_name, "%s", class_name);
  w->alive = true;
  return w;
}
FakeWindow* fw(LayoutWindow w) { return (FakeWindow*)w; }
}  // namespace

void FakeWin_Reset(int width, int height) {
  // Must come before make(), so that the main window takes slot 0 and the pool cannot be full.
  // Pointers handed out before the reset now name slots that later windows will fill.
  used = 0;
  focused = nullptr;
  resizes = batches = 0;
  main_window = make("Vexa Debugger");
  main_window->width = width;
  main_window->height = height;
  main_window->visible = true;
}

FakeWindow* FakeWin_AddPanel(const char* class_name) { return make(class_name); }
FakeWindow* FakeWin_Main() { return main_window; }
void FakeWin_SetSize(LayoutWindow window, int width, int height) {
  if (!window) return;
  fw(window)->width = width;
  fw(window)->height = height;
}
FakeWindow* FakeWin_Focused() { return focused; }
int FakeWin_MainResizes() { return resizes; }
int FakeWin_Batches() { return batches; }

LayoutWindow LayoutWin_CreateHolder(Holder* holder) {
  FakeWindow* w = make("section_holder");
  if (w) w->holder = holder;
  return w;
}

// Marks the record dead but leaves it in the pool, so a pointer to it can still be read.
// LayoutWin_FindPanel skips it from then on, and focus does not stay on it.
void LayoutWin_Destroy(LayoutWindow window) {
  if (!window) return;
  fw(window)->alive = false;
  fw(window)->visible = false;
  if (focused == window) focused = nullptr;
}

void LayoutWin_ClientSize(LayoutWindow window, int* width, int* height) {
  *width = window ? fw(window)->width : 0;
  *height = window ? fw(window)->height : 0;
}

void LayoutWin_Refresh(LayoutWindow) {}

void LayoutWin_MovePanels(const PanelMove* moves, int count) {
  batches++;
  for (int i = 0; i < count; i++) {
    FakeWindow* w = fw(moves[i].panel);
    w->x = moves[i].x;
    w->y = moves[i].y;
    w->width = moves[i].width;
    w->height = moves[i].height;
    w->visible = true;
  }
}

void LayoutWin_PlacePanel(LayoutWindow panel, int x, int y, int width, int height) {
  PanelMove m{panel, x, y, width, height};
  LayoutWin_MovePanels(&m, 1);
  // Takes back the count LayoutWin_MovePanels has just added, so a single placement does not show
  // up as a batch.
  batches--;
}

// The scan runs on after a match, so of several live windows of one class the one made last is
// returned.
LayoutWindow LayoutWin_FindPanel(const char* class_name) {
  FakeWindow* found = nullptr;
  for (int i = 0; i < used; i++)
    if (pool[i].alive && class_name && !strcmp(pool[i].class_name, class_name)) found = &pool[i];
  return found;
}

void LayoutWin_ClassName(LayoutWindow window, char* out, int size) {
  snprintf(out, (size_t)size, "%s", window ? fw(window)->class_name : "");
}

void LayoutWin_SetParent(LayoutWindow window, LayoutWindow parent) {
  if (window) fw(window)->parent = fw(parent);
}

LayoutWindow LayoutWin_Parent(LayoutWindow window) { return window ? fw(window)->parent : nullptr; }
void LayoutWin_Hide(LayoutWindow window) {
  if (window) fw(window)->visible = false;
}
void LayoutWin_ShowNoActivate(LayoutWindow window) {
  if (window) fw(window)->visible = true;
}
// Reads the window's own flag only; a hidden parent does not make it invisible, unlike in the
// Win32 layer.
bool LayoutWin_IsVisible(LayoutWindow window) { return window && fw(window)->visible; }
LayoutWindow LayoutWin_Main() { return main_window; }

void LayoutWin_ResizeMain() {
  // Counts requests, including those that change nothing below.
  resizes++;
  LayoutWindow h = Holder_Window();
  if (!h || !main_window) return;
  FakeWindow* w = fw(h);
  // Like a real window, the holder relays out only when its size changes.
  if (w->width == main_window->width && w->height == main_window->height) return;
  // The new size is stored before the relayout, so a LayoutWin_ResizeMain made from within it
  // finds the sizes equal and stops. With a main window of 800 x 600 and a new 0 x 0 holder, the
  // first call relays out and a second returns early.
  w->width = main_window->width;
  w->height = main_window->height;
  if (w->holder) Holder_Relayout(w->holder);
}

// A null panel clears the focus here.
void LayoutWin_Focus(LayoutWindow panel) { focused = fw(panel); }

void LayoutWin_ScreenRect(LayoutWindow window, int rc[4]) {
  FakeWindow* w = fw(window);
  rc[0] = w->x;
  rc[1] = w->y;
  rc[2] = w->x + w->width;
  rc[3] = w->y + w->height;
}

uint32_t LayoutWin_FaceColour() { return 0x00C8D0D4; }

void LayoutWin_SetMain(LayoutWindow main) { main_window = fw(main); }
void LayoutWin_SetHelpSink(void (*)(const char*)) {}
