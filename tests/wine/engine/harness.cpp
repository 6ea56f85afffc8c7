#include "harness.h"

#include "app/enginehost.h"
#include "core/notify.h"
#include "engine/breakpoints.h"
#include "engine/program.h"
#include "engine/pump.h"
#include "engine/regions.h"
#include "engine/registers.h"
#include "engine/runto.h"

std::vector<int> Events;

namespace {
void Record(int event) {
  Events.push_back(event);
  // The shell's reaction that carries a fresh program to its entry point.
  if (event == EVN_Initiate) RunTo(ProgramEntryPoint());
  if (event == EVN_Update) {
    RefreshRegions();
    ResolveBreakpoints();
  }
}
}  // namespace

std::string TargetPath(const char* name) { return std::string(QK_TARGETS) + "\\" + name; }

void ClearEvents() { Events.clear(); }

void HarnessStart() {
  notify_init();
  InstallEngineHost();
  EngineInit();
  RegionsInit();
  SetStateEventSink(Record);
  ClearEvents();
}

void HarnessStop() {
  CloseProgram();
  PumpDebugEvents();  // let the ended process's last events go
  SetStateEventSink(nullptr);
  RegionsDone();
  EngineDone();
  notify_done();
}

bool PumpUntil(bool (*done)(), DWORD ms) {
  DWORD start = GetTickCount();
  while (!done()) {
    if (GetTickCount() - start > ms) return false;
    PumpDebugEvents();
    Sleep(1);
  }
  return true;
}

bool IsPaused() { return RunState() == RUN_Paused; }
bool IsExited() { return RunState() == RUN_Exited; }

bool StartToEntry(const char* name) {
  if (!StartProgram(TargetPath(name).c_str())) return false;
  // The loader breakpoint stops it first; EVN_Initiate then runs it on to the entry point.
  if (!PumpUntil([] {
        for (int e : Events)
          if (e == EVN_Initiate) return true;
        return false;
      }))
    return false;
  return PumpUntil(IsPaused) && Registers.eip == ProgramEntryPoint();
}

bool RunToNextStop() {
  RunPause();
  return PumpUntil([] { return RunState() == RUN_Paused || RunState() == RUN_Exited; }) &&
         IsPaused();
}
