// The binding of stepping and guards to the engine's modules and its target I/O seam.
#include "engine/stepbind.h"

#include <cstdio>
#include <cstring>

#include "core/log.h"
#include "core/notify.h"
#include "core/os.h"
#include "engine/breakpoints.h"
#include "engine/events.h"
#include "engine/frames.h"
#include "engine/guard.h"
#include "engine/history.h"
#include "engine/memory.h"
#include "engine/program.h"
#include "engine/pump.h"
#include "engine/registers.h"
#include "engine/step.h"
#include "engine/stephost.h"
#include "engine/target.h"
#include "engine/tio.h"
#include "expr/expr.h"
#include "expr/exprtarget.h"
#include "expr/exprval.h"
#include "expr/type.h"

namespace {

constexpr int DEBUG_REGISTER_TRIES = 4;  // reads or writes of a thread's debug registers

RegisterSnapshot* CurrentRegisters() { return &Registers; }

bool HoldThread(bool hold) {
  if (!Target.thread) return false;
  return hold ? tio_suspend(Target.thread) : tio_resume(Target.thread);
}

bool ReadCurrent() { return ReadRegisters(&Registers); }

// The paused thread's control registers are the snapshot's: one write, nothing read first.
bool TrapFlag(bool on) {
  uint32_t eflags = on ? Registers.eflags | EFLAGS_TRAP : Registers.eflags & ~EFLAGS_TRAP;
  return SetHeldControl(Registers.eip, eflags);
}

void Breakpoints(uint32_t from, uint32_t to, bool arm) { SetBreakpointBytes(from, to, arm); }

void Resume(bool over_lifted) { ResumeProgram(over_lifted ? (uint32_t)RESUME_OverLifted : 0u); }

void AnnounceRun() {
  RaiseNotification(NTF_RunState);
  SendStateEvent(EVN_Run);
}

// DR6 is read first and kept: another thread's hit may wait in it for its event to be handled.
// A refused read or write is tried again: a guard left unarmed misses silently.
bool SetThreadDebugRegisters(void* thread, const uint32_t a[4], uint32_t dr7, bool hold) {
  bool held = hold && tio_suspend(thread);
  ThreadContext c;
  memset(&c, 0, sizeof c);
  bool ok = false;
  for (int attempt = 0; attempt < DEBUG_REGISTER_TRIES && !ok; attempt++) {
    if (!tio_get_context(thread, CTX_Debug, &c)) continue;
    c.dr0 = a[0], c.dr1 = a[1], c.dr2 = a[2], c.dr3 = a[3], c.dr7 = dr7;
    ok = tio_set_context(thread, CTX_Debug, &c);
  }
  if (!ok) log_printf("Cannot set the debug registers of a thread (error %u)\n", tio_last_error());
  if (held) tio_resume(thread);
  return ok;
}

// Every thread of the program; a running one is held while its context changes.
bool WriteDebugRegisters(const uint32_t a[4], uint32_t dr7) {
  if (!TargetLoaded() || !Target.thread) return false;
  bool ok = SetThreadDebugRegisters(Target.thread, a, dr7, Target.run_state != RUN_Paused);
  const uint32_t* ids = nullptr;
  int32_t n = ProgramThreadIds(&ids);
  for (int32_t i = 0; i < n; i++) {
    if (ids[i] == Target.thread_id) continue;
    void* t = tio_open_thread(ids[i]);
    if (!t) continue;
    SetThreadDebugRegisters(t, a, dr7, true);
    tio_close(t);
  }
  return ok;
}

// A guard hit is told by DR6 alone; the system can refuse a debug-register read now and then
// (Wine reads them through ptrace, which may give up on a loaded machine), and a refusal taken
// for "no guard fired" would let the hit pass unseen. So the read is tried again, and a read
// that fails for good is logged.
bool ThreadDr6(void* thread, uint32_t* dr6) {
  if (!thread) return false;
  ThreadContext c;
  memset(&c, 0, sizeof c);
  for (int attempt = 0; attempt < DEBUG_REGISTER_TRIES; attempt++) {
    if (tio_get_context(thread, CTX_Debug, &c)) {
      *dr6 = c.dr6;
      return true;
    }
  }
  log_printf("Cannot read the debug registers of a thread (error %u)\n", tio_last_error());
  return false;
}

// The processor leaves DR6's hit bits set; the rest of the debug registers are ours to write.
void ClearThreadDr6(void* thread) {
  ThreadContext c;
  memset(&c, 0, sizeof c);
  const uint32_t* a = GuardAddresses();
  c.dr0 = a[0], c.dr1 = a[1], c.dr2 = a[2], c.dr3 = a[3];
  c.dr7 = GuardDr7Value();
  if (thread) tio_set_context(thread, CTX_Debug, &c);
}

bool ReadDr6(uint32_t* dr6) { return ThreadDr6(Target.thread, dr6); }
void ClearDr6() { ClearThreadDr6(Target.thread); }

// The value's location and the size of its type; a value with no location (a constant) has
// nothing to watch.
bool GuardLocation(const char* expression, uint32_t* address, uint32_t* size) {
  ExprValue v;
  if (!expr_evaluate(&v, expression) || !v.address) return false;
  int32_t bytes = v.type ? QK_GetTypeSize(v.type) : 0;
  *address = v.address;
  *size = bytes > 0 ? (uint32_t)bytes : 0;
  return true;
}

bool Condition(const char* text) { return expr_condition(text); }

bool GuardExpression(int32_t slot, char* text, uint32_t size) {
  char expression[GUARD_TEXT_SIZE], condition[GUARD_TEXT_SIZE];
  if (!GetGuard(slot, expression, condition) || !expression[0]) return false;
  snprintf(text, size, "%s", expression);
  return true;
}

void ClearWithBreakpoints() {
  ClearGuards();
  ClearStepping();
}

const StepHost kHost = {CurrentRegisters,
                        HoldThread,
                        ReadCurrent,
                        WriteRegisters,
                        TrapFlag,
                        ReadMemory,
                        SetTemporaryBreakpoint,
                        RemoveTemporaryBreakpoint,
                        TemporaryBreakpoint,
                        Breakpoints,
                        Resume,
                        RunState,
                        LastExceptionCode,
                        ClearLastException,
                        AnnounceRun,
                        WriteDebugRegisters,
                        ReadDr6,
                        ClearDr6,
                        GuardLocation,
                        Condition};

const PumpHooks kPumpHooks = {ContinueStepping, HandleOtherStop, CheckGuardStop,
                              GuardExpression,  GuardOnThread,   GuardsOnNewThread};

}  // namespace

