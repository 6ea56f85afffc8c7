/*
 * Checks the growing slot table and the byte buffer, both by their results and by their
 * bookkeeping fields. Table slots are named by index, because growth can move the storage, and a
 * free list decides which index comes next. The table tests fix that order with worked cases and
 * then compare 20000 random steps with a simple model. The buffer tests follow the move from
 * inline storage to a zone block, using the zone's block count to see it happen and end.
 */
#include "core/tab.h"

#include <gtest/gtest.h>

#include <deque>
#include <random>
#include <set>
#include <vector>

#include "core/zone.h"
#include "test_support.h"

namespace {

struct Rec {
  int32_t a, b;
};

// Takes n slots and returns their indices in the order the table gave them out.
std::vector<int32_t> take(TABLE* t, int n) {
  std::vector<int32_t> got;
  for (int i = 0; i < n; i++) {
    int32_t idx;
    tab_new(t, &idx, nullptr);
    got.push_back(idx);
  }
  return got;
}

// A full table of len slots grows to len + (len * 30 + 50) / 100 + 20 in integer arithmetic: 0 to
// 20, then 20 + 6 + 20 = 46, 46 + 14 + 20 = 80, 80 + 24 + 20 = 124. The new slots are handed out
// from the highest index down.
TEST(Table, FreshSlotsComeFromTheTopAndGrowBy30PercentPlus20) {
  TABLE t;
  tab_init_for<Rec>(&t);
  void* base = nullptr;
  int32_t idx;
  tab_new(&t, &idx, &base);
  EXPECT_EQ(idx, 19);
  EXPECT_EQ(t.len, 20);
  EXPECT_EQ(t.emptynum, 19);
  EXPECT_EQ(base, t.base);
  std::vector<int32_t> rest = take(&t, 19);
  EXPECT_EQ(rest.front(), 18);
  EXPECT_EQ(rest.back(), 0);
  tab_new(&t, &idx, &base);
  EXPECT_EQ(idx, 45);
  EXPECT_EQ(t.len, 46);
  take(&t, 25);  // 44 .. 20
  tab_new(&t, &idx, nullptr);
  EXPECT_EQ(t.len, 80);
  take(&t, 33);
  tab_new(&t, &idx, nullptr);
  EXPECT_EQ(t.len, 124);
  // Slots taken: 1 + 19 + 1 + 25 + 1 + 33 + 1 = 81.
  EXPECT_EQ(tab_count(&t), 81);
  tab_free(&t);
}

TEST(Table, ReleasedSlotsAreReusedInReleaseOrder) {
  TABLE t;
  tab_init(&t, 8);
  take(&t, 20);  // full
  tab_release(&t, 5, nullptr);
  tab_release(&t, 7, nullptr);
  tab_release(&t, -1, nullptr);  // ignored
  EXPECT_EQ(take(&t, 2), (std::vector<int32_t>{5, 7}));
  // With fresh slots on the list, released ones wait behind them.
  int32_t idx;
  tab_new(&t, &idx, nullptr);  // grows: 45
  tab_release(&t, 3, nullptr);
  // 25 fresh slots remain, 44 down to 20, so the 26th taken is the released slot 3.
  std::vector<int32_t> next = take(&t, 26);
  EXPECT_EQ(next.front(), 44);
  EXPECT_EQ(next[24], 20);
  EXPECT_EQ(next[25], 3);
  tab_free(&t);
}

TEST(Table, IterationRunsDownwardsAndAllowsRelease) {
  TABLE t;
  tab_init(&t, 4);
  take(&t, 20);
  for (int i = 0; i < 20; i++)
    if (i != 2 && i != 5 && i != 9) tab_release(&t, i, nullptr);
  std::vector<int32_t> seen;
  // -1 starts the walk, and tab_next leaves -1 behind when it ends, so the same variable could
  // start another.
  int32_t i = -1;
  while (tab_next(&t, &i)) {
    seen.push_back(i);
    tab_release(&t, i, nullptr);
  }
  EXPECT_EQ(seen, (std::vector<int32_t>{9, 5, 2}));
  EXPECT_EQ(i, -1);
  EXPECT_EQ(tab_count(&t), 0);
  tab_free(&t);
}

TEST(Table, AllocMakesUsedSlotsOnceOnly) {
  TABLE t;
  tab_init(&t, 16);
  tab_alloc(&t, 13);
  EXPECT_EQ(tab_count(&t), 13);
  CatchFatal catcher;
  try {
    // The table already has slots, so the bulk call stops at its assertion; the thrown exception
    // brings control back here.
    tab_alloc(&t, 1);
    FAIL();
  } catch (const FatalCaught& e) {
    EXPECT_STREQ(e.what(), "Assertion tab 28: !dd->len && !dd->emptynum");
  }
  tab_free(&t);
}

TEST(Table, DoubleReleaseIsCaught) {
  TABLE t;
  tab_init(&t, 4);
  take(&t, 3);
  // Slots 19, 18 and 17 are in use; the first release of 19 is valid and the second must be fatal.
  tab_release(&t, 19, nullptr);
  CatchFatal catcher;
  EXPECT_THROW(tab_release(&t, 19, nullptr), FatalCaught);
  // The free list is intact: the slot comes back once.
  int32_t a, b;
  tab_new(&t, &a, nullptr);
  tab_new(&t, &b, nullptr);
  EXPECT_NE(a, b);
  tab_free(&t);
}

// A model of the table: fresh slots from the top of each growth, then released ones in order.
TEST(Table, RandomisedAgainstModel) {
  // The fixed seed makes each run take the same steps, so a reported step number can be reached
  // again.
  std::mt19937 rng(20261220);
  TABLE t;
  tab_init_for<Rec>(&t);
  void* base = nullptr;
  std::set<int32_t> used;
  std::deque<int32_t> free_list;  // model of the free list, front first
  int32_t len = 0;
  for (int step = 0; step < 20000; step++) {
    // Releases come a little less often than allocations, so the table keeps growing while its
    // free list is reused.
    bool release = !used.empty() && rng() % 100 < 45;
    if (release) {
      auto it = used.begin();
      std::advance(it, rng() % used.size());
      int32_t r = *it;
      used.erase(it);
      tab_release(&t, r, &base);
      free_list.push_back(r);
    } else {
      if (free_list.empty()) {
        // The table's growth rule again, with the product taken in 64 bits. It applies only when
        // the list is empty, so fresh slots always stand ahead of later releases.
        int32_t grown = len + (int32_t)(((int64_t)len * 30 + 50) / 100) + 20;
        for (int32_t i = grown - 1; i >= len; i--) free_list.push_back(i);
        len = grown;
      }
      int32_t want = free_list.front();
      free_list.pop_front();
      int32_t idx;
      tab_new(&t, &idx, &base);
      ASSERT_EQ(idx, want) << "step " << step;
      ((Rec*)base)[idx] = {idx, step};
      used.insert(idx);
    }
    ASSERT_EQ(t.len, len);
    ASSERT_EQ(tab_count(&t), (int32_t)used.size());
    // The caller's base pointer must follow the storage whenever growth moves it.
    ASSERT_EQ(base, t.base);
  }
  // Each record holds its own index, so a record lost or misplaced by growth shows here.
  for (int32_t u : used) EXPECT_EQ(((Rec*)t.base)[u].a, u);
  std::vector<int32_t> walk;
  int32_t i = -1;
  while (tab_next(&t, &i)) walk.push_back(i);
  EXPECT_EQ(walk, std::vector<int32_t>(used.rbegin(), used.rend()));
  tab_free(&t);
}

TEST(Buffer, InlineUpTo80ThenHeap) {
  BUFFER b;
  buf_init(&b);
  std::vector<uint8_t> bytes(81, 'x');
  EXPECT_EQ(buf_append(&b, bytes.data(), 80), 0u);
  EXPECT_EQ(b.capacity, 80);
  EXPECT_EQ(b.data, b.inline_storage);
  ZoneTotals before = zone_totals();
  EXPECT_EQ(buf_append_byte(&b, 'y'), 80u);
  EXPECT_NE(b.data, b.inline_storage);
  // The first move to the heap takes exactly 81 bytes; slack comes only with the next growth,
  // where 40 % of 82 rounds to 33.
  EXPECT_EQ(b.capacity, 81);
  EXPECT_EQ(zone_totals().blocks, before.blocks + 1);
  EXPECT_EQ(b.data[79], 'x');
  EXPECT_EQ(b.data[80], 'y');
  // Heap growth keeps 40 % slack.
  buf_append_byte(&b, 'z');
  EXPECT_EQ(b.capacity, 82 + 33);
  buf_free(&b);
  EXPECT_EQ(zone_totals().blocks, before.blocks);
}

TEST(Buffer, StringsAreAddressedByOffset) {
  BUFFER b;
  buf_init(&b);
  EXPECT_EQ(buf_append_string(&b, ""), 0u);
  EXPECT_EQ(buf_length(&b), 1u);
  EXPECT_EQ(buf_append_string(&b, "main"), 1u);
  // Terminators count: "" fills offset 0, "main" fills 1 to 5, so "WinMain" starts at 6.
  EXPECT_EQ(buf_append_string(&b, "WinMain"), 6u);
  EXPECT_STREQ((char*)buf_data(&b) + 6, "WinMain");
  buf_set_length(&b, 6);
  EXPECT_EQ(buf_length(&b), 6u);
  buf_free(&b);
  // While inline, data points into the object itself, so a bytewise copy would point into the old
  // one.
  static_assert(!std::is_copy_constructible_v<BUFFER> && !std::is_move_constructible_v<BUFFER>);
}

}  // namespace
