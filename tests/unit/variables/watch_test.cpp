// The watch panel's model: values and errors, the duplicate rule, moving, editing, changing a
// value with its message texts, typing to add, the width value and the inspector path.
#include <gtest/gtest.h>

#include "expr/expr.h"
#include "expr/exprval.h"
#include "settings/settings.h"
#include "support.h"

namespace {

class Watch : public ::testing::Test {
 protected:
  void SetUp() override { fixture::start(); }
  void TearDown() override { fixture::stop(); }
  std::vector<std::string> shown() {
    std::vector<std::string> out;
    for (int32_t i = 0; i < watch_count(); i++)
      out.push_back(std::string(watch_expression(i)) + ": " + watch_value(i));
    return out;
  }
};

TEST_F(Watch, ValuesErrorsAndTheDuplicateRule) {
  for (const char* e : {"counter", "nosuch", "counter", "grid[1]", "1+", "counter "})
    watch_add(-1, e);
  // "counter" once; "counter " is another text (the rule compares exactly).
  ASSERT_EQ(watch_count(), 5);
  EXPECT_EQ(std::string(watch_value(0)), "-5");
  EXPECT_EQ(std::string(watch_value(1)), "Unknown symbol 'nosuch'");
  EXPECT_EQ(std::string(watch_value(2)), "200");
  ExprValue v;
  EXPECT_FALSE(expr_evaluate(&v, "1+"));
  const char* error = expr_error();
  EXPECT_EQ(std::string(watch_value(3)), error ? error : "");  // the parser's error, if any
  EXPECT_EQ(watch_selected(), 4);                              // the last added
  EXPECT_EQ(fixture::list().changes, 5);  // the refused second "counter" changed nothing
  // A stop: the value follows memory, nothing is kept between refreshes.
  world::poke<int32_t>(0x402000, 42);
  watch_refresh_all();
  EXPECT_EQ(std::string(watch_value(0)), "42");
  // The widest line: expression and ": " in the fixed font (8 px), value in the GUI font (6).
  EXPECT_EQ(watch_widest(),
            (int32_t)(strlen("nosuch: ") * 8 + strlen("Unknown symbol 'nosuch'") * 6));
}

TEST_F(Watch, InsertAtAPositionMovesAndDeletes) {
  watch_add(-1, "a1");
  watch_add(-1, "a2");
  watch_add(0, "a0");
  EXPECT_EQ(fixture::list().items, (std::vector<std::string>{"a0", "a1", "a2"}));
  watch_select(0);
  watch_command(CM_WatchMoveUp);  // the first up: nothing
  EXPECT_EQ(watch_selected(), 0);
  watch_command(CM_WatchMoveDown);
  EXPECT_EQ(fixture::list().items, (std::vector<std::string>{"a1", "a0", "a2"}));
  EXPECT_EQ(watch_selected(), 1);  // the selection follows
  watch_select(2);
  int before = fixture::list().changes;
  watch_command(CM_WatchMoveDown);  // the last down: nothing
  EXPECT_EQ(fixture::list().changes, before);
  watch_command(CM_WatchDelete);
  EXPECT_EQ(fixture::list().items, (std::vector<std::string>{"a1", "a0"}));
  EXPECT_EQ(watch_selected(), 1);
  watch_clear();
  EXPECT_EQ(watch_count(), 0);
  EXPECT_EQ(watch_selected(), -1);
}

TEST_F(Watch, AddEditAndTypeToAdd) {
  auto& d = fixture::dialogs();
  d.answers = {"counter", "p[1]", "\x1b"};
  snprintf(LastExpression, sizeof LastExpression, "old");
  watch_command(CM_WatchAdd);
  watch_command(CM_WatchEdit);
  EXPECT_EQ(fixture::list().items, (std::vector<std::string>{"p[1]"}));
  EXPECT_EQ(std::string(watch_value(0)), "20");
  EXPECT_EQ(std::string(LastExpression), "p[1]");
  EXPECT_EQ(d.titles, (std::vector<int>{1480, 1480}));
  EXPECT_EQ(d.offered, (std::vector<std::string>{"old", "counter"}));
  // A letter typed into the list: the dialog opens with a line feed and the letter, which it
  // shows unselected with the caret after it.
  EXPECT_TRUE(watch_char('e'));
  EXPECT_EQ(d.offered.back(), "\ne");
  EXPECT_FALSE(watch_char('+'));
  // An edit into an expression held elsewhere would make two: refused.
  watch_add(-1, "counter");
  watch_select(1);
  d.answers = {"p[1]"};
  watch_command(CM_WatchEdit);
  EXPECT_EQ(fixture::list().items, (std::vector<std::string>{"p[1]", "counter"}));
}

TEST_F(Watch, ChangeValueAndItsMessages) {
  auto& d = fixture::dialogs();
  watch_add(-1, "counter");
  watch_add(-1, "eax");
  watch_add(-1, "nosuch");
  struct {
    int32_t index;
    const char* answer;
    const char* message;  // "" none
  } cases[] = {
      {0, "counter+10", ""},
      {1, "5", "Information|Value error: Expression has no valid write address"},
      {2, "5", "Information|Expression error: Unknown symbol 'nosuch'"},
      {0, "s", "Information|Value error: Expression type mismatches"},
  };
  for (auto& c : cases) {
    d.messages.clear();
    d.answers = {c.answer};
    watch_select(c.index);
    int changes = fixture::list().changes;
    watch_command(CM_WatchChangeValue);
    EXPECT_EQ(d.messages,
              c.message[0] ? std::vector<std::string>{c.message} : std::vector<std::string>{})
        << c.answer;
    EXPECT_EQ(fixture::list().changes, changes);  // a value change is no list change
  }
  EXPECT_EQ(world::peek<int32_t>(0x402000), 5);
  EXPECT_EQ(std::string(watch_value(0)), "5");
  EXPECT_EQ(d.titles.front(), 1370);
  EXPECT_EQ(d.offered.front(), "-5");  // the current value is offered
}

TEST_F(Watch, WidthValueClamped) {
  WatchWidth = 300;
  fixture::stop();
  fixture::start();
  watch_add(-1, "counter");  // widest: 9 * 8 + 2 * 6 = 84
  watch_set_client_width(40);
  watch_command(CM_WatchNarrower);  // 330, then at most client + 30 = 70, at most 84
  EXPECT_EQ(watch_width(), 70);
  watch_command(CM_WatchWider);
  watch_command(CM_WatchWider);
  watch_command(CM_WatchWider);
  EXPECT_EQ(watch_width(), 0);
}

TEST_F(Watch, InspectPathsAreOnePerExpression) {
  struct {
    const char* expression;
    const char* path;
  } cases[] = {
      {"counter", "\\@WATCH\\counter\\"}, {"'\\n'", "\\@WATCH\\'%5Cn'\\"},
      {"..", "\\@WATCH\\%2E%2E\\"},       {"a%b", "\\@WATCH\\a%25b\\"},
      {"...", "\\@WATCH\\...\\"},
  };
  for (auto& c : cases) {
    char path[INS_PATH_MAX];
    watch_inspect_path(c.expression, path, (int32_t)sizeof path);
    EXPECT_STREQ(path, c.path);
    // Read back, every path names its own expression again.
    char back[INS_NAME_MAX];
    const char* name = path + strlen("\\@WATCH\\");
    ins_unescape_name(name, (int32_t)strlen(name) - 1, back, (int32_t)sizeof back);
    EXPECT_STREQ(back, c.expression);
  }
  watch_add(-1, "counter");
  watch_select(0);
  watch_command(CM_WatchInspect);
  EXPECT_EQ(fixture::dialogs().inspected, (std::vector<std::string>{"\\@WATCH\\counter\\"}));
}

}  // namespace