void SteppingInit() {
  SetStepHost(&kHost);
  SetResumeHook(RecordResume);
  SetPumpHooks(&kPumpHooks);
  SetClearBreakpointsHook(ClearWithBreakpoints);
  GuardsInit();
  ClearStepping();
  ClearHistory();
}

void SteppingDone() {
  ClearStepping();
  GuardsDone();
  FreeCallFrames();
  SetClearBreakpointsHook(nullptr);
  SetPumpHooks(nullptr);
  SetResumeHook(nullptr);
  SetStepHost(nullptr);
}

namespace {

// The hit thread's registers from one context read: a condition sees the thread that wrote.
bool HitThreadRegisters(void* thread, RegisterSnapshot* out) {
  memset(out, 0, sizeof *out);
  ThreadContext c;
  memset(&c, 0, sizeof c);
  if (!tio_get_context(thread, CTX_Registers, &c)) return false;
  out->eax = c.eax, out->ebx = c.ebx, out->ecx = c.ecx, out->edx = c.edx, out->edi = c.edi;
  out->esi = c.esi, out->gs = c.gs, out->fs = c.fs, out->es = c.es, out->ds = c.ds;
  out->ebp = c.ebp, out->eip = c.eip, out->cs = c.cs, out->eflags = c.eflags, out->esp = c.esp;
  out->ss = c.ss;
  memcpy(out->fpu, c.fpu, sizeof out->fpu);
  return true;
}

// A guard's condition at a hit, before anything stops: evaluated with the hit thread's registers.
bool HitConditionHolds(int32_t slot, void* thread) {
  RegisterSnapshot registers;
  bool lent = HitThreadRegisters(thread, &registers);
  if (lent) expr_use_registers(&registers);
  InvalidateMemoryCache();  // the program ran since anything was read
  bool holds = GuardConditionHolds(slot);
  if (lent) expr_use_registers(nullptr);
  return holds;
}

}  // namespace

int GuardOnThread(uint32_t thread_id, void* thread, int32_t* slot) {
  uint32_t armed = ArmedGuards();
  if (!armed) return GUARD_None;
  // A trap step of the debugged thread that stepping waits for is no guard's.
  if (thread_id == Target.thread_id && SteppingAwaitsTrap()) return GUARD_None;
  uint32_t dr6 = 0;
  uint32_t fired = ThreadDr6(thread, &dr6) ? dr6 & armed : 0;
  if (!fired) return GUARD_None;
  int32_t s = 0;
  while (!(fired & (1u << s))) s++;
  *slot = s;
  if (HitConditionHolds(s, thread)) return GUARD_Stop;
  ClearThreadDr6(thread);
  return GUARD_Miss;
}

void GuardsOnNewThread(void* thread) {
  if (ArmedGuards()) SetThreadDebugRegisters(thread, GuardAddresses(), GuardDr7Value(), false);
}

bool AwaitStop(uint32_t ms) {
  uint32_t start = os_tick_ms();
  for (uint32_t spent = 0; RunState() == RUN_Running && spent <= ms; spent = os_tick_ms() - start)
    WaitTargetEvent(nullptr, nullptr, ms - spent, nullptr);
  return RunState() != RUN_Running;
}
