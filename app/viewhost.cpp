// The views' bindings (see viewhost.h).
#include "app/viewhost.h"

#include <windows.h>

#include <cstdarg>

#include "app/dlgmisc.h"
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
#include "views/pos.h"
#include "views/viewtarget.h"

namespace {
// While the program is paused this copies the current snapshot and succeeds without calling the
// engine; in any other run state the result is whatever ReadRegisters returns.
bool ReadRegistersForViews(RegisterSnapshot* out) {
  if (RunState() == RUN_Paused) {  // the current snapshot is the held thread's state
    *out = Registers;
    return true;
  }
  return ReadRegisters(out);
}

const ModuleRecord* ModuleAt(uint32_t address) { return FindModuleByAddress(address); }

// One step of a walk over the breakpoints: the view hands back the pointer it last got, which it
// sees only as an opaque cursor. At the end the result is null and `*address` keeps its old value.
const void* BreakpointAfter(const void* previous, uint32_t* address) {
  BreakpointRecord* b = NextBreakpoint((BreakpointRecord*)previous);
  if (b) *address = b->address;
  return b;
}

// Forwards its extra arguments as a va_list; the result is held in `ok` so that va_end runs before
// the return.
bool AskInput(const char* titles, char* value, char* history, ...) {
  va_list args;
  va_start(args, history);
  bool ok = InputDialogV(titles, value, history, args);
  va_end(args);
  return ok;
}
// The title travels as a resource id packed into the pointer, with no string behind it, so it must
// not be read as text.
bool AskText(int title_id, char* value, char* history) {
  return AskInput(MAKEINTRESOURCEA(title_id), value, history);
}

bool InModule(uint32_t address) { return FindModuleByAddress(address) != nullptr; }

// The renderer's <image name> tags: the program's picture resources by name.
uint32_t LoadImageByName(const char* name) { return (uint32_t)(uintptr_t)GIF_CacheImage(name); }
}  // namespace

void ViewHostInit() {
  // The entries are matched to ViewTarget's members by position, so their order must follow that
  // declaration.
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
                             AskText};
  view_install_target(&engine);
  // Every anchor source but EIP, which the engine installs itself.
  AnchorSources s = {};
  // Symbols and comments get a source in both directions, source lines only a forward one.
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
}

// Undoes the set-up in reverse: comments and positions end while the view target is still
// installed.
void ViewHostDone() {
  ShutdownComments();
  Pos_Done();
  Rend_SetImageLoader(nullptr);
  view_install_target(nullptr);
}
