// Unloading: dropping one module's entries and sources must leave the other's whole. Under ASan
// every dangling entry or source handle these tests touch is a use after free.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support.h"

namespace {

using Drop = SymTest;

struct Module {
  std::vector<HENTRY> entries;
  std::vector<HSOURCE> sources;
};

// Entries and sources of one module: `n` sources of 4 lines, 3 entries per source.
Module fill(uint32_t base, int n, const char* prefix) {
  Module m;
  for (int i = 0; i < n; i++) {
    uint32_t at = base + 0x1000 + (uint32_t)i * 0x100;
    uint16_t lines[4] = {1, 2, 3, 4};
    uint32_t addresses[4] = {at, at + 0x10, at + 0x20, at + 0x30};
    std::string file = std::string(prefix) + std::to_string(i) + ".c";
    HSOURCE s = QK_DefineSource(file.c_str(), 4, lines, addresses);
    m.sources.push_back(s);
    for (int k = 0; k < 3; k++) {
      std::string name = std::string(prefix) + "_f" + std::to_string(i) + "_" + std::to_string(k);
      m.entries.push_back(
          QK_DefineEntry(name.c_str(), at + (uint32_t)k * 0x10, type_base(BT_LONG), s));
    }
  }
  return m;
}

void expect_whole(const Module& m) {
  for (HENTRY e : m.entries) {
    EXPECT_EQ(QK_FindEqualEntry(e->address), e);
    EXPECT_EQ(QK_FindEntry(e->name), e);
    ASSERT_NE(e->source, nullptr);
    uint32_t slot;
    EXPECT_TRUE(dict_find(&e->source->names, e->name, &slot, nullptr));
    EXPECT_EQ(slot, e->slot);
  }
  for (HSOURCE s : m.sources) {
    EXPECT_EQ(src_by_address(s->first + 4), s);
    EXPECT_EQ(dict_count(&s->names), 3);
  }
}

TEST_F(Drop, OneModuleOfTwo) {
  two_modules();
  Module app = fill(0x400000, 20, "app");
  Module k32 = fill(0x7C800000, 20, "k32");
  sym_drop_range(k32_);
  EXPECT_EQ(sym_entry_count(), 60);
  EXPECT_EQ(src_count(), 20);
  expect_whole(app);
  EXPECT_EQ(QK_FindEntry("k32_f0_0"), nullptr);
  EXPECT_EQ(src_by_address(0x7C801004), nullptr);
  EXPECT_EQ(sym_address_of("k32_f3_1", nullptr), 0u);

  // And the other way round, with the survivor defined again afterwards.
  sym_drop_range(app_);
  EXPECT_EQ(sym_entry_count(), 0);
  EXPECT_FALSE(src_any());
  Module again = fill(0x7C800000, 5, "k32");
  expect_whole(again);
}

// An entry of one module defined with a source whose lines lie in another: when the source's
// module goes, the entry stays without it instead of keeping a dangling handle.
TEST_F(Drop, EntriesOfAnotherModuleLoseADroppedSource) {
  two_modules();
  uint16_t lines[2] = {1, 2};
  uint32_t addresses[2] = {0x7C801000, 0x7C801010};
  HSOURCE header = QK_DefineSource("inline.h", 2, lines, addresses);
  HENTRY own = QK_DefineEntry("in_k32", 0x7C801000, nullptr, header);
  HENTRY other = QK_DefineEntry("in_app", 0x401000, nullptr, header);
  sym_drop_range(k32_);
  EXPECT_EQ(QK_FindEntry("in_k32"), nullptr);
  ASSERT_EQ(QK_FindEntry("in_app"), other);
  EXPECT_EQ(other->source, nullptr);
  EXPECT_EQ(src_count(), 0);
  (void)own;
  // Deleting the detached entry later must not reach the freed source.
  QK_DefineEntry("replacement", 0x401000, nullptr, nullptr);
  EXPECT_EQ(QK_FindEntry("in_app"), nullptr);
}

// Two entries of one name in one source: deleting one keeps the other's mapping.
TEST_F(Drop, ASharedNameKeepsTheSurvivorsMapping) {
  two_modules();
  uint16_t lines[1] = {1};
  uint32_t addresses[1] = {0x401000};
  HSOURCE s = QK_DefineSource("a.c", 1, lines, addresses);
  QK_DefineEntry("helper", 0x401000, nullptr, s);
  HENTRY later = QK_DefineEntry("helper", 0x401100, nullptr, s);
  QK_DefineEntry("other", 0x401000, nullptr, nullptr);  // replaces the first helper
  EXPECT_EQ(src_entry_at(s, 0), later);
}

// A type of the module that goes stays alive while an entry of the other module uses it.
TEST_F(Drop, AnEntryHoldsItsTypeAcrossTheDefiningModulesUnload) {
  two_modules();
  type_set_owner(k32_);
  HTYPE point = QK_DefineStruct("POINT", 8);
  type_set_owner(nullptr);
  HENTRY e = QK_DefineEntry("origin", 0x401000, point, nullptr);
  sym_drop_range(k32_);
  type_drop_owner(k32_);
  EXPECT_EQ(QK_FindType("POINT"), point);
  EXPECT_EQ(QK_GetEntryType(e), point);
  sym_drop_range(app_);
  type_drop_owner(app_);
  EXPECT_EQ(QK_FindType("POINT"), nullptr);
}

}  // namespace
