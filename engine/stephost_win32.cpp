// Stepping and the data guards bound to the Win32 engine: the program's operations of StepHost,
// the debug registers of every thread, and the pump's calls for guard hits on other threads and
// for new threads.
#include "engine/stephost_win32.h"

#include <windows.h>
// after windows.h, which it needs
#include <tlhelp32.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "app/notify.h"
#include "engine/events.h"
#include "engine/frames.h"
#include "engine/guard.h"
#include "engine/history.h"
#include "engine/memory.h"
#include "engine/program.h"
#include "engine/pump.h"
#include "engine/registers.h"
#include "engine/runto.h"
#include "engine/step.h"
#include "engine/stephost.h"
#include "expr/sym.h"
#include "expr/type.h"

namespace {

constexpr DWORD DEBUG_PARTS = CONTEXT_DEBUG_REGISTERS;

HANDLE Thread() { return (HANDLE)ProgramThreadHandle(); }

RegisterSnapshot* CurrentRegisters() { return &Registers; }

bool HoldThread(bool hold) {
  HANDLE t = Thread();
  if (!t) return false;
  return hold ? SuspendThread(t) != (DWORD)-1 : ResumeThread(t) != (DWORD)-1;
}

bool ReadCurrent() { return ReadRegisters(&Registers); }

// Only EFLAGS changes, and the paused thread's control registers are those of the snapshot: the
// control part is written from it without reading the context first.
bool TrapFlag(bool on) {
  HANDLE t = Thread();
  if (!t) return false;
  CONTEXT c;
  memset(&c, 0, sizeof c);
  c.ContextFlags = CONTEXT_CONTROL;
  c.Ebp = Registers.ebp, c.Eip = Registers.eip, c.SegCs = Registers.cs, c.Esp = Registers.esp;
  c.SegSs = Registers.ss;
  c.EFlags = on ? Registers.eflags | 0x100 : Registers.eflags & ~0x100u;
  if (!SetThreadContext(t, &c)) return false;
  Registers.eflags = c.EFlags;
  return true;
}

uint32_t ReadProgram(uint32_t address, uint32_t size, void* out) {
  return ReadMemory(address, size, out);
}

void NoBreakpoints(uint32_t, uint32_t, bool) {}

void Resume() {
  ResumePoint();
  InvalidateMemoryCache();
  ResumeThread(Thread());
  SetRunState(RUN_Running);
}


void AnnounceRun() {
  RaiseNotification(NTF_RunState);
  SendStateEvent(EVN_Run);
}

bool SetDebugRegisters(HANDLE thread, const uint32_t address[4], uint32_t dr7) {
  CONTEXT c;
  memset(&c, 0, sizeof c);
  c.ContextFlags = DEBUG_PARTS;
  bool suspended = SuspendThread(thread) != (DWORD)-1;
  bool ok = GetThreadContext(thread, &c) != 0;
  if (ok) {
    c.Dr0 = address[0], c.Dr1 = address[1], c.Dr2 = address[2], c.Dr3 = address[3];
    c.Dr7 = dr7;
    ok = SetThreadContext(thread, &c) != 0;
  }
  if (suspended) ResumeThread(thread);
  return ok;
}

// Every thread of the program: a running thread's context is changed only while it is held.
bool WriteDebugRegisters(const uint32_t address[4], uint32_t dr7) {
  if (RunState() == RUN_None || !Thread()) return false;
  bool ok = SetDebugRegisters(Thread(), address, dr7);
  HANDLE snap = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
  if (snap == INVALID_HANDLE_VALUE) return ok;
  THREADENTRY32 te;
  te.dwSize = sizeof te;
  for (BOOL more = Thread32First(snap, &te); more; more = Thread32Next(snap, &te)) {
    if (te.th32OwnerProcessID != ProgramProcessId() || te.th32ThreadID == ProgramThreadId())
      continue;
    HANDLE t = OpenThread(THREAD_ALL_ACCESS, FALSE, te.th32ThreadID);
    if (!t) continue;
    SetDebugRegisters(t, address, dr7);
    CloseHandle(t);
  }
  CloseHandle(snap);
  return ok;
}

bool ThreadDr6(HANDLE thread, uint32_t* dr6) {
  CONTEXT c;
  memset(&c, 0, sizeof c);
  c.ContextFlags = DEBUG_PARTS;
  if (!thread || !GetThreadContext(thread, &c)) return false;
  *dr6 = c.Dr6;
  return true;
}

// The processor leaves DR6's hit bits set; the guards' addresses and DR7 are ours to write back.
void ClearThreadDr6(HANDLE thread) {
  CONTEXT c;
  memset(&c, 0, sizeof c);
  c.ContextFlags = DEBUG_PARTS;
  const uint32_t* a = GuardAddresses();
  c.Dr0 = a[0], c.Dr1 = a[1], c.Dr2 = a[2], c.Dr3 = a[3];
  c.Dr7 = GuardDr7Value();
  c.Dr6 = 0;
  if (thread) SetThreadContext(thread, &c);
}

bool ReadDr6(uint32_t* dr6) { return ThreadDr6(Thread(), dr6); }
void ClearDr6() { ClearThreadDr6(Thread()); }

// Until the expression language arrives: an address text (a symbol, a number, "sym+/off") as
// the location, sized by the type of a symbol entry that starts there (none: no size).
bool GuardLocation(const char* expression, uint32_t* address, uint32_t* size) {
  uint32_t a = 0;
  if (!sym_read_text(expression, Registers.eip, &a) || !a) return false;
  HENTRY entry = QK_FindEqualEntry(a);
  HTYPE type = entry ? QK_GetEntryType(entry) : nullptr;
  int32_t bytes = type ? QK_GetTypeSize(type) : 0;
  *address = a;
  *size = bytes > 0 ? (uint32_t)bytes : 0;
  return true;
}

// Until the expression language arrives: "<address text>==<number>" on the dword there, or an
// address text alone (its dword not 0).
bool GuardCondition(const char* text) {
  char left[GUARD_TEXT_SIZE];
  snprintf(left, sizeof left, "%s", text);
  char* eq = strstr(left, "==");
  uint32_t want = 0;
  if (eq) {
    char* end = nullptr;
    want = (uint32_t)strtoul(eq + 2, &end, 0);
    if (end == eq + 2 || *end) return false;
    *eq = 0;
  }
  uint32_t address, value;
  if (!sym_read_text(left, Registers.eip, &address) || ReadMemory(address, 4, &value) != 4)
    return false;
  return eq ? value == want : value != 0;
}

const StepHost kHost = {CurrentRegisters, HoldThread,        ReadCurrent,       WriteRegisters,
                        TrapFlag,         ReadProgram,       SetTemporaryBreakpoint,
                        RemoveTemporaryBreakpoint,           TemporaryBreakpoint,
                        NoBreakpoints,    Resume,            RunState,          LastExceptionCode,
                        ClearLastException, AnnounceRun,       WriteDebugRegisters, ReadDr6,
                        ClearDr6,         GuardLocation,     GuardCondition};

}  // namespace

