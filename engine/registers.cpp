// Register snapshot over the thread context of the I/O seam. A thread the debugger holds
// suspended (RUN_Paused) is read and written as it is; a running one is suspended around the
// access.
#include "engine/registers.h"

#include <cstring>

#include "core/log.h"
#include "core/notify.h"
#include "engine/target.h"
#include "engine/threadhold.h"
#include "engine/tio.h"

RegisterSnapshot Registers;

namespace {

constexpr uint32_t TIB_BYTES = 56;       // the part of the information block we touch
constexpr uint32_t TIB_SELF = 24;        // offset of Self
constexpr uint32_t TIB_LAST_ERROR = 52;  // offset of LastErrorValue

void CopyFromContext(const ThreadContext& c, RegisterSnapshot* s) {
  s->eax = c.eax, s->ebx = c.ebx, s->ecx = c.ecx, s->edx = c.edx, s->edi = c.edi, s->esi = c.esi;
  s->gs = c.gs, s->fs = c.fs, s->es = c.es, s->ds = c.ds;
  s->ebp = c.ebp, s->eip = c.eip, s->cs = c.cs, s->eflags = c.eflags, s->esp = c.esp;
  s->ss = c.ss;
  memcpy(s->fpu, c.fpu, sizeof s->fpu);
  s->fpu_status = c.fpu_env[1];
}

void CopyToContext(const RegisterSnapshot& s, ThreadContext* c) {
  c->eax = s.eax, c->ebx = s.ebx, c->ecx = s.ecx, c->edx = s.edx, c->edi = s.edi, c->esi = s.esi;
  c->gs = s.gs, c->fs = s.fs, c->es = s.es, c->ds = s.ds;
  c->ebp = s.ebp, c->eip = s.eip, c->cs = s.cs, c->eflags = s.eflags, c->esp = s.esp;
  c->ss = s.ss;
  memcpy(c->fpu, s.fpu, sizeof s.fpu);
}

// The debugged thread's information block; its address never changes while the thread lives.
uint32_t InformationBlock() {
  if (!Target.thread_block) Target.thread_block = tio_thread_block(Target.thread);
  return Target.thread_block;
}

// Suspends the thread around an access unless the debugger already holds it.
struct Hold {
  bool suspended = false;
  Hold() {
    if (Target.run_state != RUN_Paused) suspended = SuspendChecked(Target.thread);
  }
  ~Hold() {
    if (suspended) ResumeChecked(Target.thread);
  }
};

}  // namespace

bool ReadRegisters(RegisterSnapshot* out) {
  memset(out, 0, sizeof *out);
  // An ended program's threads are gone: asking the system would only log its refusals.
  if (!TargetLoaded() || !Target.thread || Target.run_state == RUN_Exited) return false;
  Hold hold;
  ThreadContext c;
  memset(&c, 0, sizeof c);
  bool ok = tio_get_context(Target.thread, CTX_Registers, &c);
  if (!ok) {
    log_printf("GetThreadContext failed (error %u)\n", tio_last_error());
    return false;
  }
  CopyFromContext(c, out);
  uint8_t tib[TIB_BYTES];
  uint32_t base = InformationBlock();
  if (base && tio_read(base, tib, TIB_BYTES) == TIB_BYTES) {
    memcpy(&out->tib, tib + TIB_SELF, 4);
    memcpy(&out->last_error, tib + TIB_LAST_ERROR, 4);
  }
  return true;
}

bool WriteRegisters(const RegisterSnapshot* in) {
  if (!Target.thread) return false;
  RegisterSnapshot copy = *in;  // `in` may be the current snapshot, read again below
  bool ok;
  {
    Hold hold;
    ThreadContext c;
    memset(&c, 0, sizeof c);
    ok = tio_get_context(Target.thread, CTX_Registers, &c);
    if (ok) {
      CopyToContext(copy, &c);
      ok = tio_set_context(Target.thread, CTX_Registers, &c);
    }
    if (!ok) log_printf("SetThreadContext failed (error %u)\n", tio_last_error());
    if (ok) {
      // Only a block that was read is written back: a failed read would put garbage there.
      uint8_t tib[TIB_BYTES];
      uint32_t base = InformationBlock();
      if (base && tio_read(base, tib, TIB_BYTES) == TIB_BYTES) {
        memcpy(tib + TIB_SELF, &copy.tib, 4);
        memcpy(tib + TIB_LAST_ERROR, &copy.last_error, 4);
        tio_write(base, tib, TIB_BYTES);
      }
    }
    ReadRegisters(&Registers);
  }
  RaiseNotification(NTF_Registers);
  return ok;
}

// The control registers of the snapshot, which is current while the thread is held, written
// back as they are: one system call where a read and a write would take two.
bool SetHeldControl(uint32_t eip, uint32_t eflags) {
  ThreadContext c;
  memset(&c, 0, sizeof c);
  c.ebp = Registers.ebp, c.eip = eip, c.cs = Registers.cs, c.eflags = eflags;
  c.esp = Registers.esp, c.ss = Registers.ss;
  if (!tio_set_context(Target.thread, CTX_Control, &c)) {
    log_printf("SetThreadContext failed (error %u)\n", tio_last_error());
    return false;
  }
  Registers.eip = eip;
  Registers.eflags = eflags;
  return true;
}

bool SetHeldEip(uint32_t address) {
  if (!SetHeldControl(address, Registers.eflags)) return false;
  RaiseNotification(NTF_Registers);
  return true;
}

bool ReadSseRegisters(SseSnapshot* out) {
  memset(out, 0, sizeof *out);
  if (!TargetLoaded() || !Target.thread) return false;
  Hold hold;
  uint8_t area[EXTENDED_CONTEXT_BYTES];
  if (!tio_get_extended(Target.thread, area)) {
    log_printf("GetThreadContext (extended) failed (error %u)\n", tio_last_error());
    return false;
  }
  memcpy(out->xmm, area + EXTENDED_XMM0, sizeof out->xmm);
  memcpy(&out->mxcsr, area + EXTENDED_MXCSR, 4);
  out->valid = 1;
  return true;
}

bool WriteSseRegisters(const SseSnapshot* in) {
  if (!TargetLoaded() || !Target.thread) return false;
  bool ok;
  {
    Hold hold;
    uint8_t area[EXTENDED_CONTEXT_BYTES];
    ok = tio_get_extended(Target.thread, area);
    if (ok) {
      memcpy(area + EXTENDED_XMM0, in->xmm, sizeof in->xmm);
      memcpy(area + EXTENDED_MXCSR, &in->mxcsr, 4);
      ok = tio_set_extended(Target.thread, area);
    }
    if (!ok) log_printf("SetThreadContext (extended) failed (error %u)\n", tio_last_error());
  }
  RaiseNotification(NTF_Registers);
  return ok;
}

uint32_t CurrentEip() {
  if (!TargetLoaded()) return 0;
  ReadRegisters(&Registers);
  return Registers.eip;
}

void SetEip(uint32_t address) {
  if (!TargetLoaded()) return;
  Registers.eip = address;
  WriteRegisters(&Registers);
}
