/*
 * Suspends or resumes a thread, or switches its single-step flag, through tio, answering false
 * when the system refuses.
 */
#include "engine/threadhold.h"

#include <cstring>

#include "core/log.h"
#include "engine/tio.h"

bool SuspendChecked(void* thread) {
  if (tio_suspend(thread)) return true;
  log_printf("SuspendThread failed (error %u)\n", tio_last_error());
  return false;
}

bool ResumeChecked(void* thread) {
  if (tio_resume(thread)) return true;
  log_printf("ResumeThread failed (error %u)\n", tio_last_error());
  return false;
}

// Nothing here holds the thread, so the caller must have it stopped.
bool SetTrapFlag(void* thread, bool on) {
  ThreadContext c;
  memset(&c, 0, sizeof c);
  // Read first, since the write below puts back the whole control part, EIP and ESP included.
  if (!tio_get_context(thread, CTX_Control, &c)) return false;
  // Other flags survive: 0x246 becomes 0x346 and back.
  c.eflags = on ? c.eflags | EFLAGS_TRAP : c.eflags & ~EFLAGS_TRAP;
  if (tio_set_context(thread, CTX_Control, &c)) return true;
  log_printf("SetThreadContext failed (error %u)\n", tio_last_error());
  return false;
}
