// Stepping and data guards through the engine against plain Win32 debug loops, in one run:
//   steps: 5,000 step-into commands            vs a trap-flag loop with a full context read
//   over:  step over a call of 100,000 instr.  vs running to a breakpoint after the call
//   guard: 9,999 hits of "counter==9999"       vs a plain DR0 write-watch loop
// Goals: steps >= 90 %, over >= 90 %, guard >= 80 % of the peer's rate.
// Run: tools/with-display.sh tools/wine-run.sh build/win32/bin/step_bench.exe
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "core/index.h"
#include "engine/guard.h"
#include "engine/memory.h"
#include "engine/program.h"
#include "engine/pump.h"
#include "engine/registers.h"
#include "engine/runto.h"
#include "engine/step.h"
#include "engine/stepbind.h"
#include "expr/sym.h"
#include "expr/type.h"
#include "harness.h"
#include "settings/settings.h"

namespace {

constexpr int STEPS = 5000;
constexpr int BUSY_ROUNDS = 200;  // stops of busy.exe before its stepping run
constexpr DWORD WAIT_MS = 10000;

// ---- the plain loops ---------------------------------------------------------------------

struct Plain {
  PROCESS_INFORMATION pi{};
  DEBUG_EVENT ev{};
  int breakpoints = 0;  // breakpoint exceptions of the main thread so far (the loader's is 1)
};

bool PlainStart(const char* name, Plain* p) {
  std::string path = TargetPath(name);
  STARTUPINFOA si{};
  si.cb = sizeof si;
  return CreateProcessA(path.c_str(), nullptr, nullptr, nullptr, FALSE, DEBUG_PROCESS, nullptr,
                        nullptr, &si, &p->pi) != 0;
}

void PlainContinue(Plain* p) {
  ContinueDebugEvent(p->ev.dwProcessId, p->ev.dwThreadId, DBG_CONTINUE);
}

// Continues events until the main thread's n-th breakpoint exception, left pending.
bool PlainToBreakpoint(Plain* p, int n) {
  for (;;) {
    if (!WaitForDebugEvent(&p->ev, WAIT_MS)) return false;
    if (p->ev.dwDebugEventCode == EXIT_PROCESS_DEBUG_EVENT) return false;
    if (p->ev.dwDebugEventCode == CREATE_PROCESS_DEBUG_EVENT)
      CloseHandle(p->ev.u.CreateProcessInfo.hFile);
    if (p->ev.dwDebugEventCode == LOAD_DLL_DEBUG_EVENT) CloseHandle(p->ev.u.LoadDll.hFile);
    if (p->ev.dwDebugEventCode == EXCEPTION_DEBUG_EVENT && p->ev.dwThreadId == p->pi.dwThreadId &&
        p->ev.u.Exception.ExceptionRecord.ExceptionCode == EXCEPTION_BREAKPOINT &&
        ++p->breakpoints == n)
      return true;
    PlainContinue(p);
  }
}

// Waits for the main thread's next exception, continuing everything else.
bool PlainNextException(Plain* p) {
  for (;;) {
    PlainContinue(p);
    if (!WaitForDebugEvent(&p->ev, WAIT_MS)) return false;
    if (p->ev.dwDebugEventCode == EXIT_PROCESS_DEBUG_EVENT) return false;
    if (p->ev.dwDebugEventCode == LOAD_DLL_DEBUG_EVENT) CloseHandle(p->ev.u.LoadDll.hFile);
    if (p->ev.dwDebugEventCode == EXCEPTION_DEBUG_EVENT && p->ev.dwThreadId == p->pi.dwThreadId)
      return true;
  }
}

void PlainEnd(Plain* p) {
  TerminateProcess(p->pi.hProcess, 0);
  PlainContinue(p);
  while (WaitForDebugEvent(&p->ev, WAIT_MS)) {
    if (p->ev.dwDebugEventCode == LOAD_DLL_DEBUG_EVENT) CloseHandle(p->ev.u.LoadDll.hFile);
    bool last = p->ev.dwDebugEventCode == EXIT_PROCESS_DEBUG_EVENT;
    PlainContinue(p);
    if (last) break;
  }
  CloseHandle(p->pi.hProcess);
  CloseHandle(p->pi.hThread);
}

// Steps per second of a trap-flag loop that reads the whole context at each step.
double PlainSteps() {
  Plain p;
  if (!PlainStart("busy.exe", &p) || !PlainToBreakpoint(&p, 2 + BUSY_ROUNDS)) return 0;
  double t0 = Now();
  for (int i = 0; i < STEPS; i++) {
    CONTEXT c;
    c.ContextFlags = CONTEXT_CONTROL;
    GetThreadContext(p.pi.hThread, &c);
    c.EFlags |= 0x100;
    SetThreadContext(p.pi.hThread, &c);
    if (!PlainNextException(&p)) return 0;
    c.ContextFlags = CONTEXT_FULL | CONTEXT_FLOATING_POINT;
    GetThreadContext(p.pi.hThread, &c);
  }
  double rate = STEPS / (Now() - t0);
  PlainEnd(&p);
  return rate;
}

// Hits per second of a DR0 write watch on the counter, continued at once.
double PlainGuardHits(int hits) {
  Plain p;
  if (!PlainStart("counter.exe", &p) || !PlainToBreakpoint(&p, 2)) return 0;
  CONTEXT c;
  c.ContextFlags = CONTEXT_INTEGER | CONTEXT_DEBUG_REGISTERS;
  GetThreadContext(p.pi.hThread, &c);
  c.Dr0 = c.Eax;
  c.Dr7 = GuardDr7(0, 0, 4);
  SetThreadContext(p.pi.hThread, &c);
  double t0 = Now();
  for (int i = 0; i < hits; i++)
    if (!PlainNextException(&p)) return 0;
  double rate = hits / (Now() - t0);
  PlainEnd(&p);
  return rate;
}

// ---- through the engine ------------------------------------------------------------------

// The shell's part a run needs: a fresh program goes on to its entry point.
void Sink(int event) {
  if (event == EVN_Initiate) RunTo(ProgramEntryPoint());
  if (event == EVN_Initiate) Events.push_back(event);
}

bool EngineStart(const char* name) {
  Events.clear();
  if (!StartProgram(TargetPath(name).c_str())) return false;
  if (!PumpUntil([] { return !Events.empty(); })) return false;
  return PumpUntil(IsPaused) && Registers.eip == ProgramEntryPoint();
}

bool EngineNextStop() {
  RunPause();
  return AwaitStop(WAIT_MS) && IsPaused();
}

void EngineEnd() {
  CloseProgram();
  PumpDebugEvents();
}

double EngineSteps() {
  if (!EngineStart("busy.exe")) return 0;
  for (int i = 0; i <= BUSY_ROUNDS; i++)
    if (!EngineNextStop()) return 0;
  double t0 = Now();
  for (int i = 0; i < STEPS; i++) {
    StepCommand(0);
    if (!AwaitStop(WAIT_MS)) return 0;
  }
  double rate = STEPS / (Now() - t0);
  EngineEnd();
  return rate;
}

// Seconds per stop of a step over the call, and of a run to the address after it, alternating.
void EngineOver(double* over, double* run_to) {
  *over = *run_to = 0;
  if (!EngineStart("busy.exe")) return;
  int n_over = 0, n_run = 0;
  for (int i = 0; i < BUSY_ROUNDS; i++) {
    if (!EngineNextStop()) return;
    uint32_t after = Registers.ecx;
    double t0 = Now();
    if (i & 1)
      RunTo(after);
    else
      StepCommand(1);
    if (!AwaitStop(WAIT_MS) || Registers.eip != after) return;
    double t = Now() - t0;
    if (i & 1)
      *run_to += t, n_run++;
    else
      *over += t, n_over++;
  }
  *over /= n_over;
  *run_to /= n_run;
  EngineEnd();
}

double EngineGuardHits() {
  if (!EngineStart("counter.exe") || !EngineNextStop()) return 0;
  uint32_t counter = Registers.eax;
  QK_DefineEntry("counter", counter, type_base(BT_LONG), nullptr);
  SetGuard(0, "counter", "counter==9999");
  double t0 = Now();
  RunPause();
  if (!AwaitStop(60000) || GuardHit() != 0) return 0;
  double rate = 9999 / (Now() - t0);
  SetGuard(0, "", "");
  EngineEnd();
  return rate;
}

}  // namespace

int main() {
  HarnessStart();
  SetStateEventSink(Sink);
  CpuViewMode = 1;
  Arguments[0] = 0;

  double plain_steps = PlainSteps(), engine_steps = EngineSteps();
  printf("steps: engine %.0f/s, trap-flag loop %.0f/s: %.0f %% (goal >= 90 %%)\n", engine_steps,
         plain_steps, plain_steps ? 100 * engine_steps / plain_steps : 0);
  double over = 0, run_to = 0;
  EngineOver(&over, &run_to);
  printf("over:  step over %.2f ms, run to after the call %.2f ms: %.0f %% (goal >= 90 %%)\n",
         over * 1e3, run_to * 1e3, over ? 100 * run_to / over : 0);
  double plain_hits = PlainGuardHits(9999), engine_hits = EngineGuardHits();
  printf("guard: engine %.0f hits/s, DR write-watch loop %.0f hits/s: %.0f %% (goal >= 80 %%)\n",
         engine_hits, plain_hits, plain_hits ? 100 * engine_hits / plain_hits : 0);

  HarnessStop();
  return 0;
}
