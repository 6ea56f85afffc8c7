// The data guards on the made-up thread: their debug-register values, their log lines, the slot
// table, and hits with conditions, also while a call is stepped over.
#include "engine/guard.h"

#include <gtest/gtest.h>

#include <cstring>

#include "../settings/log_capture.h"
#include "engine/host.h"
#include "engine/pump.h"
#include "engine/step.h"
#include "fakecpu.h"

namespace {

using namespace fake;

constexpr uint32_t COUNTER = BASE + 0x3000;

class Guard : public ::testing::Test {
 protected:
  void SetUp() override {
    Reset();
    GuardsInit();
    locations["counter"] = {COUNTER, 4};
    locations["flag"] = {COUNTER + 8, 1};
    locations["word"] = {COUNTER + 12, 2};
    locations["export"] = {COUNTER + 16, 0};  // a location without a type
    locations["triple"] = {COUNTER + 20, 3};
  }
  void TearDown() override {
    ClearStepping();
    GuardsDone();
  }
};

uint32_t Field(uint32_t dr7, int slot) { return (dr7 >> (16 + 4 * slot)) & 0xF; }

TEST_F(Guard, SlotsProgramTheirOwnDebugRegisterBitsOnly) {
  ASSERT_TRUE(SetGuard(0, "counter", ""));
  EXPECT_EQ(dr7, 0x000D0003u);
  EXPECT_EQ(dr[0], COUNTER);
  SetGuard(0, "", "");
  ASSERT_TRUE(SetGuard(1, "flag", ""));
  EXPECT_EQ(dr7, 0x0010000Cu);

  struct Case {
    const char* expression;
    uint32_t field;  // R/W = 01 and LEN
  } cases[] = {{"counter", 0xD}, {"flag", 0x1}, {"word", 0x5}, {"export", 0x1}, {"triple", 0xD}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expression);
    SetGuard(0, "counter", "");
    SetGuard(1, "flag", "");
    SetGuard(3, "word", "");
    SetGuard(2, c.expression, "");
    EXPECT_EQ(Field(dr7, 2), c.field);
    EXPECT_EQ(dr7 & 0x30, 0x30u);  // slot 2 enabled
    // The neighbours keep theirs.
    EXPECT_EQ(Field(dr7, 0), 0xDu);
    EXPECT_EQ(Field(dr7, 1), 0x1u);
    EXPECT_EQ(Field(dr7, 3), 0x5u);
    EXPECT_EQ(dr7 & 0xCF, 0xCFu);
  }
  // Clearing leaves the address register as it was.
  SetGuard(2, "", "");
  EXPECT_EQ(Field(dr7, 2), 0u);
  EXPECT_EQ(dr7 & 0x30, 0u);
  EXPECT_EQ(dr[2], COUNTER + 20);
}

TEST_F(Guard, LogLinesTellWhatWasProgrammed) {
  auto lines = logged_lines([] {
    SetGuard(0, "counter", "");
    SetGuard(1, "nothing by that name", "");  // does not evaluate: nothing logged
    debug_writes_fail = true;
    SetGuard(2, "flag", "");
  });
  char first[64];
  snprintf(first, sizeof first, "Guard [0] is set to %X", COUNTER);
  EXPECT_EQ(lines, (std::vector<std::string>{first, "For some reason a guard cannot be created"}));
  EXPECT_EQ(ArmedGuards(), 1u);  // the failed one is not counted as armed
}

TEST_F(Guard, FourSlotsThenNoneAndTheDialogsProposals) {
  const char* names[] = {"counter", "flag", "word", "export"};
  for (int i = 0; i < 4; i++) EXPECT_EQ(AddGuard(names[i], ""), i);
  EXPECT_EQ(AddGuard("triple", ""), -1);
  char e[GUARD_TEXT_SIZE], c[GUARD_TEXT_SIZE];
  ASSERT_TRUE(GetGuard(3, e, c));
  EXPECT_STREQ(e, "export");
  EXPECT_STREQ(c, "");
  EXPECT_FALSE(GetGuard(4, e, c));

  int slot;
  EXPECT_EQ(ProposeGuard("flag", &slot), PROPOSAL_None);  // already there
  EXPECT_EQ(ProposeGuard("triple", &slot), PROPOSAL_Full);
  EXPECT_STREQ(GUARD_FULL_TEXT, "No empty slots found.");
  snprintf(LastProposedGuard, sizeof LastProposedGuard, "word");
  EXPECT_EQ(ProposeGuard("triple", &slot), PROPOSAL_Replace);
  EXPECT_EQ(slot, 2);
  SetGuard(1, "", "");
  EXPECT_EQ(ProposeGuard("triple", &slot), PROPOSAL_Empty);
  EXPECT_EQ(slot, 1);

  // A text longer than the dialog's buffers is cut to them.
  std::string long_text(1000, 'x');
  SetGuard(1, long_text.c_str(), long_text.c_str());
  GetGuard(1, e, c);
  EXPECT_EQ(strlen(e), GUARD_TEXT_SIZE - 1);
  EXPECT_EQ(strlen(c), GUARD_TEXT_SIZE - 1);
}

