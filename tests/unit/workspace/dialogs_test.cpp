// The navigators' order, the input history, the hot-key edit and the just-in-time values.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/dlgtext.h"
#include "app/navsort.h"
#include "ui/keyb.h"

namespace {

NavRow Row(const char* a, const char* b = "", uint32_t v1 = 0) {
  NavRow r = {};
  r.text[0] = a;
  r.text[1] = b;
  r.value[1] = v1;
  return r;
}

std::vector<std::string> Sorted(std::vector<NavRow> rows, int32_t method, uint32_t numeric = 0) {
  nav_sort_rows(rows.data(), (int32_t)rows.size(), 2, numeric, method);
  std::vector<std::string> out;
  for (const NavRow& r : rows) out.push_back(r.text[0]);
  return out;
}

TEST(NavigatorOrder, NaturalOrderAnyCase) {
  std::vector<NavRow> rows = {Row("a10"), Row("A2"), Row("a01"), Row("a1")};
  EXPECT_EQ(Sorted(rows, 1), (std::vector<std::string>{"a1", "a01", "A2", "a10"}));
  EXPECT_EQ(Sorted(rows, -1), (std::vector<std::string>{"a10", "A2", "a01", "a1"}));
}

TEST(NavigatorOrder, TiesFallBackToTheOtherColumnsAndNumbersByValue) {
  // Sorted by the second column (numeric): equal values fall back to the first.
  std::vector<NavRow> rows = {Row("b", "", 0x400000), Row("a", "", 0x7FF00000),
                              Row("c", "", 0x400000)};
  EXPECT_EQ(Sorted(rows, 2, 1u << 1), (std::vector<std::string>{"b", "c", "a"}));
  EXPECT_EQ(Sorted(rows, -2, 1u << 1), (std::vector<std::string>{"a", "c", "b"}));
  // As text the hexadecimal "7FF00000" would sort before "400000".
}

TEST(NavigatorOrder, HeaderClicksToggleTheSetting) {
  // Column + 1, negative for descending; another column starts ascending.
  EXPECT_EQ(nav_sort_toggle(1, 0), -1);
  EXPECT_EQ(nav_sort_toggle(-1, 0), 1);
  EXPECT_EQ(nav_sort_toggle(1, 1), 2);
  EXPECT_EQ(nav_sort_toggle(-3, 1), 2);
  EXPECT_EQ(nav_sort_toggle(0, 2), 3);
  // The module page starts sorted by "Base" (2): one click there descends (-2), a second
  // ascends again. Two clicks give -2 from any other order, such as by name (1).
  EXPECT_EQ(nav_sort_toggle(2, 1), -2);
  EXPECT_EQ(nav_sort_toggle(nav_sort_toggle(2, 1), 1), 2);
  EXPECT_EQ(nav_sort_toggle(nav_sort_toggle(1, 1), 1), -2);
  EXPECT_EQ(nav_sort_column(-2, 4), 1);
  EXPECT_EQ(nav_sort_column(9, 4), -1);
  EXPECT_EQ(nav_sort_column(0, 4), -1);
}

TEST(InputHistory, EachEarlierItemGoesInFront) {
  char history[INPUT_VALUE_SIZE];
  const char* items[] = {"b", "a"};
  StoreHistory("c", items, 2, history);
  EXPECT_STREQ(history, "a\nb\nc");
  // The new value is not repeated; a walk that would pass 260 bytes ends there.
  const char* with_value[] = {"c", "b"};
  StoreHistory("c", with_value, 2, history);
  EXPECT_STREQ(history, "b\nc");
  std::string big(250, 'x');
  const char* long_items[] = {"short", big.c_str(), "never"};
  StoreHistory("v", long_items, 3, history);
  EXPECT_EQ(std::string(history), big + "\nshort\nv");
}

TEST(HotKeyEdit, KeysBecomeTheirNames) {
  char text[KEY_TEXT_SIZE] = "old";
  EXPECT_TRUE(HotKeyEditText(KEYS_CTRL, 0x6B, text));  // Ctrl + numeric-pad plus
  EXPECT_STREQ(text, "CTRL+ADD");
  EXPECT_TRUE(HotKeyTextValid(text));
  EXPECT_FALSE(HotKeyEditText(KEYS_CTRL, 0x11, text));  // Ctrl alone leaves it
  EXPECT_STREQ(text, "CTRL+ADD");
  EXPECT_TRUE(HotKeyEditText(KEYS_ALT | KEYS_SHIFT, 'K', text));
  EXPECT_STREQ(text, "ALT+SHIFT+K");
  EXPECT_TRUE(HotKeyEditText(0, 0x08, text));  // Backspace empties it
  EXPECT_STREQ(text, "");
  EXPECT_FALSE(HotKeyTextValid(text));
  EXPECT_FALSE(HotKeyTextValid("CTRL+NOSUCHKEY"));
}

TEST(JitValues, DebuggerCommandAndAuto) {
  char value[300];
  ASSERT_TRUE(JitDebuggerValue("C:\\tools\\qk.exe", value, sizeof value));
  EXPECT_STREQ(value, "\"C:\\tools\\qk.exe\" -pid=%ld -event=%ld");
  char small[16];
  EXPECT_FALSE(JitDebuggerValue("C:\\tools\\qk.exe", small, sizeof small));
  EXPECT_STREQ(small, "");
  EXPECT_STREQ(JitAutoValue(true), "0");
  EXPECT_STREQ(JitAutoValue(false), "1");
  EXPECT_TRUE(JitAskFromAuto("0", false));
  EXPECT_FALSE(JitAskFromAuto("1", true));
  EXPECT_TRUE(JitAskFromAuto("", true));  // none there: the box stays as it was
  EXPECT_FALSE(JitAskFromAuto(nullptr, false));
}

}  // namespace
