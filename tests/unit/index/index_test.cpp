/*
 * Tests a sorted index that keeps 32-bit values in a list of parts and orders them through a
 * comparison callback. Fixture owns the map from value to key and passes its address as the
 * callback's user word, so a stored value must have an entry there and its key must not change
 * meanwhile. The first tests work out part sizes, query answers and dump text by hand. The last
 * one runs random operations beside a std::set and has expect_matches compare order and part
 * sizes.
 */
#include "core/index.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <random>
#include <set>
#include <vector>

#include "core/log.h"
#include "core/umisc.h"
#include "support.h"

namespace {

// The tests' keys: value -> key, looked up by the comparison through the user word.
using KeyMap = std::map<uint32_t, uint32_t>;

// at() throws for a value without an entry, so the map must cover whatever the index holds.
int by_key(const void* key, uintptr_t user, uint32_t value) {
  const KeyMap& keys = *(const KeyMap*)user;
  return cmp3(*(const uint32_t*)key, keys.at(value));
}

// Values ordered by (key, value), both unsigned: the order the index must keep.
using Ref = std::set<std::pair<uint32_t, uint32_t>>;

std::vector<uint32_t> contents(const INDEX& ix) {
  std::vector<uint32_t> all;
  for (int32_t k = 0; k < ix.partnum; k++)
    for (int32_t i = 0; i < ix.parts[k].count; i++) all.push_back(ix.parts[k].values[i]);
  return all;
}

std::vector<int32_t> part_sizes(const INDEX& ix) {
  std::vector<int32_t> sizes;
  for (int32_t k = 0; k < ix.partnum; k++) sizes.push_back(ix.parts[k].count);
  return sizes;
}

// Structure and order against the reference.
void expect_matches(const INDEX& ix, const Ref& ref) {
  // A failing ASSERT leaves only this helper; a caller that goes on afterwards has to ask
  // HasFatalFailure.
  ASSERT_EQ(ix.num, (int32_t)ref.size());
  ASSERT_EQ(ix.partnum == 0, ref.empty());
  for (int32_t k = 0; k < ix.partnum; k++) {
    ASSERT_GT(ix.parts[k].count, 0) << "part " << k;
    // A lone part has no neighbour to join and may be smaller; the minimum binds from two parts
    // on.
    if (ix.partnum >= 2) {
      ASSERT_GE(ix.parts[k].count, IDX_PART_MIN) << "part " << k;
    }
  }
  std::vector<uint32_t> want;
  for (auto& kv : ref) want.push_back(kv.second);
  ASSERT_EQ(contents(ix), want);
}

struct Fixture : PoolTest {
  void SetUp() override {
    PoolTest::SetUp();
    idx_init(&ix);
    idx_set_compare(&ix, by_key, (uintptr_t)&keys);
  }
  void TearDown() override {
    // The index must give back its memory before the base class compares the zone block count.
    idx_free(&ix);
    PoolTest::TearDown();
  }
  bool insert(uint32_t value, uint32_t key) {
    // Written first, so that by_key finds the value as soon as the index holds it. A new key for a
    // value still stored would upset the order under the index.
    keys[value] = key;
    return idx_insert(&ix, &key, value);
  }
  // The map entry outlives the removal, so a second remove of the same value still reaches
  // idx_remove. A value that was never inserted makes at() throw.
  bool remove(uint32_t value) { return idx_remove(&ix, &keys.at(value), value); }
  INDEX ix;
  KeyMap keys;
};

using Index = Fixture;

TEST_F(Index, SplitsAt151IntoThe76And75AndMergesTheSecondPartAt50) {
  for (uint32_t v = 0; v < 150; v++) insert(v, v * 10);
  EXPECT_EQ(part_sizes(ix), (std::vector<int32_t>{150}));
  insert(150, 1500);
  EXPECT_EQ(part_sizes(ix), (std::vector<int32_t>{76, 75}));
  EXPECT_EQ(ix.parts[1].values[0], 76u);
  // 75 -> 51 keeps two parts; the removal leaving 50 joins the second part to the first.
  for (uint32_t v = 150; v > 126; v--) remove(v);
  EXPECT_EQ(part_sizes(ix), (std::vector<int32_t>{76, 51}));
  // The second part is now down to 50, and 76 + 50 gives the single part of 126.
  remove(126);
  EXPECT_EQ(part_sizes(ix), (std::vector<int32_t>{126}));
  std::vector<uint32_t> want;
  for (uint32_t v = 0; v < 126; v++) want.push_back(v);
  EXPECT_EQ(contents(ix), want);
}

TEST_F(Index, ShrinkingFirstPartTakesInTheSecondAndAJoinedPartSplitsOnlyOnInsert) {
  for (uint32_t v = 0; v < 151; v++) insert(v, v);                // 76 + 75
  for (uint32_t v = 0; v < 100; v++) insert(1000 + v, 1000 + v);  // the second splits at 151
  // The second part grew from 75 to 151 and split into 76 + 75; the remaining 24 insertions bring
  // the last part to 99.
  ASSERT_EQ(part_sizes(ix), (std::vector<int32_t>{76, 76, 99}));
  for (uint32_t v = 0; v < 26; v++) remove(v);  // part 0 at 50: part 1 joins it
  EXPECT_EQ(part_sizes(ix), (std::vector<int32_t>{126, 99}));
  for (uint32_t v = 0; v < 49; v++) remove(1099 - v);  // last part at 50 joins part 0
  // 126 + 50 = 176 is more than an insertion would leave in one part, yet it stays whole until the
  // next insertion makes 177 and splits it into 89 + 88.
  EXPECT_EQ(part_sizes(ix), (std::vector<int32_t>{176}));
  insert(5000, 5000);
  EXPECT_EQ(part_sizes(ix), (std::vector<int32_t>{89, 88}));
  EXPECT_EQ(contents(ix).back(), 5000u);
}

TEST_F(Index, EmptyingTheOnlyPartFreesTheParts) {
  insert(7, 70);
  EXPECT_TRUE(remove(7));
  EXPECT_EQ(ix.partnum, 0);
  EXPECT_EQ(ix.parts, nullptr);
  EXPECT_FALSE(remove(7));
  // A query that finds nothing must leave its output alone; the 99 is checked at the end.
  uint32_t v = 99;
  uint32_t key = 70;
  EXPECT_FALSE(idx_find(&ix, &key, &v));
  EXPECT_FALSE(idx_find_floor(&ix, &key, &v));
  EXPECT_FALSE(idx_find_prev(&ix, &key, &v));
  EXPECT_FALSE(idx_find_next(&ix, &key, &v));
  EXPECT_EQ(idx_equal_range(&ix, &key), 0);
  EXPECT_FALSE(idx_next_match(&ix, &v));
  EXPECT_EQ(v, 99u);
}

// Addresses on both sides of 2 GB, the way the symbol database orders entries.
TEST_F(Index, AddressesAbove2GBKeepTheirOrderInKeysAndTieBreaks) {
  // A signed comparison would put the last two addresses first. Unsigned, 0x90000000 lies between
  // 0x80000010 and 0xF0000000, so its floor is value 2.
  const uint32_t addr[] = {0x00401000, 0x7FFFFFF0, 0x80000010, 0xF0000000};
  for (uint32_t i = 0; i < 4; i++) insert(i, addr[i]);
  struct Case {
    uint32_t key;
    bool found;
    uint32_t floor_value;
  } cases[] = {
      {0x00400000, false, 0}, {0x00401000, true, 0}, {0x7FFFFFFF, true, 1},
      {0x80000000, true, 1},  {0x90000000, true, 2}, {0xFFFFFFFF, true, 3},
  };
  for (const Case& c : cases) {
    uint32_t v = 99;
    EXPECT_EQ(idx_find_floor(&ix, &c.key, &v), c.found) << std::hex << c.key;
    if (c.found) {
      EXPECT_EQ(v, c.floor_value) << std::hex << c.key;
    }
  }
  // Equal keys stand in the order of the values, also when the values are 2^31 apart.
  idx_clear(&ix);
  insert(0x80000002, 5);
  // Value 1 gets a different key than before, which is possible only because idx_clear has emptied
  // the index.
  insert(1, 5);
  insert(0x7FFFFFFF, 5);
  EXPECT_EQ(contents(ix), (std::vector<uint32_t>{1, 0x7FFFFFFF, 0x80000002}));
  uint32_t key = 5, v;
  ASSERT_EQ(idx_equal_range(&ix, &key), 3);
  std::vector<uint32_t> got;
  while (idx_next_match(&ix, &v)) got.push_back(v);
  EXPECT_EQ(got, (std::vector<uint32_t>{1, 0x7FFFFFFF, 0x80000002}));
  // The walk begun by idx_equal_range keeps its place in the index itself and resets it when the
  // matches run out.
  EXPECT_EQ(ix.match, nullptr);
}

TEST_F(Index, InsertingAPresentValueAnswersTrueAndChangesNothing) {
  EXPECT_FALSE(insert(3, 30));
  EXPECT_FALSE(insert(4, 30));
  EXPECT_TRUE(insert(3, 30));
  EXPECT_EQ(ix.num, 2);
  EXPECT_EQ(contents(ix), (std::vector<uint32_t>{3, 4}));
}

TEST_F(Index, CompareMayOnlyBeSetOnAnEmptyIndex) {
  insert(1, 1);
  // Turns the fatal assertion into an exception that the test can catch and compare.
  CatchFatal catcher;
  try {
    idx_set_compare(&ix, by_key, 0);
    FAIL() << "no assertion";
  } catch (const FatalCaught& e) {
    EXPECT_STREQ(e.what(), "Assertion index 178: !dd->partnum");
  }
  idx_clear(&ix);
  idx_set_compare(&ix, by_key, (uintptr_t)&keys);  // allowed again, and the compare stays
  EXPECT_FALSE(insert(2, 2));
}

TEST_F(Index, DumpLayout) {
  insert(10, 1);
  insert(11, 2);
  auto lines = logged_lines([](void* p) { idx_dump((const INDEX*)p); }, &ix);
  char head[80];
  snprintf(head, sizeof head, " ====== Index dump 0x%X num=2 =====", (unsigned)(uintptr_t)&ix);
  EXPECT_EQ(lines,
            (std::vector<std::string>{"", head, "\tPart 0", "\t\t[0] = 10", "\t\t[1] = 11"}));
}

// The model test: random inserts (some of present values), removals (some of absent ones) and
// every query against a sorted reference, over a key space small enough for many equal keys,
// with keys and values on both sides of 2^31. The index grows past several splits and shrinks
// back to nothing through merges.
TEST_F(Index, RandomOperationsAgreeWithASortedReference) {
  for (uint32_t seed : {1u, 2u, 3u, 20240601u}) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 rng(seed);
    std::vector<uint32_t> key_space;
    for (int i = 0; i < 90; i++) key_space.push_back((uint32_t)rng());
    std::vector<uint32_t> value_space;
    // Even i stay small and odd i land above 2^31, for instance 3 becomes 0x80000015, so no value
    // occurs twice.
    for (uint32_t i = 0; i < 1200; i++) value_space.push_back(i % 2 ? 0x80000000u + i * 7 : i);
    Ref ref;
    int splits = 0, merges = 0, max_parts = 0;
    auto op = [&](bool growing) {
      uint32_t value = value_space[rng() % value_space.size()];
      int32_t parts = ix.partnum;
      if (rng() % 100 < (growing ? 70u : 25u)) {
        // A stored value is offered again with the key it has; a key is drawn only for an absent
        // one, because insert overwrites the map entry.
        auto known = keys.find(value);
        uint32_t key = known != keys.end() && ref.count({known->second, value})
                           ? known->second
                           : key_space[rng() % key_space.size()];
        bool present = ref.count({key, value}) > 0;
        ASSERT_EQ(insert(value, key), present);
        ref.insert({key, value});
      } else {
        if (!ref.empty() && rng() % 100 < 80) {  // mostly a present value, else any
          auto it = ref.begin();
          std::advance(it, rng() % ref.size());
          value = it->second;
        }
        auto known = keys.find(value);
        bool present = known != keys.end() && ref.count({known->second, value});
        // An absent value was either removed earlier, and keeps its old key in the map, or never
        // inserted, and gets 0. The direct idx_remove call avoids the at() in remove(), which
        // would throw for the latter.
        uint32_t key = known != keys.end() ? known->second : 0;
        ASSERT_EQ(idx_remove(&ix, &key, value), present);
        if (present) ref.erase({key, value});
      }
      if (ix.partnum > parts) splits++;
      // Going to zero parts means the last one was freed, not merged.
      if (ix.partnum < parts && ix.partnum > 0) merges++;
      max_parts = std::max(max_parts, (int)ix.partnum);
    };
    std::vector<std::pair<uint32_t, uint32_t>> flat;
    auto queries = [&] {
      flat.assign(ref.begin(), ref.end());
      for (int q = 0; q < 4; q++) {
        uint32_t key = rng() % 3 ? key_space[rng() % key_space.size()] : (uint32_t)rng();
        // (key, 0) and (key, UINT32_MAX) enclose the run of equal keys: l is its first position, h
        // the one after its last, and l == h when the key is absent.
        auto lo = std::lower_bound(flat.begin(), flat.end(), std::make_pair(key, 0u));
        auto hi = std::upper_bound(flat.begin(), flat.end(), std::make_pair(key, UINT32_MAX));
        size_t l = (size_t)(lo - flat.begin()), h = (size_t)(hi - flat.begin());
        uint32_t v = 0;
        bool found = idx_find(&ix, &key, &v);
        ASSERT_EQ(found, l < h) << std::hex << key;
        // Prev, next and floor hinge on the position the search reached: the hit if any.
        size_t at = l;
        if (found) {
          ASSERT_EQ(keys.at(v), key);
          // Among equal keys the search may hit any one, so the returned value is located between
          // l and h.
          at = (size_t)(std::find(flat.begin() + l, flat.begin() + h, std::make_pair(key, v)) -
                        flat.begin());
          ASSERT_LT(at, h);
        }
        uint32_t w = 0;
        bool floor = idx_find_floor(&ix, &key, &w);
        ASSERT_EQ(floor, found || l > 0);
        if (floor) {
          // Without a hit, the entry just before l has the largest smaller key.
          ASSERT_EQ(w, found ? v : flat[l - 1].second);
        }
        bool prev = idx_find_prev(&ix, &key, &w);
        ASSERT_EQ(prev, at > 0);
        if (prev) {
          ASSERT_EQ(w, flat[at - 1].second);
        }
        // Without a hit, l is already the first larger key. If a run fills positions 5 to 7 and
        // the hit is 6, prev is 5 and next is 7, both with the same key.
        size_t after = found ? at + 1 : at;
        bool next = idx_find_next(&ix, &key, &w);
        ASSERT_EQ(next, after < flat.size());
        if (next) {
          ASSERT_EQ(w, flat[after].second);
        }
        ASSERT_EQ(idx_equal_range(&ix, &key), (int32_t)(h - l));
        for (size_t i = l; i < h; i++) {
          ASSERT_TRUE(idx_next_match(&ix, &w));
          ASSERT_EQ(w, flat[i].second);
        }
        ASSERT_FALSE(idx_next_match(&ix, &w));
        // pos can equal the size, which tries one past the end; the + 1 also avoids a division by
        // zero when the index is empty.
        size_t pos = rng() % (flat.size() + 1);
        ASSERT_EQ(idx_at(&ix, (int32_t)pos, &w), pos < flat.size());
        if (pos < flat.size()) {
          ASSERT_EQ(w, flat[pos].second);
        }
      }
    };
    for (int i = 0; i < 6000; i++) {
      op(true);
      // A failed ASSERT inside the lambda returns only from the lambda, so the loop has to stop
      // itself.
      if (HasFatalFailure()) return;
      if (i % 25 == 0) {
        expect_matches(ix, ref);
        queries();
        if (HasFatalFailure()) return;
      }
    }
    // About a quarter of these steps still insert, so the size wavers on its way down. 0 is a
    // multiple of 17, so the empty index is queried too.
    while (!ref.empty()) {
      op(false);
      if (HasFatalFailure()) return;
      if (ref.size() % 17 == 0) {
        expect_matches(ix, ref);
        queries();
        if (HasFatalFailure()) return;
      }
    }
    expect_matches(ix, ref);
    // These check the run itself: without enough parts, splits and merges the comparisons above
    // would prove little.
    EXPECT_GE(max_parts, 5);
    EXPECT_GT(splits, 0);
    EXPECT_GT(merges, 0);
    // The next seed reuses the index without setting the comparison again, so idx_free has to keep
    // it.
    idx_free(&ix);
    keys.clear();
  }
}

}  // namespace
