// The command-line panel's model: registered commands by name, everything else to the shell,
// and the texts run kept newest first.
#include "views/cmdline.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/notify.h"
#include "plugins/commands.h"

namespace {

std::vector<std::string> shell_ran, hello_ran, first_ran;

void QK_CALL Hello(char* parameters) { hello_ran.push_back(parameters); }
void QK_CALL First(char* parameters) { first_ran.push_back(parameters); }
void QK_CALL Second(char*) { ADD_FAILURE() << "the command registered second ran"; }

class Cmdline : public ::testing::Test {
 protected:
  void SetUp() override {
    notify_init();
    CommandsInit();
    CmdlineInit();
    shell_ran.clear();
    hello_ran.clear();
    first_ran.clear();
    Cmdline_SetShellRunner([](const char* command) {
      shell_ran.push_back(command);
      return true;
    });
    RegisterCommand(nullptr, "[hello] Says hello", Hello);
    RegisterCommand(nullptr, "[twice] The first", First);
    RegisterCommand(nullptr, "[twice] The second", Second);
    RegisterCommand(nullptr, "No brackets: no name", Second);
  }
  void TearDown() override {
    Cmdline_SetShellRunner(nullptr);
    CmdlineDone();
    CommandsDone();
    notify_done();
  }
};

TEST_F(Cmdline, RegisteredNamesRunTheirCommandAndTheRestGoesToTheShell) {
  EXPECT_EQ(Cmdline_Execute("hello  to you"), CMDLINE_Plugin);
  EXPECT_EQ(Cmdline_Execute("twice x"), CMDLINE_Plugin);
  EXPECT_EQ(Cmdline_Execute("helloworld"), CMDLINE_Shell);  // a name is a whole word
  EXPECT_EQ(Cmdline_Execute("dir C:\\"), CMDLINE_Shell);
  EXPECT_EQ(Cmdline_Execute(" hello"), CMDLINE_Shell);  // never the unnamed command
  EXPECT_EQ(Cmdline_Execute(""), CMDLINE_None);
  EXPECT_EQ(hello_ran, (std::vector<std::string>{"to you"}));
  EXPECT_EQ(first_ran, (std::vector<std::string>{"x"}));  // the first of one name
  EXPECT_EQ(shell_ran, (std::vector<std::string>{"helloworld", "dir C:\\", " hello"}));
  // A text of any length is cut to the combo box's 260 characters.
  EXPECT_EQ(Cmdline_Execute(std::string(1000, 'y').c_str()), CMDLINE_Shell);
  EXPECT_EQ(shell_ran.back(), std::string(260, 'y'));
}

TEST_F(Cmdline, HistoryKeepsEachTextOnceNewestFirst) {
  for (const char* t : {"a", "b", "a", "c"}) Cmdline_Execute(t);
  ASSERT_EQ(Cmdline_HistoryCount(), 3);
  EXPECT_STREQ(Cmdline_HistoryAt(0), "c");
  EXPECT_STREQ(Cmdline_HistoryAt(1), "a");
  EXPECT_STREQ(Cmdline_HistoryAt(2), "b");
  for (int i = 0; i < 40; i++) Cmdline_Execute(("cmd" + std::to_string(i)).c_str());
  ASSERT_EQ(Cmdline_HistoryCount(), CMDLINE_HISTORY);
  EXPECT_STREQ(Cmdline_HistoryAt(0), "cmd39");
  EXPECT_STREQ(Cmdline_HistoryAt(CMDLINE_HISTORY - 1), "cmd8");
  EXPECT_EQ(Cmdline_HistoryAt(CMDLINE_HISTORY), nullptr);
  // A shell command that cannot start is still kept, to be corrected and run again.
  Cmdline_SetShellRunner([](const char*) { return false; });
  EXPECT_EQ(Cmdline_Execute("nosuchprogram"), CMDLINE_None);
  EXPECT_STREQ(Cmdline_HistoryAt(0), "nosuchprogram");
}

}  // namespace