void SteppingInit() {
  SetStepHost(&kHost);
  SetResumeHook(RecordResume);
  GuardsInit();
  ClearHistory();
}

void SteppingDone() {
  ClearStepping();
  GuardsDone();
  FreeCallFrames();
  SetResumeHook(nullptr);
  SetStepHost(nullptr);
}

int GuardOnThread(uint32_t thread_id) {
  uint32_t armed = ArmedGuards();
  if (!armed) return GUARD_None;
  // A trap step of the debugged thread that stepping waits for is no guard's.
  if (thread_id == ProgramThreadId() && SteppingAwaitsTrap()) return GUARD_None;
  bool own = thread_id == ProgramThreadId();
  HANDLE t = own ? Thread() : OpenThread(THREAD_ALL_ACCESS, FALSE, thread_id);
  uint32_t dr6 = 0;
  uint32_t fired = ThreadDr6(t, &dr6) ? dr6 & armed : 0;
  int answer = GUARD_None;
  if (fired) {
    int slot = 0;
    while (!(fired & (1u << slot))) slot++;
    InvalidateMemoryCache();  // the program ran since anything was read
    answer = GuardConditionHolds(slot) ? GUARD_Stop : GUARD_Miss;
    // A miss is answered here: the thread runs on with its flags cleared.
    if (answer == GUARD_Miss) ClearThreadDr6(t);
  }
  if (t && !own) CloseHandle(t);
  return answer;
}

void GuardsOnNewThread(void* thread) {
  if (ArmedGuards()) SetDebugRegisters((HANDLE)thread, GuardAddresses(), GuardDr7Value());
}

bool AwaitStop(uint32_t ms) {
  DWORD start = GetTickCount();
  for (DWORD spent = 0; RunState() == RUN_Running && spent <= ms; spent = GetTickCount() - start)
    PumpOneEvent(ms - spent);
  return RunState() != RUN_Running;
}
