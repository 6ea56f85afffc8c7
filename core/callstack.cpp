#include "core/callstack.h"

#include "core/log.h"
#include "core/os.h"

namespace {
bool have_range = false;   // the stack region below was taken
uintptr_t stack_low = 0;   // lowest address of the main thread's stack region
uintptr_t stack_high = 0;  // one past its highest address

constexpr uintptr_t kWord = sizeof(uintptr_t);
}  // namespace

bool InStack(uintptr_t address) {
  if (!have_range) {
    have_range = os_stack_region(&stack_low, &stack_high);
    if (!have_range) return false;
    log_printf("Stack memory range: from %lX to %lX\n", (unsigned long)stack_low,
               (unsigned long)stack_high);
  }
  return address >= stack_low && address + kWord <= stack_high;
}

// A caller may keep anything in its frame register (hand-written code, code built without frame
// pointers), so every saved frame pointer is checked before it is read: it must be word-aligned,
// lie on the live part of the stack (at or above the walk's own frame: below it the region may be
// reserved but not mapped) and lie above the frame before it.
__attribute__((noinline)) int callstack_capture(uintptr_t frame, uintptr_t* out, int max) {
  const uintptr_t live = (uintptr_t)__builtin_frame_address(0);
  int n = 0;
  while (n < max && frame % kWord == 0 && frame >= live && InStack(frame) &&
         InStack(frame + kWord)) {
    const uintptr_t* words = (const uintptr_t*)frame;
    out[n++] = words[1];
    uintptr_t next = words[0];
    if (next <= frame) break;  // frames lie above their callees; anything else is garbage
    frame = next;
  }
  return n;
}
