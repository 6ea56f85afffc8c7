// The walk of our own saved frame pointers when a caller keeps something else in the frame
// register: hand-written code sets RBP to a chosen value and calls into the core, which must stop
// at the first frame pointer it cannot trust without reading it (under UBSan a misaligned read
// ends the test; an unmapped one ends it under any build).
#include "core/callstack.h"

#include <gtest/gtest.h>

#include <cstdint>

#include "core/os.h"
#include "core/zone.h"

#if defined(__x86_64__) && defined(__linux__)

// Calls fn(arg) with RBP set to `frame`, so that fn's own frame links to it as its caller's.
extern "C" void qk_call_with_frame(uintptr_t frame, void (*fn)(void*), void* arg);
asm(R"(
  .text
  .globl qk_call_with_frame
  .type qk_call_with_frame, @function
qk_call_with_frame:
  push %rbp
  mov %rdi, %rbp
  mov %rdx, %rdi
  call *%rsi
  pop %rbp
  ret
  .size qk_call_with_frame, .-qk_call_with_frame
)");

namespace {

constexpr int kMax = 10;

struct Walk {
  uintptr_t out[kMax];
  int n;
};

__attribute__((noinline)) void walk(void* arg) {
  Walk* w = (Walk*)arg;
  w->n = callstack_capture((uintptr_t)__builtin_frame_address(0), w->out, kMax);
}

Walk walk_from(uintptr_t frame) {
  Walk w = {};
  qk_call_with_frame(frame, walk, &w);
  return w;
}

__attribute__((noinline)) void allocate(void* arg) { *(void**)arg = zone_alloc(16); }

TEST(Callstack, StopsAtAFrameRegisterItCannotTrust) {
  uintptr_t low = 0, high = 0;
  ASSERT_TRUE(os_stack_region(&low, &high));
  // Fake frames on our own stack, above the walk: {link, return address} pairs.
  alignas(16) uintptr_t chain[16] = {};
  const uintptr_t at = (uintptr_t)chain;
  uintptr_t* heap = new uintptr_t[4]{at, 0x4444, 0, 0};
  const struct {
    const char* what;
    uintptr_t frame;
    int walked;  // return addresses collected: the walk's own caller, then the fake frames'
  } rows[] = {
      {"no frame", 0, 1},
      {"misaligned", at + 3, 1},
      {"misaligned by half a word", at + 4, 1},
      {"off the stack, in the heap", (uintptr_t)heap, 1},
      {"below the live stack", low + 64, 1},
      {"just below the walk", (uintptr_t)__builtin_frame_address(0) - 4096, 1},
      {"past the stack's top", high, 1},
      {"the last word of the stack", high - sizeof(uintptr_t), 1},
      {"a sound chain", at, 4},
      {"a chain whose second link is misaligned", at + 12 * sizeof(uintptr_t), 2},
      {"a chain that turns back", at + 14 * sizeof(uintptr_t), 2},
  };
  // at: -> at+4w -> at+8w -> 0 (the end)
  chain[0] = at + 4 * sizeof(uintptr_t), chain[1] = 0x1111;
  chain[4] = at + 8 * sizeof(uintptr_t), chain[5] = 0x2222;
  chain[8] = 0, chain[9] = 0x3333;
  // at+12w: -> at+14w+1
  chain[12] = at + 14 * sizeof(uintptr_t) + 1, chain[13] = 0x5555;
  // at+14w: -> at+4w, below itself
  chain[14] = at + 4 * sizeof(uintptr_t), chain[15] = 0x6666;
  // Every row walks through the same return address into the hand-written caller.
  const uintptr_t caller = walk_from(0).out[0];
  for (const auto& r : rows) {
    SCOPED_TRACE(r.what);
    Walk w = walk_from(r.frame);
    ASSERT_EQ(w.n, r.walked);
    EXPECT_EQ(w.out[0], caller);
  }
  Walk w = walk_from(at);
  EXPECT_EQ(w.out[1], 0x1111u);
  EXPECT_EQ(w.out[2], 0x2222u);
  EXPECT_EQ(w.out[3], 0x3333u);
  // A loop of frames is cut at the first link back; a long sound chain at the limit.
  chain[8] = at, chain[9] = 0x3333;
  EXPECT_EQ(walk_from(at).n, 4);
  for (int i = 0; i < 7; i++) chain[2 * i] = at + 2 * (i + 1) * sizeof(uintptr_t);
  chain[14] = 0;
  Walk one = {};
  EXPECT_EQ(callstack_capture(at, one.out, 3), 3);
  EXPECT_EQ(callstack_capture(at, one.out, kMax), 8);
  delete[] heap;
}

// The heap zone records a call history on every allocation: a caller with garbage in its frame
// register gets a block with a short history, not a fault.
TEST(Callstack, AllocationUnderAForeignFrameRegister) {
  alignas(16) uintptr_t chain[4] = {};
  for (uintptr_t frame :
       {(uintptr_t)chain + 1, (uintptr_t)chain + 6, (uintptr_t)0x10, ~(uintptr_t)7}) {
    void* p = nullptr;
    qk_call_with_frame(frame, allocate, &p);
    ASSERT_NE(p, nullptr);
    char text[512];
    zone_history_text(p, text, sizeof text);
    zone_free(p);
  }
}

}  // namespace

#else

TEST(Callstack, StopsAtAFrameRegisterItCannotTrust) {
  GTEST_SKIP() << "the hand-set frame register is written for x86-64 Linux";
}

#endif
