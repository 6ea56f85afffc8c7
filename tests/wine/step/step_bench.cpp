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
#include "engine/breakpoints.h"
#include "engine/guard.h"
#include "engine/memory.h"
#include "engine/program.h"
#include "engine/pump.h"
#include "engine/registers.h"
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
  if (!PlainStart("busy.exe", &p)) BenchFailed("steps: cannot start busy.exe");
  if (!PlainToBreakpoint(&p, 2 + BUSY_ROUNDS))
    BenchFailed("steps: the plain loop never reached busy.exe's stop %d", 2 + BUSY_ROUNDS);
  double t0 = Now();
  for (int i = 0; i < STEPS; i++) {
    CONTEXT c;
    c.ContextFlags = CONTEXT_CONTROL;
    GetThreadContext(p.pi.hThread, &c);
    c.EFlags |= 0x100;
    SetThreadContext(p.pi.hThread, &c);
    if (!PlainNextException(&p)) BenchFailed("steps: the plain loop's step %d never stopped", i);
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
  if (!PlainStart("counter.exe", &p) || !PlainToBreakpoint(&p, 2))
    BenchFailed("guard: the plain loop never reached counter.exe's stop");
  CONTEXT c;
  c.ContextFlags = CONTEXT_INTEGER | CONTEXT_DEBUG_REGISTERS;
  GetThreadContext(p.pi.hThread, &c);
  c.Dr0 = c.Eax;
  c.Dr7 = GuardDr7(0, 0, 4);
  SetThreadContext(p.pi.hThread, &c);
  double t0 = Now();
  for (int i = 0; i < hits; i++)
    if (!PlainNextException(&p)) BenchFailed("guard: the plain loop's hit %d never came", i + 1);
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
  if (!EngineStart("busy.exe")) BenchFailed("steps: busy.exe never stopped at its entry");
  for (int i = 0; i <= BUSY_ROUNDS; i++)
    if (!EngineNextStop()) BenchFailed("steps: busy.exe's stop %d never came", i + 1);
  double t0 = Now();
  for (int i = 0; i < STEPS; i++) {
    StepCommand(0);
    if (!AwaitStop(WAIT_MS)) BenchFailed("steps: step %d never stopped", i + 1);
  }
  double rate = STEPS / (Now() - t0);
  EngineEnd();
  return rate;
}

// Seconds per stop of a step over the call, and of a run to the address after it, alternating.
void EngineOver(double* over, double* run_to) {
  *over = *run_to = 0;
  if (!EngineStart("busy.exe")) BenchFailed("over: busy.exe never stopped at its entry");
  int n_over = 0, n_run = 0;
  for (int i = 0; i < BUSY_ROUNDS; i++) {
    if (!EngineNextStop()) BenchFailed("over: busy.exe's stop %d never came", i + 1);
    uint32_t after = Registers.ecx;
    double t0 = Now();
    if (i & 1)
      RunTo(after);
    else
      StepCommand(1);
    if (!AwaitStop(WAIT_MS) || !IsPaused() || Registers.eip != after)
      BenchFailed("over: the %s from round %d did not stop at %X (state %d, EIP %X)",
                  i & 1 ? "run to" : "step over", i, after, RunState(), Registers.eip);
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
  if (!EngineStart("counter.exe") || !EngineNextStop())
    BenchFailed("guard: counter.exe never reached its stop");
  uint32_t counter = Registers.eax;
  QK_DefineEntry("counter", counter, type_base(BT_LONG), nullptr);
  if (!SetGuard(0, "counter", "counter==9999") || !(ArmedGuards() & 1))
    BenchFailed("guard: the guard on the counter could not be armed");
  double t0 = Now();
  RunPause();
  // Followed as long as the counter moves: on a loaded machine 9,999 hits take longer than any
  // fixed bound, and a bound that ran out would read as a guard that never fired.
  uint32_t seen = 0;
  double moved = Now();
  while (RunState() == RUN_Running) {
    AwaitStop(1000);
    uint32_t now = 0;
    if (RunState() != RUN_Running || ReadMemoryRaw(counter, 4, &now) != 4) break;
    if (now != seen) {
      seen = now, moved = Now();
    } else if (Now() - moved > WAIT_MS / 1000.0) {
      BenchFailed("guard: no stop, and the counter stands at %u", now);
    }
  }
  double rate = 9999 / (Now() - t0);
  uint32_t value = 0;
  ReadMemory(counter, 4, &value);
  if (!IsPaused())
    BenchFailed("guard: the program ended (code %u) without the guard's stop", ExitCode());
  char why[STOP_TEXT_SIZE];
  if (GuardHit() != 0 || value != 9999)
    BenchFailed("guard: stopped by \"%s\" with the counter at %u, not by the guard at 9999",
                StopDescription(why) ? why : "", value);
  SetGuard(0, "", "");
  EngineEnd();
  return rate;
}

}  // namespace

int main(int argc, char** argv) {
  auto wanted = [&](const char* name) { return BenchWanted(argc, argv, name); };
  HarnessStart();
  SetStateEventSink(Sink);
  CpuViewMode = 1;
  Arguments[0] = 0;

  if (wanted("steps")) {
    double plain_steps = PlainSteps(), engine_steps = EngineSteps();
    printf("steps: engine %.0f/s, trap-flag loop %.0f/s\n", engine_steps, plain_steps);
    BenchGoal("single steps (engine vs trap-flag loop)", "steps/s", engine_steps, plain_steps,
              false, 0.90);
  }
  if (wanted("over")) {
    double over = 0, run_to = 0;
    EngineOver(&over, &run_to);
    printf("over:  step over %.2f ms, run to after the call %.2f ms\n", over * 1e3, run_to * 1e3);
    // Rates: stops per second of each.
    BenchGoal("step over a call (vs run to after it)", "stops/s", 1 / over, 1 / run_to, false,
              0.90);
  }
  if (wanted("guard")) {
    double plain_hits = PlainGuardHits(9999), engine_hits = EngineGuardHits();
    printf("guard: engine %.0f hits/s, DR write-watch loop %.0f hits/s\n", engine_hits, plain_hits);
    BenchGoal("false-condition guard hits (engine vs DR write-watch loop)", "hits/s", engine_hits,
              plain_hits, false, 0.80);
  }

  HarnessStop();
  return 0;
}
