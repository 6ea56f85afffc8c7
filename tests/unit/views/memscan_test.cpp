// The memory scan over random region maps: in both directions, for needs of 1 to 16 and starts
// near region bases, the positions offered with enough bytes are exactly those whose bytes lie
// in one readable region on the scan's side of the start, in scan order, with the program's
// bytes behind the pointer; the sequence does not depend on the window's size. A scan that
// finds nothing or is cancelled leaves the views as they were.
#include "views/memscan.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <set>
#include <utility>
#include <vector>

#include "core/notify.h"
#include "views/pos.h"
#include "views/viewfake.h"

namespace {

using Offer = std::pair<uint32_t, uint32_t>;  // position, min(available, need)

FakeProgram RandomProgram(std::mt19937& rng) {
  FakeProgram p;
  uint32_t at = 0x10000;
  int n = 2 + rng() % 5;
  for (int i = 0; i < n; i++) {
    at += (rng() % 3 == 0) ? 0x100 * (1 + rng() % 4) : 0;  // sometimes a gap (a free region)
    FakeRegion r;
    r.base = at;
    r.size = 0x80 * (1 + rng() % 40);
    r.readable = rng() % 3 != 0;
    r.bytes.resize(r.size);
    for (auto& b : r.bytes) b = (uint8_t)rng();
    p.regions.push_back(r);
    at += r.size;
  }
  return p;
}

std::vector<Offer> Scan(FakeProgram& p, uint32_t start, int dir, uint32_t need, uint32_t window) {
  std::vector<Offer> offers;
  MemScan* s = MemScan_Open("test", start, window);
  while (MemScan_Step(s, dir, need)) {
    uint32_t got = s->available < need ? s->available : need;
    offers.push_back({s->position, got});
    if (got) {  // the pointer shows the program's bytes
      for (const FakeRegion& r : p.regions) {
        if (s->position >= r.base && s->position + got <= r.base + r.size) {
          EXPECT_EQ(0, memcmp(s->pointer, &r.bytes[s->position - r.base], got));
        }
      }
    }
    if (offers.size() > 200000) break;  // a runaway scan
  }
  MemScan_Close(s);
  return offers;
}

// Positions whose need bytes lie in one readable region, beyond the start in the direction.
std::set<uint32_t> Oracle(const FakeProgram& p, uint32_t start, int dir, uint32_t need) {
  std::set<uint32_t> want;
  for (const FakeRegion& r : p.regions) {
    if (!r.readable || r.size < need) continue;
    for (uint32_t a = r.base; a + need <= r.base + r.size; a++)
      if (dir > 0 ? a > start : a < start) want.insert(a);
  }
  return want;
}

TEST(MemScan, OffersExactlyTheReadablePositionsInOrderWhateverTheWindow) {
  std::mt19937 rng(20261221);
  for (int round = 0; round < 120; round++) {
    FakeProgram p = RandomProgram(rng);
    FakeInstall(&p);
    const FakeRegion& r = p.regions[rng() % p.regions.size()];
    uint32_t start = r.base + (rng() % 3 == 0 ? 0 : rng() % 24) - (rng() % 4 == 0 ? 3 : 0);
    uint32_t need = 1 + rng() % 16;
    int dir = rng() % 2 ? 1 : -1;
    SCOPED_TRACE(testing::Message() << "round " << round << " start 0x" << std::hex << start
                                    << " need " << std::dec << need << " dir " << dir);
    std::vector<Offer> big = Scan(p, start, dir, need, 0);
    EXPECT_EQ(Scan(p, start, dir, need, 2048), big);
    EXPECT_EQ(Scan(p, start, dir, need, 17), big);
    std::set<uint32_t> offered;
    uint32_t last = start;
    for (auto [position, got] : big) {
      EXPECT_TRUE(dir > 0 ? position >= last : position <= last) << "scan order";
      last = position;
      if (got == need) offered.insert(position);
    }
    EXPECT_EQ(offered, Oracle(p, start, dir, need));
    FakeUninstall();
  }
}

TEST(MemScan, TheStartIsNotOfferedAndDirectionZeroStays) {
  FakeProgram p;
  p.regions = {{0x1000, 0x100, true, false, std::vector<uint8_t>(0x100, 7)}};
  FakeInstall(&p);
  MemScan* s = MemScan_Open("test", 0x1010);
  ASSERT_TRUE(MemScan_Step(s, 0, 4));
  EXPECT_EQ(s->position, 0x1010u);
  EXPECT_EQ(s->available, 0u) << "nothing read at opening";
  ASSERT_TRUE(MemScan_Step(s, 1, 4));
  EXPECT_EQ(s->position, 0x1011u);
  EXPECT_EQ(s->available, 0x100u - 0x11);
  MemScan_Close(s);
  FakeUninstall();
}

TEST(MemScan, AFailedOrCancelledSearchChangesNothing) {
  notify_init();
  FakeProgram p;
  p.regions = {{0x1000, 0x200, true, true, std::vector<uint8_t>(0x200, 0x90)}};
  p.modules = {{"app.exe", 0x1000, 0x1200, {}}};
  FakeInstall(&p);
  Pos_Init();
  Pos_Set(POS_DATA, 0x1010);
  const uint8_t absent[] = {1, 2, 3};
  uint32_t found = 0xDEAD;
  EXPECT_FALSE(MemScan_FindBytes("Search: 01 02 03", 0x1010, 1, absent, 3, &found));
  EXPECT_FALSE(MemScan_FindBytes("Search: 01 02 03", 0x1010, -1, absent, 3, &found));
  EXPECT_EQ(found, 0xDEADu);
  static int pumps;
  pumps = 0;
  const MemScanUi cancel = {nullptr, nullptr, [](MemScan* s) { s->cancelled = ++pumps >= 1; },
                            nullptr};
  MemScan_SetUi(&cancel);
  const uint8_t present[] = {0x90, 0x90};
  EXPECT_FALSE(MemScan_FindBytes("Search: 90 90", 0x1010, 1, present, 2, &found))
      << "cancelled at the first refill";
  MemScan_SetUi(nullptr);
  EXPECT_TRUE(MemScan_FindBytes("Search: 90 90", 0x1010, 1, present, 2, &found));
  EXPECT_EQ(found, 0x1011u);
  EXPECT_EQ(Pos_Address(POS_DATA), 0x1010u) << "the scan itself moves no view";
  Pos_Done();
  FakeUninstall();
  notify_done();
}

}  // namespace
