#include "core/callstack.h"

#include "core/log.h"
#include "core/os.h"

namespace {
bool have_range = false;   // the stack region below was taken
uintptr_t stack_low = 0;   // lowest address of the main thread's stack region
uintptr_t stack_high = 0;  // one past its highest address
}  // namespace

bool InStack(uintptr_t address) {
  if (!have_range) {
    have_range = os_stack_region(&stack_low, &stack_high);
    if (!have_range) return false;
    log_printf("Stack memory range: from %lX to %lX\n", (unsigned long)stack_low,
               (unsigned long)stack_high);
  }
  return address >= stack_low && address + sizeof(uintptr_t) <= stack_high;
}

int callstack_capture(uintptr_t frame, uintptr_t* out, int max) {
  int n = 0;
  while (n < max && InStack(frame) && InStack(frame + sizeof(uintptr_t))) {
    const uintptr_t* words = (const uintptr_t*)frame;
    out[n++] = words[1];
    uintptr_t next = words[0];
    if (next <= frame) break;  // frames lie above their callees; anything else is garbage
    frame = next;
  }
  return n;
}
