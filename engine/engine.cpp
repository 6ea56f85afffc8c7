/*
 * Opens the engine's modules in dependency order. On the way down an open program is closed first,
 * while stepping, breakpoints and the pump are still up, and memory goes last.
 */
#include "engine/engine.h"

#include "core/log.h"
#include "engine/breakpoints.h"
#include "engine/memory.h"
#include "engine/program.h"
#include "engine/pump.h"
#include "engine/stepbind.h"
#include "engine/tio.h"

void EngineInit() {
  ProgramInit();
  MemoryInit();
  InitBreakpoints();
  PumpInit();
  SetExitWaitHook(AwaitTargetExit);
  SteppingInit();
  log_caller("OK\n");
}

void EngineDone() {
  CloseProgram();
  SteppingDone();
  DoneBreakpoints();
  PumpDone();
  tio_done();
  ProgramDone();
  MemoryDone();
  log_caller("OK\n");
}
