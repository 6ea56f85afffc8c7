/*
 * Checks a sorted name dictionary and the reference-counted text pool its names come from. A
 * dictionary entry holds one pool reference, so the Dict tests look at pool_refs as well as at the
 * entries. Both suites run on the PoolTest fixture, whose TearDown expects an empty pool and the
 * starting zone block count; a forgotten dict_free or pool_release fails there. PoolLifetime
 * stands outside the fixture because it ends with texts still held.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/index.h"
#include "core/zone.h"
#include "support.h"

namespace {

// Steps up from position 0 until dict_at answers null past the last entry, so the names come out
// in the dictionary's own sort order.
std::vector<std::string> names_of(const DICT& d) {
  std::vector<std::string> out;
  for (int32_t i = 0; const char* n = dict_at(&d, i, nullptr, nullptr); i++) out.push_back(n);
  return out;
}

using Dict = PoolTest;
using Pool = PoolTest;

TEST_F(Dict, OrderAndLookupWithAndWithoutCase) {
  struct Case {
    bool ignore_case;
    std::vector<std::string> order;  // the names below, as the dictionary sorts them
    bool finds_main_as_MAIN;
  } cases[] = {
      {false, {"B", "Main", "_x", "a", "\xE9t\xE9"}, false},
      // Folding down to lower case puts the underscore before every letter.
      {true, {"_x", "a", "B", "Main", "\xE9t\xE9"}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.ignore_case ? "ignore case" : "exact");
    DICT d;
    dict_init(&d);
    if (c.ignore_case) dict_ignore_case(&d);
    for (const char* n : {"Main", "a", "\xE9t\xE9", "_x", "B"})
      EXPECT_FALSE(dict_add(&d, n, (uint32_t)strlen(n), 7));
    EXPECT_EQ(names_of(d), c.order);
    uint32_t value = 0, extra = 0;
    EXPECT_EQ(dict_find(&d, "MAIN", &value, &extra), c.finds_main_as_MAIN);
    // The value stored with each name is its length, so a hit on Main gives 4.
    if (c.finds_main_as_MAIN) {
      EXPECT_EQ(value, 4u);
    }
    EXPECT_TRUE(dict_find(&d, "Main", nullptr, nullptr));
    // The terminators count too: 5 for Main, 2 for a, 4 for the accented name, 3 for _x and 2 for
    // B.
    EXPECT_EQ(d.namebytes, 5u + 2 + 4 + 3 + 2);
    dict_free(&d);
    EXPECT_EQ(dict_count(&d), 0);
  }
}

TEST_F(Dict, AddReplacesRemoveClosesTheGapAndEmptyNamesNeverCount) {
  DICT d;
  dict_init(&d);
  EXPECT_FALSE(dict_add(&d, "beta", 2, 20));
  EXPECT_FALSE(dict_add(&d, "alpha", 1, 10));
  EXPECT_FALSE(dict_add(&d, "gamma", 3, 30));
  // True means the name was already there: value and extra are overwritten and the count stays at
  // 3.
  EXPECT_TRUE(dict_add(&d, "beta", 5, 50));
  EXPECT_EQ(dict_count(&d), 3);
  uint32_t value, extra;
  ASSERT_EQ(std::string(dict_at(&d, 1, &value, &extra)), "beta");
  EXPECT_EQ(value, 5u);
  EXPECT_EQ(extra, 50u);
  EXPECT_EQ(dict_at(&d, 3, &value, &extra), nullptr);
  EXPECT_EQ(dict_at(&d, -1, &value, &extra), nullptr);

  EXPECT_FALSE(dict_add(&d, "", 9, 9));
  EXPECT_FALSE(dict_add(&d, nullptr, 9, 9));
  EXPECT_FALSE(dict_find(&d, "", &value, nullptr));
  EXPECT_FALSE(dict_find(&d, nullptr, &value, nullptr));
  EXPECT_EQ(dict_count(&d), 3);

  EXPECT_TRUE(dict_remove(&d, "alpha"));
  EXPECT_FALSE(dict_remove(&d, "alpha"));
  EXPECT_EQ(names_of(d), (std::vector<std::string>{"beta", "gamma"}));
  // beta and gamma with their terminators; the 6 bytes of alpha have been taken off.
  EXPECT_EQ(d.namebytes, 5u + 6);
  EXPECT_EQ(pool_refs("alpha"), 0);
  dict_free(&d);
}

TEST_F(Dict, RemoveValueDropsEveryHolderAndKeepsTheOrder) {
  DICT d;
  dict_init(&d);
  const char* names[] = {"e", "d", "c", "b", "a"};
  for (int i = 0; i < 5; i++) dict_add(&d, names[i], i % 2, 0);  // e,c,a -> 0; d,b -> 1
  // The answer is the number of entries left, not the number dropped: three of the five hold 0, so
  // 2 remain. An absent value such as 7 also answers 2.
  EXPECT_EQ(dict_remove_value(&d, 0), 2);
  EXPECT_EQ(names_of(d), (std::vector<std::string>{"b", "d"}));
  EXPECT_EQ(dict_remove_value(&d, 7), 2);
  EXPECT_EQ(dict_remove_value(&d, 1), 0);
  EXPECT_EQ(d.entries, nullptr);
  dict_free(&d);
}

TEST_F(Dict, NamesAreSharedThroughThePool) {
  DICT a, b;
  dict_init(&a);
  dict_init(&b);
  dict_ignore_case(&b);
  dict_add(&a, "shared", 1, 0);
  dict_add(&b, "shared", 2, 0);
  // This compares the pointers, not the characters: both dictionaries hand out the one pooled copy
  // although they sort by different rules.
  EXPECT_EQ(dict_at(&a, 0, nullptr, nullptr), dict_at(&b, 0, nullptr, nullptr));
  EXPECT_EQ(pool_refs("shared"), 2);
  dict_free(&a);
  EXPECT_EQ(pool_refs("shared"), 1);
  dict_free(&b);
}

TEST_F(Dict, DumpLayout) {
  DICT d;
  dict_init(&d);
  dict_add(&d, "two", 2, 0xFFFFFFFF);
  dict_add(&d, "one", 1, 5);
  auto lines = logged_lines([](void* p) { dict_dump((const DICT*)p); }, &d);
  char head[40];
  // The dump shows the address as 32 bits, so the pointer is cut the same way here. Entries read
  // {name} [position]=value (extra), with extra signed: 0xFFFFFFFF appears as -1.
  snprintf(head, sizeof head, "\tHASH 0x%X", (unsigned)(uintptr_t)&d);
  EXPECT_EQ(lines, (std::vector<std::string>{head, "\t{", "\t\t{one} [0]=1 (5)",
                                             "\t\t{two} [1]=2 (-1)", "\t}"}));
  dict_free(&d);
}

TEST_F(Pool, InternSharesOneCopyUntilTheLastRelease) {
  char text[] = "WndProc";
  const char* p = pool_intern(text);
  const char* q = pool_intern("WndProc");
  EXPECT_EQ(p, q);
  // The pool stores its own copy, so a caller's buffer need not outlive the call.
  EXPECT_NE(p, (const char*)text);
  EXPECT_EQ(pool_refs("WndProc"), 2);
  pool_release(p);
  EXPECT_EQ(pool_count(), 1);
  pool_release(q);
  EXPECT_EQ(pool_count(), 0);
  EXPECT_EQ(pool_intern(nullptr), nullptr);
  pool_release(nullptr);
}

// An equal text at another address is not the pooled copy: releasing it must not take away
// a holder's reference (which would free the name under that holder).
TEST_F(Pool, ReleasingAnEqualTextThatIsNotThePooledCopyChangesNothing) {
  const char* held = pool_intern("CreateWindowExA");
  char* own = zone_strdup("CreateWindowExA");
  pool_release(own);
  pool_release("CreateWindowExA");
  pool_release("never pooled");
  EXPECT_EQ(pool_refs("CreateWindowExA"), 1);
  EXPECT_STREQ(held, "CreateWindowExA");
  zone_free(own);
  pool_release(held);
}

TEST_F(Pool, ManyTextsKeepTheirOwnCounts) {
  std::vector<const char*> held;
  for (int i = 0; i < 500; i++) held.push_back(pool_intern(("name" + std::to_string(i)).c_str()));
  // A second reference for the even numbers adds no text: 750 pointers are held for 500 texts, and
  // the last loop gives back each reference once.
  for (int i = 0; i < 500; i += 2)
    held.push_back(pool_intern(("name" + std::to_string(i)).c_str()));
  EXPECT_EQ(pool_count(), 500);
  EXPECT_EQ(pool_refs("name10"), 2);
  EXPECT_EQ(pool_refs("name11"), 1);
  for (const char* h : held) pool_release(h);
}

// The block count is taken before pool_init, so blocks the pool takes for itself are covered too.
// pool_done must free a text whatever its count, here 2 and 1.
TEST(PoolLifetime, DoneFreesTextsStillHeld) {
  uint32_t before = zone_totals().blocks;
  pool_init();
  pool_intern("forgotten");
  pool_intern("forgotten");
  pool_intern("also forgotten");
  pool_done();
  EXPECT_EQ(zone_totals().blocks, before);
}

}  // namespace
