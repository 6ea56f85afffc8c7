// The crash reporter: the protected call under which start-up and the main loop run, the report
// every fatal error and unhandled fault ends in, and the debugger's own symbol maps.
//
// How a fault reaches the report (all paths end in one report, then exit code 0xFFFFFFFF):
//   - a fault in the debugger's own code, or at an address of no image (a wild jump): the
//     vectored handler, before anything else sees it. The system swallows faults of window
//     procedures called from inside its own calls (WM_CREATE under CreateWindow), so the
//     protected call's record alone would miss them.
//   - any other fault inside a protected call: the exception record Guarded puts at fs:[0].
//   - any other fault outside: the unhandled-exception filter.
//   - FatalError (every QK_ASSERT): the pending message, then a software exception inside a
//     protected call, or the report written on the spot outside one.
#pragma once
#include <windows.h>

#include "app/symmap.h"
#include "core/callstack.h"

// Runs `fn` under the crash reporter's protection; true when it returned. The first call puts
// the handlers in place (before it, a fatal error is only logged as an unhandled exception).
bool Guarded(void (*fn)());
// Protected calls entered and not yet returned.
int GuardDepth();
// The map of a module of the debugger's own process (the program or a plug-in DLL), read from
// the file beside it with the extension ".map". False when there is none.
bool LoadSymbolMap(HMODULE module);
void UnloadSymbolMap(HMODULE module);
