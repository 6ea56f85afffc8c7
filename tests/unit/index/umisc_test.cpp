#include "core/umisc.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

namespace {

int sign(int v) { return (v > 0) - (v < 0); }

TEST(NaturalCompare, Cases) {
  struct Case {
    const char* a;
    const char* b;
    int want;
  } cases[] = {
      {"file2", "file10", -1},
      {"File10", "file10", 0},  // letters without regard to case
      {"a1", "a01", -1},        // equal values: the shorter run first
      {"a1z", "a01a", -1},      // ... and that decides before the rest is read
      {"a001", "a01", 1},
      {"abc", "abcd", -1},  // remaining characters decide at the end
      {"", "", 0},
      {nullptr, "", 0},
      {"x99999999999999999999", "x100000000000000000000", -1},  // runs beyond 64 bits
      {"x18446744073709551617", "x18446744073709551616", 1},
      {"a_b", "aB", -1},  // '_' sorts before the folded 'b'
      {"v1.10", "v1.9", 1},
      {"0", "00", -1},
      {"10a", "9z", 1},
      {"\xE9", "z", 1},  // bytes above 127 are unsigned
  };
  for (const Case& c : cases) {
    EXPECT_EQ(sign(natural_compare(c.a, c.b)), c.want) << (c.a ? c.a : "(none)") << " / " << c.b;
    EXPECT_EQ(sign(natural_compare(c.b, c.a)), -c.want) << c.b << " / " << (c.a ? c.a : "(none)");
  }
}

int cmp_int(const void* key, int32_t index, void* user) {
  const std::vector<uint32_t>& v = *(const std::vector<uint32_t>*)user;
  return cmp3(*(const uint32_t*)key, v[(size_t)index]);
}

// Against the standard bounds, over sorted arrays with runs of equal elements and values on
// both sides of 2^31.
TEST(BinSearch, AgreesWithStandardBoundsIncludingFloor) {
  std::mt19937 rng(7);
  for (int round = 0; round < 300; round++) {
    std::vector<uint32_t> v(rng() % 40);
    for (auto& x : v) x = (rng() % 12) * 0x18000000u;
    std::sort(v.begin(), v.end());
    for (uint32_t k = 0; k < 13; k++) {
      uint32_t key = k * 0x18000000u + (rng() % 2) * 5;
      int32_t pos = -7;
      bool hit = bin_search((int32_t)v.size(), &key, cmp_int, &v, &pos);
      auto lo = std::lower_bound(v.begin(), v.end(), key);
      ASSERT_EQ(pos, lo - v.begin());
      ASSERT_EQ(hit, lo != v.end() && *lo == key);
      bool floor = bin_search_floor((int32_t)v.size(), &key, cmp_int, &v, &pos);
      auto up = std::upper_bound(v.begin(), v.end(), key);
      ASSERT_EQ(floor, up != v.begin());
      ASSERT_EQ(pos, (up - v.begin()) - 1);
    }
  }
}

TEST(StrCopy, BoundsAndTerminates) {
  char out[6];
  memset(out, 'x', sizeof out);
  EXPECT_EQ(str_copy(out, sizeof out, "abcdefgh"), 5u);
  EXPECT_STREQ(out, "abcde");
  EXPECT_EQ(str_copy(out, sizeof out, nullptr), 0u);
  EXPECT_STREQ(out, "");
  EXPECT_EQ(str_copy(out, 1, "abc"), 0u);
  EXPECT_EQ(out[0], 0);
}

}  // namespace
