// Stepping, run-until, step back and the call-frame walk on a made-up thread (fakecpu.h): each
// test lays out a few instructions, gives a command and lets the fake pump run it to its stop.
#include "engine/step.h"

#include <gtest/gtest.h>

#include <cstring>

#include "engine/frames.h"
#include "engine/history.h"
#include "engine/host.h"
#include "engine/program.h"
#include "expr/modlookup.h"
#include "fakecpu.h"

namespace {

using namespace fake;

constexpr uint32_t MAIN = BASE;          // the caller
constexpr uint32_t F = BASE + 0x100;     // a function of the program
constexpr uint32_t LIB = BASE + 0x8000;  // a function outside the program's module
constexpr uint32_t PROGRAM_END = BASE + 0x4000;

std::vector<uint8_t> Call(uint32_t from, uint32_t to) {
  uint32_t rel = to - (from + 5);
  return {0xE8, (uint8_t)rel, (uint8_t)(rel >> 8), (uint8_t)(rel >> 16), (uint8_t)(rel >> 24)};
}
// push ebp; mov ebp,esp; nop; nop; pop ebp; ret
const std::vector<uint8_t> kLeaf = {0x55, 0x89, 0xE5, 0x90, 0x90, 0x5D, 0xC3};
// F: push ebp; mov ebp,esp; dec eax; jz +5 (to F+11); call F; F+11: pop ebp; ret
std::vector<uint8_t> Recursive() {
  std::vector<uint8_t> code = {0x55, 0x89, 0xE5, 0x48, 0x74, 0x05};
  for (uint8_t b : Call(F + 6, F)) code.push_back(b);
  code.push_back(0x5D);
  code.push_back(0xC3);
  return code;
}

class Step : public ::testing::Test {
 protected:
  void SetUp() override {
    Reset();
    modtab_clear();
    modtab_add(BASE, PROGRAM_END, "prog.exe", "C:\\prog.exe", true, BASE);
    modtab_set_program("C:\\prog.exe");
  }
  void TearDown() override {
    ClearStepping();
    FreeCallFrames();
    modtab_clear();
  }
  // Nothing of a finished command may stay behind.
  void ExpectClean() {
    EXPECT_EQ(CurrentStep(), nullptr);
    EXPECT_EQ(CurrentRunTo(), nullptr);
    EXPECT_EQ(temp_address, 0u);
    for (uint8_t b : mem) ASSERT_NE(b, 0xCC) << "a breakpoint byte was left in memory";
    EXPECT_EQ(regs.eflags & 0x100, 0u);
  }
};

TEST_F(Step, StepOverRunsTheCallAtFullSpeedAndStopsAfterIt) {
  Put(MAIN, Call(MAIN, F));
  Put(F, kLeaf);
  StepCommand(1);
  EXPECT_EQ(run_announcements, 1);
  ASSERT_TRUE(Drive());
  EXPECT_EQ(regs.eip, MAIN + 5);
  EXPECT_EQ(regs.esp, STACK_TOP);
  EXPECT_EQ(executed, 1u + kLeaf.size());
  // One run: neither the call nor the callee is trap-stepped.
  EXPECT_EQ(resumes, 1);
  EXPECT_EQ(trap_writes, 0);
  EXPECT_EQ(last_exception, 0u);  // the stop is the step's own end
  ExpectClean();
}

TEST_F(Step, StepIntoEntersProgramCallsAndRunsOverLibraryCallsBySetting) {
  struct Case {
    uint32_t callee;
    uint8_t trace_over;
    uint32_t stop;
  } cases[] = {
      {F, 1, F},  // the program's own function is entered
      {F, 0, F},
      {LIB, 1, MAIN + 5},  // another module: run over with TraceOverLibraryCalls
      {LIB, 0, LIB},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.callee << " " << (int)c.trace_over);
    Reset();
    trace_over_library_calls = c.trace_over;
    Put(MAIN, Call(MAIN, c.callee));
    Put(c.callee, kLeaf);
    StepCommand(0);
    ASSERT_TRUE(Drive());
    EXPECT_EQ(regs.eip, c.stop);
    ExpectClean();
  }
}

TEST_F(Step, StepOverARecursiveCallStopsOnlyWhenItsOwnFrameReturns) {
  Put(F, Recursive());
  regs.eip = F + 6;  // at the inner call, two frames deep already
  regs.eax = 4;      // three more levels below
  regs.esp = STACK_TOP - 16;
  uint32_t esp = regs.esp;
  StepCommand(1);
  ASSERT_TRUE(Drive());
  // The deeper frames came back through F + 11 first; the stop is this frame's return.
  EXPECT_EQ(regs.eip, F + 11);
  EXPECT_EQ(regs.esp, esp);
  EXPECT_EQ(regs.eax, 0u);
  ExpectClean();
}

