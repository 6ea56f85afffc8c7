// Sources: the line table, lookups by address, path and name, and the source file search.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support.h"

namespace {

using Sources = SymTest;

HSOURCE define(const char* name, std::vector<std::pair<uint16_t, uint32_t>> lines) {
  std::vector<uint16_t> numbers;
  std::vector<uint32_t> addresses;
  for (auto& [line, address] : lines) {
    numbers.push_back(line);
    addresses.push_back(address);
  }
  return QK_DefineSource(name, (int32_t)lines.size(), numbers.data(), addresses.data());
}

TEST_F(Sources, LineTableIsSortedAndSearchedByAddress) {
  HSOURCE s = define("main.c", {{10, 0x100}, {12, 0x110}, {11, 0x108}});
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->first, 0x100u);
  EXPECT_EQ(s->end, 0x111u);
  ASSERT_EQ(s->count, 3);
  EXPECT_EQ(s->lines[1].line, 11);
  EXPECT_EQ(s->lines[1].address, 0x108u);

  struct Case {
    uint32_t address;
    HSOURCE source;
    bool line_start;
    uint32_t next_start;
    uint32_t rest;
  } cases[] = {
      {0x0FF, nullptr, false, 0, 1}, {0x100, s, true, 0, 8},
      {0x104, s, false, 0x108, 4},   {0x108, s, true, 0, 8},
      {0x10F, s, false, 0x110, 1},   {0x110, s, true, 0, 1},  // the last line: no further line
      {0x111, nullptr, false, 0, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.address);
    EXPECT_EQ(src_by_address(c.address), c.source);
    EXPECT_EQ(src_is_line_start(c.address), c.line_start);
    EXPECT_EQ(src_next_line_start(c.address), c.next_start);
    EXPECT_EQ(src_line_rest(c.address), c.rest);
  }
}

TEST_F(Sources, OverlapsEmptyTablesAndBadInput) {
  HSOURCE outer = define("outer.c", {{1, 0x1000}, {9, 0x2000}});
  HSOURCE inner = define("inner.h", {{5, 0x1800}, {6, 0x1810}});
  HSOURCE empty = define("empty.c", {});
  EXPECT_EQ(src_by_address(0x1400), outer);
  EXPECT_EQ(src_by_address(0x1808), inner);
  EXPECT_EQ(src_by_address(0x1900), nullptr);  // past inner's end: the highest first decides
  EXPECT_EQ(empty->first, 0u);
  EXPECT_EQ(empty->end, 0u);
  EXPECT_EQ(src_by_address(0), nullptr);
  // A count without arrays, or a negative one, is a source without lines.
  HSOURCE bad = QK_DefineSource("bad.c", 5, nullptr, nullptr);
  ASSERT_NE(bad, nullptr);
  EXPECT_EQ(bad->count, 0);
  EXPECT_EQ(QK_DefineSource("neg.c", -3, nullptr, nullptr)->count, 0);
  EXPECT_EQ(QK_DefineSource(nullptr, 0, nullptr, nullptr), nullptr);
  EXPECT_TRUE(src_any());
  EXPECT_EQ(src_count(), 5);
}

TEST_F(Sources, NameDictionaryAndLookupsByName) {
  two_modules();
  symfs_fake_add("C:\\work\\src\\Main.c");
  HSOURCE s = define("src\\Main.c", {{1, 0x401000}});
  HSOURCE t = define("lib\\util.c", {{1, 0x402000}});
  ASSERT_NE(s->path, nullptr);
  EXPECT_STREQ(s->path, "C:\\work\\src\\Main.c");
  EXPECT_EQ(t->path, nullptr);  // not on disk

  QK_DefineEntry("zeta", 0x401010, nullptr, s);
  QK_DefineEntry("alpha", 0x401020, nullptr, s);
  EXPECT_EQ(name_of(src_entry_at(s, 0)), "alpha");
  EXPECT_EQ(name_of(src_entry_at(s, 1)), "zeta");
  EXPECT_EQ(src_entry_at(s, 2), nullptr);

  EXPECT_EQ(src_by_path("c:\\WORK\\src\\main.C"), s);
  EXPECT_EQ(src_by_path("C:\\work\\lib\\util.c"), nullptr);
  EXPECT_EQ(src_by_name("C:\\WORK\\SRC\\MAIN.C"), s);  // its path
  EXPECT_EQ(src_by_name("LIB\\UTIL.C"), t);            // its name
  EXPECT_EQ(src_by_name("util.c"), t);                 // the file part of its name
  EXPECT_EQ(src_by_name("other.c"), nullptr);

  // A source path in angle brackets reads back as the source's first address.
  uint32_t address = 0;
  EXPECT_TRUE(sym_read_text("<C:\\Work\\Src\\Main.c>+/4", 0, &address));
  EXPECT_EQ(address, 0x401004u);
}

