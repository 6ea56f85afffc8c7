// The views' bindings (see viewhost.h).
#include "app/viewhost.h"

#include <windows.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "app/dlgmisc.h"
#include "app/watchlist.h"
#include "core/log.h"
#include "engine/breakpoints.h"
#include "engine/memory.h"
#include "engine/program.h"
#include "engine/regions.h"
#include "engine/registers.h"
#include "expr/exprval.h"
#include "expr/sym.h"
#include "image/modules.h"
#include "ui/gifres.h"
#include "ui/rendput.h"
#include "views/comments.h"
#include "views/memscan.h"
#include "views/memscan_win32.h"
#include "views/pos.h"
#include "views/viewtarget.h"
#include "views/watch.h"

namespace {
bool ReadRegistersForViews(RegisterSnapshot* out) {
  if (RunState() == RUN_Paused) {  // the current snapshot is the held thread's state
    *out = Registers;
    return true;
  }
  return ReadRegisters(out);
}

const ModuleRecord* ModuleAt(uint32_t address) { return FindModuleByAddress(address); }

const void* BreakpointAfter(const void* previous, uint32_t* address) {
  BreakpointRecord* b = NextBreakpoint((BreakpointRecord*)previous);
  if (b) *address = b->address;
  return b;
}

bool AskInput(const char* titles, char* value, char* history, ...) {
  va_list args;
  va_start(args, history);
  bool ok = InputDialogV(titles, value, history, args);
  va_end(args);
  return ok;
}
bool AskText(int title_id, char* value, char* history) {
  return AskInput(MAKEINTRESOURCEA(title_id), value, history);
}

bool AskTextNamed(int title_id, const char* name, char* value, char* history) {
  return AskInput(MAKEINTRESOURCEA(title_id), value, history, name, name, name, name);
}

bool InModule(uint32_t address) { return FindModuleByAddress(address) != nullptr; }

// The renderer's <image name> tags: the program's picture resources by name.
uint32_t LoadImageByName(const char* name) { return (uint32_t)(uintptr_t)GIF_CacheImage(name); }
}  // namespace

void ViewHostInit() {
  const ViewTarget engine = {ReadMemory,
                             DecodeInstruction,
                             sym_text,
                             ReadRegistersForViews,
                             RunState,
                             RegionStart,
                             NextRegionStart,
                             PreviousRegionStart,
                             StepRegionBack,
                             StepRegionForward,
                             RegionIsExecutable,
                             ModuleAt,
                             BreakpointAfter,
                             expr_address,
                             AskText,
                             AskTextNamed};
  view_install_target(&engine);
  // Every anchor source but EIP, which the engine installs itself.
  AnchorSources s = {};
  s.next_symbol = sym_next_address;
  s.previous_symbol = sym_prev_address;
  s.next_line = src_next_line_start;
  s.next_comment = NextCommentAddress;
  s.previous_comment = PreviousCommentAddress;
  s.in_module = InModule;
  SetAnchorSources(s);
  Rend_SetImageLoader(LoadImageByName);
  Pos_Init();
  InitComments();
  MemScanWin_Install();
  WatchListInit();
  watch_init();
  const WatchList watches = {WatchCount, WatchAt, AddWatch, SetWatch, DeleteWatch, ClearWatches};
  watch_bind_list(&watches);
}

void ViewHostDone() {
  watch_bind_list(nullptr);
  watch_done();
  WatchListDone();
  MemScanWin_Uninstall();
  ShutdownComments();
  Pos_Done();
  Rend_SetImageLoader(nullptr);
  view_install_target(nullptr);
}

LRESULT ViewHostCopyData(const COPYDATASTRUCT* data) {
  constexpr ULONG_PTR kScanTag = 0x5153434B;  // 'QKSC'
  if (!data || data->dwData != kScanTag || !data->lpData || data->cbData == 0 || data->cbData > 260)
    return 0;
  char text[261];
  memcpy(text, data->lpData, data->cbData);
  text[data->cbData] = 0;
  uint8_t pattern[64];
  uint32_t length = 0;
  for (const char* p = text; *p;) {
    if (*p == ' ') {
      p++;
      continue;
    }
    char* end = nullptr;
    unsigned long v = strtoul(p, &end, 16);
    if (end != p + 2 || v > 0xFF || length == sizeof pattern) return 0;
    pattern[length++] = (uint8_t)v;
    p = end;
  }
  if (length == 0) return 0;
  char caption[300];
  snprintf(caption, sizeof caption, "Search: %s", text);
  // Only values cross the scan: the address to start from and the one found.
  uint32_t found = 0;
  if (!MemScan_FindBytes(caption, Pos_Address(POS_CURRENT), 1, pattern, length, &found)) {
    log_printf("%s: not found\n", caption);
    return 0;
  }
  log_printf("%s: found at %X\n", caption, found);
  Pos_Push(POS_CURRENT);
  Pos_Set(POS_CURRENT, found);
  return 1;
}
