// Register snapshot over GetThreadContext / SetThreadContext. The thread information block is
// found with NtQueryInformationThread: GetThreadSelectorEntry on the program's FS may describe
// the debugger's own block (it does under Wine).
#include "engine/registers.h"

#include <windows.h>

#include <cstring>

#include "app/notify.h"
#include "engine/memory.h"
#include "engine/program.h"

RegisterSnapshot Registers;

namespace {

constexpr uint32_t TIB_BYTES = 56;           // the part of the information block we touch
constexpr uint32_t TIB_SELF = 24;            // offset of Self
constexpr uint32_t TIB_LAST_ERROR = 52;      // offset of LastErrorValue
constexpr DWORD CONTEXT_WANTED =
    CONTEXT_CONTROL | CONTEXT_INTEGER | CONTEXT_SEGMENTS | CONTEXT_FLOATING_POINT;

struct ThreadBasicInformation {
  LONG exit_status;
  PVOID teb_base;
  PVOID client_process;
  PVOID client_thread;
  ULONG_PTR affinity;
  LONG priority;
  LONG base_priority;
};
using NtQueryInformationThreadFn = LONG(WINAPI*)(HANDLE, int, PVOID, ULONG, PULONG);

// Linear address of the thread's information block, 0 when it cannot be found.
uint32_t InformationBlock(HANDLE thread) {
  static NtQueryInformationThreadFn query = (NtQueryInformationThreadFn)(void*)GetProcAddress(
      GetModuleHandleA("ntdll.dll"), "NtQueryInformationThread");
  ThreadBasicInformation info{};
  if (!query || query(thread, 0 /* ThreadBasicInformation */, &info, sizeof info, nullptr) != 0)
    return 0;
  return (uint32_t)(uintptr_t)info.teb_base;
}

void CopyFromContext(const CONTEXT& c, RegisterSnapshot* s) {
  s->eax = c.Eax, s->ebx = c.Ebx, s->ecx = c.Ecx, s->edx = c.Edx, s->edi = c.Edi, s->esi = c.Esi;
  s->gs = c.SegGs, s->fs = c.SegFs, s->es = c.SegEs, s->ds = c.SegDs;
  s->ebp = c.Ebp, s->eip = c.Eip, s->cs = c.SegCs, s->eflags = c.EFlags, s->esp = c.Esp;
  s->ss = c.SegSs;
  memcpy(s->fpu, c.FloatSave.RegisterArea, sizeof s->fpu);
}

void CopyToContext(const RegisterSnapshot& s, CONTEXT* c) {
  c->Eax = s.eax, c->Ebx = s.ebx, c->Ecx = s.ecx, c->Edx = s.edx, c->Edi = s.edi, c->Esi = s.esi;
  c->SegGs = s.gs, c->SegFs = s.fs, c->SegEs = s.es, c->SegDs = s.ds;
  c->Ebp = s.ebp, c->Eip = s.eip, c->SegCs = s.cs, c->EFlags = s.eflags, c->Esp = s.esp;
  c->SegSs = s.ss;
  memcpy(c->FloatSave.RegisterArea, s.fpu, sizeof s.fpu);
}

}  // namespace

bool ReadRegisters(RegisterSnapshot* out) {
  memset(out, 0, sizeof *out);
  HANDLE thread = (HANDLE)ProgramThreadHandle();
  if (RunState() == RUN_None || !thread) return false;
  SuspendThread(thread);
  CONTEXT c;
  memset(&c, 0, sizeof c);
  c.ContextFlags = CONTEXT_WANTED;
  bool ok = GetThreadContext(thread, &c) != 0;
  if (ok) {
    CopyFromContext(c, out);
    uint8_t tib[TIB_BYTES];
    uint32_t base = InformationBlock(thread);
    if (base && ReadMemoryRaw(base, TIB_BYTES, tib) == TIB_BYTES) {
      memcpy(&out->tib, tib + TIB_SELF, 4);
      memcpy(&out->last_error, tib + TIB_LAST_ERROR, 4);
    }
  }
  ResumeThread(thread);
  return ok;
}

bool WriteRegisters(const RegisterSnapshot* in) {
  HANDLE thread = (HANDLE)ProgramThreadHandle();
  if (!thread) return false;
  RegisterSnapshot copy = *in;  // `in` may be the current snapshot, read again below
  SuspendThread(thread);
  CONTEXT c;
  memset(&c, 0, sizeof c);
  c.ContextFlags = CONTEXT_WANTED;
  bool ok = GetThreadContext(thread, &c) != 0;
  if (ok) {
    CopyToContext(copy, &c);
    ok = SetThreadContext(thread, &c) != 0;
  }
  if (ok) {
    // Only a block that was read is written back: a failed read would put garbage there.
    uint8_t tib[TIB_BYTES];
    uint32_t base = InformationBlock(thread);
    if (base && ReadMemoryRaw(base, TIB_BYTES, tib) == TIB_BYTES) {
      memcpy(tib + TIB_SELF, &copy.tib, 4);
      memcpy(tib + TIB_LAST_ERROR, &copy.last_error, 4);
      WriteMemoryRaw(base, TIB_BYTES, tib);
    }
  }
  ReadRegisters(&Registers);
  ResumeThread(thread);
  RaiseNotification(NTF_Registers);
  return ok;
}

uint32_t CurrentEip() {
  if (RunState() == RUN_None) return 0;
  ReadRegisters(&Registers);
  return Registers.eip;
}

void SetEip(uint32_t address) {
  if (RunState() == RUN_None) return;
  Registers.eip = address;
  WriteRegisters(&Registers);
  RaiseNotification(NTF_Registers);
}