// Where a source file is found: the name itself relative to the program, one level of the
// program's sub-folders (when switched on), then the search paths.
TEST_F(Sources, SearchOrderAndSearchPathLists) {
  two_modules();
  symfs_fake_add("C:\\work\\app.c");
  symfs_fake_add("C:\\work\\sub\\only_sub.c");
  symfs_fake_add("C:\\work\\sub\\deeper\\deep.c");
  symfs_fake_add("D:\\My Sources\\blank.c");
  symfs_fake_add("D:\\my-src\\hyphen.c");
  symfs_fake_add("D:\\a\\first.c");
  symfs_fake_add("E:\\b\\second.c");
  symfs_fake_add("C:\\work\\rel\\relative.c");
  symfs_fake_add("C:\\work\\sub\\app.c");  // the program folder's own copy wins

  struct Case {
    bool subfolders;
    const char* paths;
    const char* name;
    const char* found;  // none: not found
  } cases[] = {
      {true, "", "app.c", "C:\\work\\app.c"},
      {true, "", "only_sub.c", "C:\\work\\sub\\only_sub.c"},
      {false, "", "only_sub.c", nullptr},
      {true, "", "deep.c", nullptr},  // one level only
      {true, "D:\\a;E:\\b", "second.c", "E:\\b\\second.c"},
      {true, "D:\\a; E:\\b", "second.c", "E:\\b\\second.c"},  // a blank after the semicolon
      {true, "D:\\a,\r\n\tE:\\b\\", "second.c", "E:\\b\\second.c"},
      {true, "'D:\\My Sources'", "blank.c", "D:\\My Sources\\blank.c"},
      {true, "\"D:\\My Sources\"", "blank.c", "D:\\My Sources\\blank.c"},
      {true, "D:\\My Sources", "blank.c", nullptr},  // split at the blank
      {true, "D:\\a;'D:\\my-src'", "hyphen.c", "D:\\my-src\\hyphen.c"},
      {true, "D:\\a;D:\\my-src", "hyphen.c", nullptr},           // split at the hyphen
      {true, "'D:\\a\";E:\\b", "first.c", "D:\\a\\first.c"},     // either quotation mark closes
      {true, "'';E:\\b", "second.c", nullptr},                   // an empty item ends the list
      {true, "rel", "relative.c", "C:\\work\\rel\\relative.c"},  // relative to the program
      {true, "D:/a/", "first.c", "D:/a/first.c"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.paths) + " / " + c.name);
    sym_search_settings(c.subfolders, c.paths);
    HSOURCE s = QK_DefineSource(c.name, 0, nullptr, nullptr);
    if (c.found) {
      ASSERT_NE(s->path, nullptr);
      EXPECT_STREQ(s->path, c.found);
      EXPECT_EQ(src_by_path(c.found), s);
    } else {
      EXPECT_EQ(s->path, nullptr);
    }
    sym_drop_all();
  }
}

TEST_F(Sources, SettingsChangesSearchEverySourceAgain) {
  two_modules();
  symfs_fake_add("C:\\work\\sub\\a.c");
  symfs_fake_add("D:\\other\\a.c");
  symfs_fake_add("D:\\other\\b.c");
  sym_search_settings(true, "");
  HSOURCE a = QK_DefineSource("a.c", 0, nullptr, nullptr);
  HSOURCE b = QK_DefineSource("b.c", 0, nullptr, nullptr);
  EXPECT_STREQ(a->path, "C:\\work\\sub\\a.c");
  EXPECT_EQ(b->path, nullptr);

  EXPECT_TRUE(sym_search_settings(false, "D:\\other"));
  EXPECT_STREQ(a->path, "D:\\other\\a.c");  // found elsewhere: the new path
  EXPECT_STREQ(b->path, "D:\\other\\b.c");
  EXPECT_EQ(src_by_path("C:\\work\\sub\\a.c"), nullptr);
  EXPECT_EQ(src_by_path("d:\\other\\a.c"), a);

  int asked = symfs_fake_queries();
  EXPECT_FALSE(sym_search_settings(false, "D:\\other"));  // nothing changed: no search
  EXPECT_EQ(symfs_fake_queries(), asked);

  EXPECT_TRUE(sym_search_settings(false, ""));
  EXPECT_EQ(a->path, nullptr);  // no longer found: no path, out of the path index
  EXPECT_EQ(b->path, nullptr);
  EXPECT_EQ(src_by_path("D:\\other\\a.c"), nullptr);
}

}  // namespace
