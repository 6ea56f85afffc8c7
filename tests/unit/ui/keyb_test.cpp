// The key tables with a host that records what the keyboard module asks of the window system.
#include "ui/keyb.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/fatal.h"

namespace {

// Carries the message of a fatal stop out of the module, so that a test can catch it and read the
// text with what().
struct Fatal : std::runtime_error {
  using std::runtime_error::runtime_error;
};
// Leaves by throwing and so never returns to the code that reported the error; control goes on in
// the test's catch block.
[[noreturn]] void throw_fatal(const char* message) { throw Fatal(message); }

// Shared between the host functions and the tests. The tests set held, focus and dead as the state
// of the window system; the other members collect what the module asked for, in call order.
struct Recorded {
  uint8_t held = 0;
  KeyWindow focus = nullptr;
  std::set<KeyWindow> dead;
  std::vector<std::pair<KeyWindow, int>> commands;
  std::vector<std::string> boxes, console;
  int bar_refreshes = 0, balloon_updates = 0, balloon_hides = 0;
  std::vector<bool> bar_enabled;
} rec;

// The functions are matched to the members of KeybHost by position alone, so their order must
// follow that struct. They capture nothing and reach the global rec directly. A window counts as
// existing unless a test has put it into rec.dead.
const KeybHost kHost = {
    [] { return rec.held; },
    [] { return rec.focus; },
    [](KeyWindow w) { return rec.dead.count(w) == 0; },
    [](KeyWindow w, int id) {
      rec.commands.push_back({w, id});
    },
    [](const char* t) { rec.boxes.push_back(t); },
    [] { rec.bar_refreshes++; },
    [](bool on) { rec.bar_enabled.push_back(on); },
    [](KeyWindow) { rec.balloon_updates++; },
    [] { rec.balloon_hides++; },
    [](const char* t) { rec.console.push_back(t); },
};

// Plain numbers used as handles: no window is behind them, and the tests only compare them.
KeyWindow const kMain = (KeyWindow)0x100;
KeyWindow const kPanel = (KeyWindow)0x200;

// Holds the special cases: Wrap has command id 0, the second CTRL+F comes after one with the same
// key, and CTRL+F1 (112) is there to compete with the main table. The row with the null label ends
// the table.
const KeyEntry kLogTable[] = {
    {KEYS_CTRL, 'W', 0, "Wrap"},
    {KEYS_CTRL, 'F', 10300, "Find"},
    {KEYS_CTRL, 36, 10301, "Top"},
    {KEYS_CTRL, 112, 10302, "Panel F1"},
    {0, 'G', 10303, "Go"},
    {KEYS_CTRL, 'F', 10399, "Shadowed"},
    {0, 0, 0, nullptr},
};

class Keyb : public ::testing::Test {
 protected:
  void SetUp() override {
    // The record is replaced before the module gets its host, so it holds nothing from the test
    // before and loses nothing that Keyb_Activate reports.
    rec = Recorded();
    Keyb_SetHost(&kHost);
    fatal_set_handler(throw_fatal);
    // Tables are searched only while the application is active, so without this call the key
    // presses in the tests would reach no command.
    Keyb_Activate(true);
  }
  void TearDown() override {
    // The module's list of registrations outlives a test. These are all the handles the tests
    // register; a test that uses another one must add it here, or the count below is not 0 and the
    // next test starts with a leftover.
    for (uintptr_t w : {0x100, 0x200, 0x300, 0x1000, 0x1001, 0x1002, 0x1003, 0x2000})
      Keyb_UnregisterWindow((KeyWindow)w);
    EXPECT_EQ(Keyb_RegisteredCount(), 0);
    Keyb_SetHost(nullptr);
    fatal_set_handler(nullptr);
  }
  // Presses (or releases) a modifier with the host's held state set first.
  void hold(uint8_t s, bool system = false) {
    rec.held = s;
    // One key stands for the change: 18 for ALT, 17 for CTRL, otherwise 16. With s = 0 it is a
    // release of key 16, whichever modifier was held before, because the new state is taken from
    // rec.held and not from the key.
    Keyb_HandleKey(s & KEYS_ALT ? 18 : s & KEYS_CTRL ? 17 : 16, s != 0, system);
  }
};

TEST_F(Keyb, NameTableHas164RowsInFourGroups) {
  // Indexed by the group number itself, so element 0 stays unused. The two range checks in the
  // loop must stop the test before a bad group could index outside the array.
  int per_group[5] = {};
  for (const KeyName& k : KeyNames) {
    ASSERT_NE(k.name, nullptr);
    ASSERT_GE(k.group, 1);
    ASSERT_LE(k.group, 4);
    per_group[k.group]++;
  }
  // The four counts add up to the 164 rows: 81 + 25 + 42 + 16.
  EXPECT_EQ(per_group[1], 81);
  EXPECT_EQ(per_group[2], 25);
  EXPECT_EQ(per_group[3], 42);
  EXPECT_EQ(per_group[4], 16);
}

TEST_F(Keyb, EveryNameTableRowSurvivesTextAndParse) {
  for (const KeyName& k : KeyNames) {
    char text[KEY_TEXT_SIZE];
    // All three modifiers together give the longest prefix, so each name is also tried against the
    // full length that KEY_TEXT_SIZE has to hold.
    ASSERT_TRUE(Keyb_KeyText(KEYS_ALT | KEYS_SHIFT | KEYS_CTRL, k.code, text));
    // The first row with the code names it (KANA for HANGUEL and HANGUL).
    EXPECT_EQ(std::string(text), std::string("ALT+SHIFT+CTRL+") + Keyb_NameOf(k.code)->name);
    uint8_t s = 0;
    int key = -1;
    ASSERT_TRUE(Keyb_KeyParse(text, &s, &key)) << text;
    EXPECT_EQ(s, KEYS_ALT | KEYS_SHIFT | KEYS_CTRL) << text;
    // The modifier names are modifiers again and leave no key.
    EXPECT_EQ(key, k.code >= 16 && k.code <= 18 ? 0 : k.code) << text;
    // The row's own name reads as its code too.
    ASSERT_TRUE(Keyb_KeyParse(k.name, &s, &key)) << k.name;
    // Codes 16 to 18 are left out because their names are read as modifiers, which set the state
    // and not the key.
    if (k.code < 16 || k.code > 18) {
      EXPECT_EQ(key, k.code) << k.name;
    }
  }
}

TEST_F(Keyb, KeyTexts) {
  char text[KEY_TEXT_SIZE];
  EXPECT_TRUE(Keyb_KeyText(KEYS_ALT | KEYS_SHIFT | KEYS_CTRL, 'A', text));
  EXPECT_STREQ(text, "ALT+SHIFT+CTRL+A");
  // A code without a name gives "?" and false. Code 0 below means no key: it succeeds and leaves
  // the modifiers with their trailing plus.
  EXPECT_FALSE(Keyb_KeyText(0, 7, text));
  EXPECT_STREQ(text, "?");
  EXPECT_TRUE(Keyb_KeyText(KEYS_CTRL, 0, text));
  EXPECT_STREQ(text, "CTRL+");
  EXPECT_TRUE(Keyb_KeyText(KEYS_SHIFT, 113, text));
  EXPECT_STREQ(text, "SHIFT+F2");
}

TEST_F(Keyb, KeyParse) {
  // State and key are expected for failing texts too: they hold what was read before the bad word,
  // so "CTRL+PAGEUP" still gives KEYS_CTRL. An empty word is accepted at the end, as in "CTRL+",
  // but not between two plus signs.
  struct Case {
    const char* text;
    bool ok;
    uint8_t state;
    int key;
  } cases[] = {
      {"CTRL+ADD", true, KEYS_CTRL, 107},
      {"  ctrl  +  add ", true, KEYS_CTRL, 107},
      {"CTRL+", true, KEYS_CTRL, 0},
      {"", true, 0, 0},
      {"CTRL+PAGEUP", false, KEYS_CTRL, 0},  // the name is PGUP
      {"BROWSER BACK", true, 0, 166},
      {"A+SHIFT", true, KEYS_SHIFT, 0},  // the key is the last non-modifier word
      {"F4+ALT+x", true, KEYS_ALT, 'X'},
      {"CTRL++A", false, KEYS_CTRL, 0},
      {"':'", true, 0, 186},
      {"ALT+SHIFT+CTRL+F16", true, KEYS_ALT | KEYS_SHIFT | KEYS_CTRL, 127},
  };
  for (const Case& c : cases) {
    // Neither start value is an expected result, so a parse that returned without writing its
    // outputs would be noticed.
    uint8_t s = 0xFF;
    int key = -1;
    EXPECT_EQ(Keyb_KeyParse(c.text, &s, &key), c.ok) << c.text;
    EXPECT_EQ(s, c.state) << c.text;
    EXPECT_EQ(key, c.key) << c.text;
  }
  std::string long_word(1000, 'Q');
  uint8_t s;
  int key;
  EXPECT_FALSE(Keyb_KeyParse(long_word.c_str(), &s, &key));
}

TEST_F(Keyb, ModifiersSwitchTheFunctionKeysAndKeysReachTheirCommands) {
  Keyb_Register(kMain, MainKeyTable);
  EXPECT_EQ(rec.bar_refreshes, 1);
  hold(KEYS_SHIFT);
  EXPECT_EQ(Keyb_State(), KEYS_SHIFT);
  EXPECT_EQ(rec.bar_refreshes, 2);
  EXPECT_TRUE(Keyb_HandleKey(113, true, false));  // SHIFT+F2
  ASSERT_EQ(rec.commands.size(), 1u);
  EXPECT_EQ(rec.commands[0], std::make_pair(kMain, 10090));
  KeySlot slots[10];
  Keyb_FunctionSlots(slots);
  // Slot i belongs to function key i + 1, with key code 112 + i; F2 is code 113 in slot 1. The
  // label changes with the modifiers held.
  EXPECT_STREQ(slots[1].label, "Breaks");
  hold(0);
  EXPECT_EQ(Keyb_State(), 0);
  Keyb_FunctionSlots(slots);
  EXPECT_STREQ(slots[1].label, "Frame");
  EXPECT_STREQ(slots[1].name, "F2");
  EXPECT_EQ(slots[1].group, KG_FUNCTION);
  EXPECT_TRUE(Keyb_HandleKey(113, true, false));
  EXPECT_EQ(rec.commands.back(), std::make_pair(kMain, 10100));
  // ALT+F4 is the main table's; other ALT keys and every release go on to the system.
  hold(KEYS_ALT, true);
  EXPECT_TRUE(Keyb_HandleKey(115, true, true));
  EXPECT_EQ(rec.commands.back().second, 10079);
  // False means that the key was not used and should go on to the system.
  EXPECT_FALSE(Keyb_HandleKey('F', true, true));
  EXPECT_FALSE(Keyb_HandleKey(115, false, true));
  EXPECT_TRUE(Keyb_HandleKey(18, false, true)) << "the ALT key itself stays with us";
  EXPECT_FALSE(Keyb_HandleKey(18, true, false));
  // Another application is active: no table is searched.
  hold(0);
  Keyb_Activate(false);
  EXPECT_EQ(rec.bar_enabled.back(), false);
  // Remembers the count, since an inactive module must send nothing, not even command 0.
  size_t sent = rec.commands.size();
  EXPECT_FALSE(Keyb_HandleKey(119, true, false));
  EXPECT_EQ(rec.commands.size(), sent);
  Keyb_Activate(true);
  EXPECT_TRUE(Keyb_HandleKey(119, true, false));
  EXPECT_EQ(rec.commands.back().second, 10085);
  EXPECT_GE(rec.balloon_hides, 3) << "key presses and activation hide the balloon";
}

TEST_F(Keyb, LaterTablesWinAndNotImplementedCommandsSayWhy) {
  Keyb_Register(kMain, MainKeyTable);
  Keyb_Register(kPanel, kLogTable);
  Keyb_Register(kPanel, kLogTable);  // already there
  EXPECT_EQ(Keyb_RegisteredCount(), 2);
  hold(KEYS_CTRL);
  KeySlot slots[10];
  Keyb_FunctionSlots(slots);
  // Each key is looked up separately: F1 comes from the panel's table, registered last, F2 falls
  // through to the main table, and F7 is in neither and has a null label.
  EXPECT_STREQ(slots[0].label, "Panel F1");
  EXPECT_EQ(slots[0].window, kPanel);
  EXPECT_STREQ(slots[1].label, "Code");
  EXPECT_EQ(slots[6].label, nullptr);
  EXPECT_STREQ(slots[9].label, "Console");
  EXPECT_TRUE(Keyb_HandleKey('F', true, false));
  EXPECT_EQ(rec.commands.back(), std::make_pair(kPanel, 10300)) << "the first matching entry";
  // Command id 0 marks an entry that is not implemented: the box names it by its label, and the
  // command is sent all the same.
  EXPECT_TRUE(Keyb_HandleKey('W', true, false));
  ASSERT_EQ(rec.boxes.size(), 1u);
  EXPECT_EQ(rec.boxes[0], "Sorry, but 'Wrap' command is not implemented in this version");
  EXPECT_EQ(rec.commands.back(), std::make_pair(kPanel, 0)) << "id 0 is still sent";
  // With the panel's table gone, the same CTRL+F1 finds the main table's entry again.
  Keyb_Unregister(kPanel, kLogTable);
  EXPECT_TRUE(Keyb_HandleKey(112, true, false));
  EXPECT_EQ(rec.commands.back(), std::make_pair(kMain, 10067));
}

TEST_F(Keyb, RegistrationsOfWindowsThatAreGoneAreDropped) {
  Keyb_Register(kMain, MainKeyTable);
  // Together with the main window these four fill the list to its limit of five.
  for (int i = 0; i < 4; i++) Keyb_Register((KeyWindow)(uintptr_t)(0x1000 + i), kLogTable);
  EXPECT_EQ(Keyb_RegisteredCount(), 5);
  try {
    // All five windows still exist, so nothing can be dropped to make room. The fatal handler
    // throws, and the line after this call is reached only if the registration was wrongly
    // accepted.
    Keyb_Register((KeyWindow)0x2000, kLogTable);
    ADD_FAILURE() << "a sixth live registration must stop";
  } catch (const Fatal& f) {
    EXPECT_NE(std::string(f.what()).find("keyb"), std::string::npos);
    EXPECT_NE(std::string(f.what()).find("tabnum+1<MAXKEYTAB"), std::string::npos) << f.what();
  }
  // A window destroyed without unregistering no longer holds a place.
  rec.dead.insert((KeyWindow)0x1000);
  Keyb_Register((KeyWindow)0x2000, kLogTable);
  EXPECT_EQ(Keyb_RegisteredCount(), 5);
  Keyb_UnregisterWindow((KeyWindow)0x2000);
  EXPECT_EQ(Keyb_RegisteredCount(), 4);
  // Focus moving from panel to panel many times never fills the list.
  for (int i = 0; i < 50; i++) {
    Keyb_Register(kPanel, kLogTable);
    Keyb_Unregister(kPanel, kLogTable);
  }
  EXPECT_EQ(Keyb_RegisteredCount(), 4);
}

TEST_F(Keyb, HelpListHasMovementAndCharacterKeysOnceSorted) {
  // Rows that must be left out under CTRL: F2 and PAUSE, which are neither movement nor character
  // keys, the second B, and Q, which needs no modifier.
  const KeyEntry many[] = {
      {KEYS_CTRL, 'Z', 1, "z"},   {KEYS_CTRL, 'B', 2, "b"},  {KEYS_CTRL, 33, 3, "pgup"},
      {KEYS_CTRL, 8, 4, "back"},  {KEYS_CTRL, 113, 5, "f2"}, {KEYS_CTRL, 19, 6, "pause"},
      {KEYS_CTRL, 'B', 7, "dup"}, {0, 'Q', 8, "plain"},      {0, 0, 0, nullptr},
  };
  Keyb_Register(kMain, MainKeyTable);
  Keyb_Register(kPanel, kLogTable);
  Keyb_Register((KeyWindow)0x300, many);
  hold(KEYS_CTRL);
  KeyHelp list[KEY_HELP_MAX];
  int n = Keyb_HelpList(list, KEY_HELP_MAX);
  std::string got;
  for (int i = 0; i < n; i++) got += std::string(list[i].name) + "=" + list[i].label + " ";
  // Single characters come first, then the named keys by name and not by code: HOME (36) stands
  // before PGUP (33).
  EXPECT_EQ(got, "B=b F=Find W=Wrap Z=z BACK=back HOME=Top PGUP=pgup ");
  EXPECT_EQ(list[0].window, (KeyWindow)0x300);
  // The count returned is that of the entries written, limited by the capacity given.
  EXPECT_EQ(Keyb_HelpList(list, 2), 2);
  hold(KEYS_SHIFT);
  EXPECT_EQ(Keyb_HelpList(list, KEY_HELP_MAX), 0) << "SHIFT maps only function keys";
  hold(0);
  n = Keyb_HelpList(list, KEY_HELP_MAX);
  // G from the log table, Q from the local table and TAB from the main table.
  ASSERT_EQ(n, 3);
  EXPECT_STREQ(list[2].name, "TAB");  // the main table's Swap panels
}

TEST_F(Keyb, BadHotKeyTextWritesItsParseToTheConsole) {
  uint8_t s;
  int key;
  EXPECT_TRUE(Keyb_HotKeyParse("CTRL+ADD", &s, &key));
  EXPECT_TRUE(rec.console.empty());
  EXPECT_FALSE(Keyb_HotKeyParse("CTRL+PAGEUP", &s, &key));
  ASSERT_EQ(rec.console.size(), 1u);
  // The line shows what was read before the bad word. In the next case that includes F4, code 112
  // + 3 = 115.
  EXPECT_EQ(rec.console[0], "flags=8 key=0\n");
  EXPECT_FALSE(Keyb_HotKeyParse("ALT+F4+nokey", &s, &key));
  EXPECT_EQ(rec.console[1], "flags=10 key=115\n");
}

}  // namespace