TEST_F(Step, RunToReturnLandsInTheCallersFrameAlsoInARecursiveFunction) {
  Put(MAIN, Call(MAIN, F));
  Put(F, Recursive());
  regs.eax = 5;
  regs.ebp = BASE + 0x2000;  // MAIN's own frame, the outermost
  Put(regs.ebp, {0, 0, 0, 0, 0, 0, 0, 0});
  // Into F twice: MAIN's call, then F's own call; then on to the dec in the second frame.
  for (int i = 0; i < 6; i++) {
    StepCommand(0);
    ASSERT_TRUE(Drive());
  }
  ASSERT_EQ(regs.eip, F);
  for (int i = 0; i < 2; i++) {
    StepCommand(0);
    ASSERT_TRUE(Drive());
  }
  ASSERT_EQ(regs.eip, F + 3);
  uint32_t frame = regs.ebp;
  uint32_t caller_frame = fake::Dword(frame);
  ASSERT_TRUE(RunToReturn());
  ASSERT_TRUE(Drive());
  EXPECT_EQ(regs.eip, F + 11);
  EXPECT_EQ(regs.ebp, caller_frame);
  EXPECT_EQ(regs.esp, frame + 8);  // the return address popped: the caller's frame
  EXPECT_EQ(regs.eax, 0u);         // every deeper level ran to its end
  ExpectClean();

  // Once more from the first frame: back in MAIN after its call.
  ASSERT_TRUE(RunToReturn());
  ASSERT_TRUE(Drive());
  EXPECT_EQ(regs.eip, MAIN + 5);
  ExpectClean();
}

TEST_F(Step, RunToReturnNeedsACallerFrame) {
  regs.ebp = 0;
  EXPECT_FALSE(RunToReturn());
  // One frame whose saved EBP and return address are 0: no entry 1 to run to.
  regs.ebp = BASE + 0x2000;
  Put(regs.ebp, {0, 0, 0, 0, 0, 0, 0, 0});
  EXPECT_EQ(CallFrames()->count, 1u);
  EXPECT_FALSE(RunToReturn());
  EXPECT_EQ(resumes, 0);
  ExpectClean();
}

TEST_F(Step, AStopInsideASteppedOverCallLeavesNothingBehind) {
  struct Case {
    const char* what;
    uint8_t at_f3;  // what the callee meets at F + 3
    bool user_breakpoint;
    uint32_t exception;
  } cases[] = {
      {"user breakpoint", 0x90, true, 0},  // a stop the step ends at: consumed
      {"fault", 0x0F, false, 0xC000001D},
      {"int3 of the program", 0xCC, false, 0x80000003},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Reset();
    Put(MAIN, Call(MAIN, F));
    Put(F, kLeaf);
    mem[F + 3 - BASE] = c.at_f3;
    if (c.user_breakpoint) AddUserBreakpoint(F + 3);
    StepCommand(1);
    ASSERT_TRUE(Drive());
    EXPECT_EQ(last_exception, c.exception);
    EXPECT_EQ(regs.eip, F + 3 + (c.at_f3 == 0xCC ? 1 : 0));
    EXPECT_EQ(CurrentStep(), nullptr);
    EXPECT_EQ(temp_address, 0u);
    EXPECT_NE(mem[MAIN + 5 - BASE], 0xCC);  // the return address holds the program's byte
    EXPECT_EQ(regs.eflags & 0x100, 0u);
  }
}

TEST_F(Step, StepOverAUserBreakpointInTheRangeRunsItsInstructionAndRearmsIt) {
  AddUserBreakpoint(MAIN);
  StepCommand(1);
  ASSERT_TRUE(Drive());
  EXPECT_EQ(regs.eip, MAIN + 1);
  EXPECT_EQ(mem[MAIN - BASE], 0xCC);  // armed again once the step left the range
}

TEST_F(Step, SourceLineStepRunsOverEveryCallOfTheLine) {
  // Without source lines a "line" is one byte; with them it is the rest of the line. Here the
  // range is given directly: two calls, then the next line.
  Put(MAIN, Call(MAIN, F));
  Put(MAIN + 5, Call(MAIN + 5, F));
  Put(F, kLeaf);
  ASSERT_TRUE(StartStep(MAIN + 10, 1));
  ASSERT_TRUE(Drive());
  EXPECT_EQ(regs.eip, MAIN + 10);
  EXPECT_EQ(executed, 2u * (1 + kLeaf.size()));
  ExpectClean();
}

