// The workspace file's lists, bound to the modules that own them.
#include "app/wsbind.h"

#include "app/watchlist.h"
#include "app/workspace.h"
#include "engine/breakpoints.h"
#include "engine/guard.h"

static_assert(WS_GUARD_TEXT == GUARD_TEXT_SIZE, "the workspace reads the guards' own buffers");
static_assert(WS_GUARD_SLOTS == GUARD_SLOTS, "the workspace writes every guard slot");

namespace {
const void* next_breakpoint(const void* previous, const char** expression) {
  BreakpointRecord* b = NextBreakpoint((BreakpointRecord*)previous);
  if (b) *expression = b->expression;
  return b;
}
void add_breakpoint(const char* expression) { AddBreakpoint(expression); }
void add_watch(const char* expression) { AddWatch(expression); }
void clear_all() {
  ClearWatches();
  ClearBreakpoints();
}

const WorkspaceLists kLists = {
    nullptr,  // the comment list joins here
    nullptr,    next_breakpoint, add_breakpoint, GetGuard,  AddGuard,
    WatchCount, WatchAt,         add_watch,      clear_all,
};
}  // namespace

void BindWorkspaceLists() { SetWorkspaceLists(&kLists); }
void UnbindWorkspaceLists() { SetWorkspaceLists(nullptr); }
