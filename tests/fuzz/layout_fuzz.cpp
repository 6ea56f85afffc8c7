// libFuzzer target for the layout script: the file lies beside the program and may hold
// anything. The whole load runs (parse, side binding, minimum sizes, chains) on stand-in
// windows, then every holder is shown, laid out at a few sizes and dragged at its bars.
// Checks: no access outside the text or the records, no overflowing float conversion, and every
// section rectangle within the window range.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "core/notify.h"
#include "ui/layoutgeo.h"
#include "ui/layoutwin_fake.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool ready = [] {
    notify_init();
    return true;
  }();
  (void)ready;
  std::string text((const char*)data, size);  // parsing ends at the first NUL, as from a file
  FakeWin_Reset(1000, 700);
  for (const char* p :
       {"cover", "animator", "cmdline", "reg", "map", "log", "source", "code", "data", "watch"})
    FakeWin_AddPanel(p);
  LayoutInit();
  Layout_LoadText(text.c_str(), "fuzz");
  for (int32_t i = Layout_HolderCount() - 1; i >= 0; i--) {
    Holder* h = Layout_HolderAt(i);
    if (!Holder_ActivateFirst(h)) continue;
    for (int size : {800, 0, 37}) {
      FakeWin_SetSize(h->window, size, size / 2 + 1);
      Holder_Relayout(h);
      for (int32_t b = 0; b < h->barnum && b < 12; b++) {
        Holder_MoveBar(h, b, (float)(b * 97 % 1200) - 100.0f);
        Holder_Relayout(h);
      }
      Holder_PointerDown(h, size / 2, size / 4);
      Holder_PointerMove(h, size / 3, size / 5);
      Holder_PointerUp(h, size / 3, size / 5);
      for (int32_t k = 0; k < h->secnum; k++)
        for (int d = 0; d < 4; d++)
          if (h->sections[k]->rc[d] < -1 || h->sections[k]->rc[d] > LAYOUT_MAX_POS) abort();
    }
  }
  Holder_Cycle();
  Holder_SwapActivePassive();
  Holder_ToggleGroup("Maximize", "Debug");
  LayoutDone();
  return 0;
}
