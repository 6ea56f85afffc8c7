// Inspector paths over the expression tests' program: the root, the watch list, pointers,
// structs and back, arrays, the call stack and its frames, source files, and paths that stop.
#include <gtest/gtest.h>

#include "support.h"

namespace {

class Inspect : public ::testing::Test {
 protected:
  Inspector* ins = nullptr;
  void SetUp() override {
    fixture::start();
    ins = ins_create();
  }
  void TearDown() override {
    ins_destroy(ins);
    fixture::stop();
  }
  std::vector<std::string> names() {
    std::vector<std::string> out;
    for (int32_t i = 0; i < ins->item_count; i++) out.push_back(ins->items[i].name);
    return out;
  }
  std::string title() {
    char t[INS_PATH_MAX];
    ins_title(ins, t, (int32_t)sizeof t);
    return t;
  }
  const InsItem& item(const char* name) {
    for (int32_t i = 0; i < ins->item_count; i++)
      if (std::string(ins->items[i].name) == name) return ins->items[i];
    static InsItem none = {};
    ADD_FAILURE() << "no item " << name;
    return none;
  }
};

TEST_F(Inspect, RootStackSizeFromTheOuterEnd) {
  fixture::set_frames({0x401010, 0x500000, 0x401020}, {0x12FF00, 0x12FF40, 0x12FFC0});
  const uint16_t lines[] = {1, 2};
  const uint32_t addrs[] = {0x401000, 0x401010};
  QK_DefineSource("app.c", 2, lines, addrs);
  ins_open_path(ins, "\\");
  EXPECT_EQ(names(), (std::vector<std::string>{"@WATCH", "@STACK", "app.c"}));
  EXPECT_EQ(title(), "\\");
  EXPECT_EQ(item("@WATCH").kind, IK_WATCH);
  // Entry 0 is the innermost frame: the stack runs from it out to the last one.
  EXPECT_EQ(item("@STACK").address, 0x12FF00u);
  EXPECT_EQ(item("@STACK").size, 0xC0u);
  EXPECT_EQ(item("app.c").kind, IK_SOURCE);
  EXPECT_EQ(item("app.c").address, 0x401000u);
  EXPECT_EQ(item("app.c").size, 0x11u);
}

TEST_F(Inspect, WatchListAndAPointerToLong) {
  watch_add(-1, "counter");
  watch_add(-1, "nosuch");
  watch_add(-1, "p");
  ins_open_path(ins, "\\@WATCH\\");
  EXPECT_EQ(title(), "\\@WATCH\\");
  EXPECT_EQ(names(), (std::vector<std::string>{"..", "counter", "nosuch", "p"}));
  EXPECT_EQ(item("counter").kind, IK_VALUE);
  EXPECT_STREQ(item("counter").value, "-5");
  EXPECT_EQ(item("nosuch").kind, IK_FAILED);
  EXPECT_STREQ(item("nosuch").value, "Unknown symbol 'nosuch'");
  EXPECT_EQ(item("..").kind, IK_ROOT);
  // A watch without children, as the watch panel opens it: the list of watches shows, with
  // that one selected.
  ins_open_path(ins, "\\@WATCH\\counter\\");
  EXPECT_EQ(title(), "\\@WATCH\\");
  EXPECT_EQ(ins->selected, 1);

  ins_open_path(ins, "p\\");  // below the current level
  EXPECT_EQ(title(), "\\@WATCH\\p\\");
  ASSERT_EQ(ins->item_count, 1 + INS_POINTER_ITEMS);
  for (int32_t i = 0; i < INS_POINTER_ITEMS; i++) {
    const InsItem& it = ins->items[1 + i];
    EXPECT_EQ(std::string(it.name), "[" + std::to_string(i) + "]");
    EXPECT_EQ(it.address, 0x402100u + 4u * (uint32_t)i);
    EXPECT_EQ(it.size, 4u);
  }
  EXPECT_STREQ(ins->items[1].value, "10");
  EXPECT_STREQ(ins->items[3].value, "30");
  // At every notification the path is resolved again: memory is read anew.
  world::poke<int32_t>(0x402104, 99);
  ins_refresh(ins);
  EXPECT_STREQ(ins->items[2].value, "99");
  char a[16], s[16], t[64];
  ins_status(ins, 2, a, s, t, (int32_t)sizeof t);
  EXPECT_STREQ(a, "402104");
  EXPECT_STREQ(s, "4");
  EXPECT_STREQ(t, "long");
}

TEST_F(Inspect, StructIntoAndBackArraysAndStops) {
  watch_add(-1, "s");
  ins_open_path(ins, "\\@WATCH\\s\\");
  EXPECT_EQ(names(), (std::vector<std::string>{"..", "id", "in", "a", "name"}));
  EXPECT_EQ(item("in").kind, IK_STRUCT);
  EXPECT_EQ(item("in").address, 0x403004u);
  ins->top = 2;
  int32_t in = 2;
  ins_open_item(ins, in);
  EXPECT_EQ(title(), "\\@WATCH\\s\\in\\");
  EXPECT_EQ(names(), (std::vector<std::string>{"..", "a", "b"}));
  EXPECT_STREQ(item("b").value, "1000");
  ins_open_item(ins, 0);  // ".."
  EXPECT_EQ(title(), "\\@WATCH\\s\\");
  EXPECT_EQ(ins->selected, in);  // the struct's line again
  EXPECT_EQ(ins->top, 2);        // and the scroll position
  // An array of 32 bytes of 8-byte structs: four elements.
  ins_open_path(ins, "a\\");
  EXPECT_EQ(names(), (std::vector<std::string>{"..", "[0]", "[1]", "[2]", "[3]"}));
  EXPECT_EQ(item("[2]").address, 0x40300Cu + 16u);
  // A name that is not found stops at the level above.
  ins_open_path(ins, "\\@WATCH\\nosuch\\deeper\\");
  EXPECT_EQ(title(), "\\@WATCH\\");
  // An array whose element type has size 0 shows only "..".
  QK_DefineEntry("empty", 0x402300, QK_DefineArray(QK_FindType("void"), 16), nullptr);
  watch_add(-1, "empty");
  ins_open_path(ins, "\\@WATCH\\empty\\");
  EXPECT_EQ(names(), (std::vector<std::string>{".."}));
}

TEST_F(Inspect, CallStackAndFrames) {
  // main's frame, then a return address outside every module.
  fixture::set_frames({0x401010, 0x500000}, {0x12FF80, 0x12FFC0});
  world::poke<uint32_t>(0x12FFC0, 0x1234);
  ins_open_path(ins, "\\@STACK\\");
  EXPECT_EQ(names(), (std::vector<std::string>{"..", "[12FF80] main", "[12FFC0] 0x500000"}));
  EXPECT_STREQ(item("[12FF80] main").value, "...");
  EXPECT_EQ(item("[12FF80] main").kind, IK_FRAME);
  EXPECT_STREQ(item("[12FFC0] 0x500000").value, "unknown format");
  // A frame type lists its locals at the frame pointer plus their offsets.
  ins_open_path(ins, "[12FF80] main\\");
  EXPECT_EQ(names(), (std::vector<std::string>{"..", "x"}));
  EXPECT_EQ(item("x").address, 0x12FF78u);
  EXPECT_STREQ(item("x").value, "-559038737");
  // Without one, 64 dwords named by their addresses.
  ins_open_path(ins, "..\\[12FFC0] 0x500000\\");
  ASSERT_EQ(ins->item_count, 1 + INS_FRAME_DWORDS);
  EXPECT_STREQ(ins->items[1].name, "[12FFC0]");
  EXPECT_STREQ(ins->items[64].name, "[1300BC]");
  EXPECT_STREQ(ins->items[64].value, "");  // past the stack: unreadable, no text
  EXPECT_STREQ(ins->items[2].name, "[12FFC4]");
  EXPECT_STREQ(ins->items[1].value, "0x1234");
}

TEST_F(Inspect, SourceSymbolsAndAnUnloadedSource) {
  const uint16_t lines[] = {1, 2};
  const uint32_t addrs[] = {0x401000, 0x401010};
  HSOURCE src = QK_DefineSource("app.c", 2, lines, addrs);
  QK_DefineEntry("beta", 0x402400, QK_FindType("long"), src);
  QK_DefineEntry("alpha", 0x402404, QK_FindType("long"), src);
  world::poke<int32_t>(0x402404, 3);
  ins_open_path(ins, "\\app.c\\");
  EXPECT_EQ(names(), (std::vector<std::string>{"..", "alpha", "beta"}));  // by name
  EXPECT_STREQ(item("alpha").value, "3");
  // A source path holds "\": its name has one path too.
  const uint32_t far[] = {0x7C810000, 0x7C810004};
  HSOURCE deep = QK_DefineSource("C:\\src\\b.c", 2, lines, far);
  ASSERT_TRUE(deep);
  ins_open_path(ins, "\\C:%5Csrc%5Cb.c\\");
  EXPECT_EQ(title(), "\\C:%5Csrc%5Cb.c\\");
  sym_drop_all();
  ins_refresh(ins);
  EXPECT_EQ(title(), "\\");  // the source went: resolving stops at the root
}

}  // namespace
