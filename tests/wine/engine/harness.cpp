#include "harness.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "app/enginehost.h"
#include "core/index.h"
#include "core/notify.h"
#include "engine/breakpoints.h"
#include "engine/engine.h"
#include "engine/memory.h"
#include "engine/program.h"
#include "engine/pump.h"
#include "engine/regions.h"
#include "engine/registers.h"
#include "engine/step.h"
#include "expr/exprtarget.h"
#include "expr/sym.h"
#include "expr/type.h"

std::vector<int> Events;

namespace {
void (*extra_reaction)(int) = nullptr;

void Record(int event) {
  Events.push_back(event);
  // The shell's reaction that carries a fresh program to its entry point.
  if (event == EVN_Initiate) RunTo(ProgramEntryPoint());
  if (event == EVN_Update) {
    RefreshRegions();
    ResolveBreakpoints();
  }
  if (extra_reaction) extra_reaction(event);
}
}  // namespace

std::string TargetPath(const char* name) { return std::string(QK_TARGETS) + "\\" + name; }

void ClearEvents() { Events.clear(); }

void SetExtraEventReaction(void (*reaction)(int)) { extra_reaction = reaction; }

int32_t OwnHandleCount() {
  // Handle values are multiples of 4; the table of a test process stays far below this.
  int32_t count = 0;
  for (uintptr_t h = 4; h < 0x10000; h += 4) {
    DWORD flags;
    if (GetHandleInformation((HANDLE)h, &flags)) count++;
  }
  return count;
}

void HarnessStart() {
  pool_init();
  notify_init();
  InstallEngineHost();
  EngineInit();
  RegionsInit();
  type_init();
  sym_init();
  // The expression language reaches the program through the engine, as in the shell.
  const ExprTarget engine = {ReadMemory, WriteMemory, ReadRegisters, WriteRegisters, nullptr};
  expr_install_target(&engine);
  SetStateEventSink(Record);
  ClearEvents();
}

void HarnessStop() {
  CloseProgram();
  PumpDebugEvents();  // let the ended process's last events go
  SetStateEventSink(nullptr);
  expr_install_target(nullptr);
  sym_done();
  type_done();
  RegionsDone();
  EngineDone();
  notify_done();
  pool_done();
}

bool PumpUntil(bool (*done)(), DWORD ms) {
  // `ms` counts from the last debug event: a program that keeps the debugger busy (3,000 debug
  // strings on a loaded machine take far longer than alone) is followed to its end, one that
  // went quiet is given up on. The hard bound only keeps an endless event source from hanging.
  DWORD start = GetTickCount(), last = start;
  uint32_t seen = HandledEventCount();
  while (!done()) {
    DWORD now = GetTickCount();
    if (HandledEventCount() != seen) {
      seen = HandledEventCount();
      last = now;
    }
    if (now - last > ms || now - start > PUMP_UNTIL_BOUND_MS) return false;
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

double Now() {
  static LARGE_INTEGER freq = [] {
    LARGE_INTEGER f;
    QueryPerformanceFrequency(&f);
    return f;
  }();
  LARGE_INTEGER t;
  QueryPerformanceCounter(&t);
  return (double)t.QuadPart / (double)freq.QuadPart;
}

double Median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

bool BenchWanted(int argc, char** argv, const char* name) {
  if (argc < 2) return true;
  for (int i = 1; i < argc; i++)
    if (!strcmp(argv[i], name)) return true;
  return false;
}