// counter = 10, 9, ..., 1 written by: mov [COUNTER],eax; dec eax; jnz back; then ud2.
void CounterLoop(uint32_t at) {
  Put(at, {0xA3, (uint8_t)COUNTER, (uint8_t)(COUNTER >> 8), (uint8_t)(COUNTER >> 16),
           (uint8_t)(COUNTER >> 24), 0x48, 0x75, 0xF8, 0x0F, 0x0B});
}

bool CounterIs3(const char* text) {
  return !strcmp(text, "counter==3") && fake::Dword(COUNTER) == 3;
}

TEST_F(Guard, AConditionStopsOnceAndFalseHitsRunOn) {
  CounterLoop(BASE);
  regs.eax = 10;
  condition = CounterIs3;
  SetGuard(0, "counter", "counter==3");
  ASSERT_TRUE(RunTo(BASE + 0x2000));  // a target never reached: run at full speed
  ASSERT_TRUE(Drive());
  EXPECT_EQ(GuardHit(), 0);
  EXPECT_EQ(fake::Dword(COUNTER), 3u);
  EXPECT_EQ(dr6, 0u);           // cleared after the hit
  EXPECT_EQ(temp_address, 0u);  // the run-until ended at the guard's stop
  EXPECT_EQ(CurrentRunTo(), nullptr);
  // Run on: the remaining writes do not stop; the program's fault does.
  ASSERT_TRUE(RunTo(BASE + 0x2000));
  ASSERT_TRUE(Drive());
  EXPECT_EQ(last_exception, 0xC000001Du);
  EXPECT_EQ(GuardHit(), -1);
  EXPECT_EQ(fake::Dword(COUNTER), 1u);
}

TEST_F(Guard, AGuardInsideASteppedOverCall) {
  constexpr uint32_t F = BASE + 0x100;
  uint32_t rel = F - (BASE + 5);
  for (bool holds : {false, true}) {
    SCOPED_TRACE(holds);
    Reset();
    locations["counter"] = {COUNTER, 4};
    Put(BASE,
        {0xE8, (uint8_t)rel, (uint8_t)(rel >> 8), (uint8_t)(rel >> 16), (uint8_t)(rel >> 24)});
    Put(F, {0xA3, (uint8_t)COUNTER, (uint8_t)(COUNTER >> 8), (uint8_t)(COUNTER >> 16),
            (uint8_t)(COUNTER >> 24), 0xC3});
    regs.eax = holds ? 3 : 4;
    condition = CounterIs3;
    SetGuard(0, "counter", "counter==3");
    StepCommand(1);
    ASSERT_TRUE(Drive());
    // A false condition lets the call run on to the step's end; a true one stops in the call.
    EXPECT_EQ(regs.eip, holds ? F + 5 : BASE + 5);
    EXPECT_EQ(GuardHit(), holds ? 0 : -1);
    EXPECT_EQ(CurrentStep(), nullptr);
    EXPECT_EQ(temp_address, 0u);
    EXPECT_NE(mem[BASE + 5 - BASE], 0xCC);
    GuardsDone();
  }
}

TEST_F(Guard, ATrapStepThatIsNoGuardHitStopsTheProgram) {
  SetGuard(0, "counter", "");
  dr6 = 0x4000;  // BS only: a single step of the program's own
  regs.eflags |= 0x100;
  ASSERT_TRUE(RunTo(BASE + 0x2000));
  ASSERT_TRUE(Drive());
  EXPECT_TRUE(Paused());
  EXPECT_EQ(GuardHit(), -1);
  EXPECT_EQ(regs.eip, BASE + 1);
}

}  // namespace