TEST_F(Step, ThirtyThreeStepBacksAfterFortyResumesRestoreTheLastThirtyTwoStates) {
  std::vector<RegisterSnapshot> states;  // the state at each step command
  for (int i = 0; i < 40; i++) {
    regs.eax = 1000 + i;  // something of each state besides EIP
    states.push_back(regs);
    StepCommand(0);
    ASSERT_TRUE(Drive());
  }
  EXPECT_EQ(resumes, 40);
  EXPECT_EQ(HistoryCount(), HISTORY_LEN);
  // No recorded state carries the trap flag of the step that was about to run from it.
  for (uint32_t i = 0; i < HistoryCount(); i++) EXPECT_EQ(HistoryEntry(i)->eflags & 0x100, 0u);
  for (int k = 0; k < 32; k++) {
    ASSERT_TRUE(StepBack()) << k;
    EXPECT_EQ(0, memcmp(&regs, &states[39 - k], sizeof regs)) << k;
  }
  RegisterSnapshot before = regs;
  EXPECT_FALSE(StepBack());
  EXPECT_EQ(0, memcmp(&regs, &before, sizeof regs));
}

TEST(CallFrames, WalkStopsAtTheEndTheLimitOrAnUnreadableFrame) {
  // Frames at 0x100, 0x200, 0x300 chained upwards; the last one's saved EBP varies per case.
  struct Case {
    const char* what;
    uint32_t last_link;
    uint32_t count;
  } cases[] = {
      {"chain ends in 0", 0, 3},
      {"chain runs into unreadable memory", 0x90000, 4},
      {"chain loops", 0x100, MAX_CALL_FRAMES},
  };
  static uint32_t words[0x400 / 4];
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    memset(words, 0, sizeof words);
    words[0x100 / 4] = 0x200, words[0x104 / 4] = 0x1111;
    words[0x200 / 4] = 0x300, words[0x204 / 4] = 0x2222;
    words[0x300 / 4] = c.last_link, words[0x304 / 4] = 0x3333;
    CallFrameList list = {};
    uint32_t n = WalkCallFrames(
        0x100, 0x4000,
        [](uint32_t a, uint32_t size, void* out) -> uint32_t {
          if (a + size > sizeof words) return 0;
          memcpy(out, (uint8_t*)words + a, size);
          return size;
        },
        &list);
    EXPECT_EQ(n, c.count);
    ASSERT_EQ(list.count, c.count);
    EXPECT_EQ(list.code[0], 0x4000u);
    EXPECT_EQ(list.frame[0], 0x100u);
    EXPECT_EQ(list.code[1], 0x1111u);
    EXPECT_EQ(list.frame[2], 0x300u);
    EXPECT_EQ(list.start_ebp, 0x100u);
    if (c.count == 4) {
      EXPECT_EQ(list.frame[3], 0x90000u);  // listed, but not walked past
    }
    FreeCallFrameList(&list);
  }
}

TEST(JumpTaken, ConditionsAndCounts) {
  struct Case {
    std::vector<uint8_t> code;
    uint32_t eflags, ecx;
    bool taken;
  } cases[] = {
      {{0x74, 0x10}, 0x40, 0, true},               // je, ZF set
      {{0x0F, 0x85, 0, 0, 0, 0}, 0x40, 0, false},  // jne, ZF set
      {{0x7C, 0x10}, 0x80, 0, true},               // jl: SF != OF
      {{0x7F, 0x10}, 0x880, 0, true},              // jg: ZF clear, SF == OF
      {{0x3E, 0x72, 0x10}, 0x1, 0, true},          // jc with a branch hint
      {{0xE2, 0x10}, 0, 1, false},                 // loop: ECX becomes 0
      {{0xE2, 0x10}, 0, 0, true},                  // loop: 0 wraps round
      {{0xE1, 0x10}, 0x40, 2, true},               // loope
      {{0xE0, 0x10}, 0x40, 2, false},              // loopne
      {{0xE3, 0x10}, 0, 0x10000, false},           // jecxz
      {{0x67, 0xE3, 0x10}, 0, 0x10000, true},      // jcxz
      {{0x67, 0xE2, 0x10}, 0, 0x10001, false},     // loop on CX
      {{0xEB, 0x10}, 0, 0, false},                 // jmp is not conditional
      {{0x0F}, 0x40, 0, false},                    // cut short
  };
  for (const Case& c : cases)
    EXPECT_EQ(JumpTakenFor(c.code.data(), (uint32_t)c.code.size(), c.eflags, c.ecx), c.taken)
        << std::hex << (int)c.code[0] << " " << (int)c.code.back();
}

}  // namespace
