// The region list over a made-up address space, the visited ring with a clock of its own.
#include <gtest/gtest.h>

#include <vector>

#include "engine/regions.h"

namespace {

std::vector<MemoryRegion> space;  // what the query reports, ascending
int queries = 0;                  // how often it was asked

bool Query(uint32_t address, MemoryRegion* out) {
  queries++;
  // The first region reaching past the address (a region of size 0 at it counts).
  for (const MemoryRegion& r : space)
    if ((uint64_t)r.BaseAddress + r.RegionSize > address || r.BaseAddress == address) {
      *out = r;
      return true;
    }
  return false;
}

uint32_t now = 1;
uint32_t Clock() { return now; }

class Regions : public ::testing::Test {
 protected:
  void SetUp() override {
    RegionsInit();
    SetRegionQuery(Query);
    SetVisitClock(Clock);
    queries = 0;
  }
  void TearDown() override {
    SetRegionQuery(nullptr);
    SetVisitClock(nullptr);
    RegionsDone();
  }
};

TEST_F(Regions, WalkStopsAtTheTopOfTheAddressSpace) {
  // The last region ends exactly at 4 GB: its end wraps to 0 and must not restart the walk.
  space = {{0, 0, 0, 0x10000, 0x10000, 1, 0},
           {0x10000, 0x10000, 4, 0x1000, 0x1000, 0x20, 0x1000000},
           {0x11000, 0, 0, 0xFFFEF000, 0x10000, 1, 0}};
  RefreshRegions();
  EXPECT_EQ(RegionCount(), 3);
  EXPECT_EQ(queries, 3);
  // A region of size 0 would repeat the same address forever.
  space = {{0, 0, 0, 0x10000, 0x10000, 1, 0}, {0x10000, 0x10000, 4, 0, 0x1000, 4, 0x20000}};
  RefreshRegions();
  EXPECT_EQ(RegionCount(), 2);
}

TEST_F(Regions, InvalidatedListIsWalkedOnlyWhenAsked) {
  space = {{0x10000, 0x10000, 4, 0x1000, 0x1000, 0x20, 0x1000000}};
  RefreshRegions();
  queries = 0;
  for (int i = 0; i < 100; i++) InvalidateRegions();  // a burst of DLL events
  EXPECT_EQ(queries, 0);
  space.push_back({0x11000, 0x11000, 4, 0x1000, 0x1000, 4, 0x20000});
  EXPECT_EQ(NextRegionStart(0x10000), 0x11000u) << "the first query sees the new state";
  EXPECT_EQ(queries, 3);
  EXPECT_EQ(RegionCount(), 2);
  EXPECT_EQ(queries, 3) << "and walks once";
  InvalidateRegions();
  ClearRegions();
  EXPECT_EQ(RegionCount(), 0) << "cleared stays empty";
}

TEST_F(Regions, QueriesAndDescription) {
  space = {{0x10000, 0x10000, 4, 0x1000, 0x1000, 0x20, 0x1000000},
           {0x11000, 0x10000, 4, 0x2000, 0x1000, 0x104, 0x20000},
           {0x13000, 0, 0, 0x1000, 0x10000, 0x1, 0}};
  RefreshRegions();
  ASSERT_EQ(RegionCount(), 3);
  char text[REGION_TEXT_SIZE];
  EXPECT_FALSE(RegionDescription(0xFFFF, text));  // below the first region
  EXPECT_STREQ(text, "");
  EXPECT_TRUE(RegionDescription(0x10800, text));
  EXPECT_STREQ(text, "IMAGE\t00010000 00010000 [1000] COMMIT {EXECUTE_READ}");
  EXPECT_TRUE(RegionDescription(0x12FFF, text));
  EXPECT_STREQ(text, "PRIVATE\t00010000 00011000 [2000] COMMIT {READWRITE | GUARD}");
  EXPECT_TRUE(RegionDescription(0x13000, text));
  EXPECT_STREQ(text, "\t00000000 00013000 [1000] FREE {NOACCESS}");

  struct Case {
    uint32_t address, start, next, previous, back, forward;
    bool executable;
  } cases[] = {
      {0x0FFFF, 0, 0x10000, 0, 0x0FFFF, 0x10000, false},
      {0x10000, 0x10000, 0x11000, 0, 0x10000, 0x11000, true},
      {0x10FFF, 0x10000, 0x11000, 0x10000, 0x10FFF, 0x11000, true},
      {0x11000, 0x11000, 0x13000, 0x10000, 0x10000, 0x13000, false},
      {0x20000, 0x13000, 0, 0x13000, 0x11000, 0x20000, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.address);
    EXPECT_EQ(RegionStart(c.address), c.start);
    EXPECT_EQ(NextRegionStart(c.address), c.next);
    EXPECT_EQ(PreviousRegionStart(c.address), c.previous);
    EXPECT_EQ(StepRegionBack(c.address), c.back);
    EXPECT_EQ(StepRegionForward(c.address), c.forward);
    EXPECT_EQ(RegionIsExecutable(c.address), c.executable);
  }
  // Anchors: the next region start cuts a run of bytes short, the previous one a backward run.
  EXPECT_EQ(DistanceToNextAnchor(0x10FF0, 0x40), 0x10u);
  EXPECT_EQ(DistanceToNextAnchor(0xFFFFFFF0, 0x40), 0xFu);  // limited at the top
  EXPECT_EQ(DistanceToBoundary(0x11010, -0x40), -0x10);
  EXPECT_EQ(DistanceToBoundary(0x20, -0x40), -0x20);  // limited at 0
  ClearRegions();
  EXPECT_FALSE(RegionDescription(0x10800, text));
}

TEST_F(Regions, VisitedRingReplacesTheOldestSlotAndRefreshesRevisits) {
  for (uint32_t i = 0; i < VISITED_SLOTS; i++) {
    now = 100 + i;
    VisitCode(0x1000 + i * 16);
  }
  EXPECT_EQ(NextVisited(0x1000), 0x1010u);
  EXPECT_EQ(NextVisited(0x0FFF), 0x1000u);
  now = 1000;
  VisitCode(0x1000);  // a revisit only refreshes its tick: nothing is replaced
  EXPECT_EQ(NextVisited(0x0FFF), 0x1000u);
  now = 1001;
  VisitCode(0x9000);  // slot 1 (tick 101) is older than slot 0 now: it goes
  EXPECT_EQ(NextVisited(0x1000), 0x1020u);
  EXPECT_EQ(NextVisited(0x8FFF), 0x9000u);
  EXPECT_EQ(NextVisited(0x9000), 0u);
  // The anchor stops at a visited address.
  EXPECT_EQ(DistanceToNextAnchor(0x1000, 0x100), 0x20u);
}

}  // namespace
