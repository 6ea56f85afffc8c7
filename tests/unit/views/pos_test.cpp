// The view positions: the ten-entry history, its clamps, the cut after going back, the no-ops,
// the go-to dialog and the automatic choice of view.
#include "views/pos.h"

#include <gtest/gtest.h>

#include <vector>

#include "core/notify.h"
#include "core/zone.h"
#include "settings/settings.h"
#include "tests/unit/views/raised.h"
#include "views/viewfake.h"

namespace {

// The rebuild hook is a plain function and cannot capture the fixture, so it reaches the running
// test through the static pointer that SetUp renews. Two adjoining regions, one executable and one
// data, lie in a single module, so jumps to either can enter the history.
struct Positions : testing::Test {
  FakeProgram program;
  std::vector<uint32_t> rebuilds;
  static Positions* self;
  void SetUp() override {
    notify_init();
    self = this;
    program.regions = {{0x400000, 0x1000, true, true, {}}, {0x401000, 0x1000, true, false, {}}};
    program.modules = {{"app.exe", 0x400000, 0x402000, {}}};
    program.names = {{"main", 0x400100}};
    FakeInstall(&program);
    Pos_Init();
    // Records the current view's address at the moment of each rebuild, which shows both how often
    // the map is rebuilt and whether the position was already updated by then.
    Pos_SetRebuildHook([] { self->rebuilds.push_back(Pos_Address(POS_CURRENT)); });
  }
  void TearDown() override {
    Pos_Done();
    FakeUninstall();
    notify_done();
  }
  // Jumps as the panels do: push, then set.
  void Jump(int view, uint32_t a) {
    // The push opens a new entry and the set writes the address into it. A set without a push
    // overwrites the current entry, so the place being left would be lost.
    Pos_Push(view);
    Pos_Set(view, a);
  }
  std::vector<uint32_t> History(int view) {
    const ViewPosition* v = Pos_Record(view);
    return std::vector<uint32_t>(v->history, v->history + POS_HISTORY);
  }
};
Positions* Positions::self;

// The first set and eleven jumps make twelve addresses for ten slots, so 0x400000 and 0x400010
// fall out and the index stays at 9.
TEST_F(Positions, ElevenPushedJumpsKeepTheLastTen) {
  Pos_Set(POS_CODE, 0x400000);
  for (uint32_t i = 1; i <= 11; i++) Jump(POS_CODE, 0x400000 + 0x10 * i);
  const ViewPosition* v = Pos_Record(POS_CODE);
  EXPECT_EQ(v->index, 9);
  EXPECT_EQ(v->top, 9);
  std::vector<uint32_t> expected;
  for (uint32_t i = 2; i <= 11; i++) expected.push_back(0x400000 + 0x10 * i);
  EXPECT_EQ(History(POS_CODE), expected) << "the first two addresses are gone";
  EXPECT_EQ(Pos_Address(POS_CODE), 0x4000B0u);
}

TEST_F(Positions, BackClampsAtBothEndsAndANewPushCutsTheEntriesAhead) {
  Pos_Set(POS_CODE, 0x400010);
  Jump(POS_CODE, 0x400020);
  Jump(POS_CODE, 0x400030);
  Jump(POS_CODE, 0x400040);
  // Positive counts go to older entries and negative ones to newer. From index 3 this lands on
  // index 1, which holds 0x400020.
  Pos_Back(POS_CODE, 2);
  EXPECT_EQ(Pos_Address(POS_CODE), 0x400020u);
  Pos_Back(POS_CODE, -1);
  EXPECT_EQ(Pos_Address(POS_CODE), 0x400030u);
  Pos_Back(POS_CODE, 100);
  EXPECT_EQ(Pos_Address(POS_CODE), 0x400010u) << "clamped to the oldest entry";
  Pos_Back(POS_CODE, -100);
  EXPECT_EQ(Pos_Address(POS_CODE), 0x400040u) << "clamped to the newest reachable";
  // Back at index 1, the next push takes index 2 and lowers top to 2, so what lay beyond is out of
  // reach.
  Pos_Back(POS_CODE, 2);
  Jump(POS_CODE, 0x400050);
  EXPECT_EQ(Pos_Record(POS_CODE)->top, 2);
  Pos_Back(POS_CODE, -5);
  EXPECT_EQ(Pos_Address(POS_CODE), 0x400050u) << "0x400030 and 0x400040 cannot be reached";
  Pos_Back(POS_CODE, 1);
  EXPECT_EQ(Pos_Address(POS_CODE), 0x400020u);
}

TEST_F(Positions, SetOfZeroOrTheSameAddressRaisesNothing) {
  Pos_Set(POS_DATA, 0);
  // Raised hands over what was raised since the last call and starts afresh, so each check covers
  // only the set just before it.
  EXPECT_EQ(Raised(), std::set<int>{});
  Pos_Set(POS_DATA, 0x401000);
  EXPECT_EQ(Raised(), std::set<int>{NTF_DataPosition});
  Pos_Set(POS_DATA, 0x401000);
  EXPECT_EQ(Raised(), std::set<int>{});
  EXPECT_EQ(rebuilds, std::vector<uint32_t>{0}) << "the map rebuilt for the current view (code)";
}

// The push looks at the address being left, not the target. 0x10000 is in no module, so the jump
// overwrites entry 0.
TEST_F(Positions, PushOutsideEveryModuleMakesNoEntry) {
  Pos_Set(POS_CODE, 0x10000);
  Jump(POS_CODE, 0x400010);
  EXPECT_EQ(Pos_Record(POS_CODE)->index, 0);
  EXPECT_EQ(Pos_Record(POS_CODE)->top, 0);
}

TEST_F(Positions, CurrentViewAndAutomaticJumps) {
  Pos_GotoAuto(0x400100);  // executable
  Pos_GotoAuto(0x401010);  // data
  EXPECT_EQ(Pos_Address(POS_CODE), 0x400100u);
  EXPECT_EQ(Pos_Address(POS_DATA), 0x401010u);
  // The automatic jump moves the view that fits the address but does not make it current: after
  // the data jump the code view still is.
  EXPECT_EQ(Pos_Address(POS_CURRENT), 0x400100u);
  Pos_SelectView(POS_DATA);
  EXPECT_EQ(Pos_CurrentView(), POS_DATA);
  EXPECT_EQ(Pos_Address(POS_CURRENT), 0x401010u);
  EXPECT_EQ(rebuilds.back(), 0x401010u);
}

TEST_F(Positions, GotoDialogJumpsOnlyToANonZeroAddress) {
  Pos_Set(POS_CODE, 0x400010);
  // The fake dialog gives these answers in turn; the empty one stands for a cancel.
  program.answers = {"main", "nothing", ""};
  Pos_GotoDialog(POS_CODE);
  EXPECT_EQ(Pos_Address(POS_CODE), 0x400100u);
  EXPECT_EQ(Pos_Record(POS_CODE)->index, 1) << "pushed before the jump";
  EXPECT_STREQ(CodeJump, "main");
  Pos_GotoDialog(POS_CODE);  // resolves to 0
  Pos_GotoDialog(POS_CODE);  // cancelled
  EXPECT_EQ(Pos_Address(POS_CODE), 0x400100u);
  EXPECT_EQ(program.asked, (std::vector<int>{POS_GOTO_TITLE, POS_GOTO_TITLE, POS_GOTO_TITLE}));
}

}  // namespace
