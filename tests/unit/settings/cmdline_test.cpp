// The debugger's command line: what each form requests and what it logs.
#include "app/cmdline.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "log_capture.h"

namespace {

struct Case {
  const char* what;
  std::string line;
  std::string program;
  uint32_t pid;
  uint32_t event;
  bool run;
  std::string target;
  bool maximize;
  std::vector<std::string> log;  // after the "cmdline=" line
  std::string arguments = "";    // the program's own command line
  bool too_long = false;         // a program path that does not fit
};

const std::string kLong(600, 'x');

// One case to a few lines: what, the line, then the requests and the log.
// clang-format off
const Case kCases[] = {
    {"just-in-time hand-shake", "\"C:\\qk\\qk.exe\" -pid=123 -event=45", "", 123, 45, false, "",
     false,
     {"param name='pid'", "param value='123'", "param name='event'", "param value='45'"}},
    {"quoted program path with blanks", "\"C:\\qk\\qk.exe\" \"C:\\Program Files\\my app.exe\"",
     "C:\\Program Files\\my app.exe", NO_PROCESS, 0, false, "", false,
     {"default value='C:\\Program Files\\my app.exe'"}},
    {"program run to a target", "qk.exe -run=main app.exe", "app.exe", NO_PROCESS, 0, true,
     "main", false, {"param name='run'", "param value='main'", "default value='app.exe'"}},
    // Words after the program path are the program's, switches included, as written.
    {"arguments after the program", "qk.exe -quiet \"C:\\my app.exe\" /c  exit \"7 8\" -run=x",
     "C:\\my app.exe", NO_PROCESS, 0, false, "", false,
     {"param name='quiet'", "default value='C:\\my app.exe'",
      "program arguments='/c  exit \"7 8\" -run=x'"},
     "/c  exit \"7 8\" -run=x"},
    {"maximize, slash form", "qk.exe /maximize", "", NO_PROCESS, 0, false, "", true,
     {"param name='maximize'"}},
    {"unknown parameter", "qk.exe -bogus=1 -maximize", "", NO_PROCESS, 0, false, "", true,
     {"param name='bogus'", "param value='1'", "WARNING: Unknown parameter name 'bogus'",
      "param name='maximize'"}},
    {"C notation, colon and blanks around it", "qk.exe /pid : 0x1F -event:010", "", 0x1F, 8,
     false, "", false,
     {"param name='pid'", "param value='0x1F'", "param name='event'", "param value='010'"}},
    // The debugger's own name unquoted: its drive colon does not start a program path.
    {"unquoted own path", "C:\\qk\\qk.exe -pid=7", "", 7, 0, false, "", false,
     {"param name='pid'", "param value='7'"}},
    // A path value keeps its drive colon and its dashes.
    {"file parameter with a drive and dashes", "qk.exe -file=C:\\work\\my-app.exe",
     "C:\\work\\my-app.exe", NO_PROCESS, 0, false, "", false,
     {"param name='file'", "param value='C:\\work\\my-app.exe'"}},
    {"over-long bare token", "qk.exe -maximize " + kLong + " x", kLong.substr(0, 259),
     NO_PROCESS, 0, false, "", true,
     {"param name='maximize'", "default value='" + kLong.substr(0, 259) + "'",
      "WARNING: The program path is too long; ignored", "program arguments='x'"},
     "x", true},
    {"over-long file value", "qk.exe -file=" + kLong, kLong.substr(0, 259), NO_PROCESS, 0,
     false, "", false,
     {"param name='file'", "param value='" + kLong.substr(0, 259) + "'",
      "WARNING: The value of parameter 'file' is too long; ignored"},
     "", true},
    {"over-long run target", "qk.exe -run=" + kLong, "", NO_PROCESS, 0, false, "", false,
     {"param name='run'", "param value='" + kLong.substr(0, 259) + "'",
      "WARNING: The value of parameter 'run' is too long; ignored"}},
    {"over-long quoted parameter name", "qk.exe -\"" + kLong + "\"", "", NO_PROCESS, 0, false,
     "", false,
     {"param name='" + kLong.substr(0, 259) + "'",
      "WARNING: Unknown parameter name '" + kLong.substr(0, 259) + "'"}},
    {"empty quoted token and an unterminated quote", "qk.exe \"\" \"C:\\a b.exe", "C:\\a b.exe",
     NO_PROCESS, 0, false, "", false, {"default value='C:\\a b.exe'"}},
};
// clang-format on

TEST(CommandLine, EachFormRequestsAndLogsWhatItSays) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    CommandLineState s;
    std::vector<std::string> lines = logged_lines([&] { ParseCommandLine(c.line.c_str(), &s); });
    EXPECT_EQ(s.program_path, c.program);
    EXPECT_EQ(s.pid, c.pid);
    EXPECT_EQ(s.event, c.event);
    EXPECT_EQ(s.run != 0, c.run);
    EXPECT_EQ(s.run_target, c.target);
    EXPECT_EQ(s.maximize != 0, c.maximize);
    EXPECT_EQ(s.program_arguments, c.arguments);
    EXPECT_EQ(s.path_too_long != 0, c.too_long);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines[0], "cmdline='" + c.line.substr(0, MAXCMDLINE) + "'");
    EXPECT_EQ(std::vector<std::string>(lines.begin() + 1, lines.end()), c.log);
  }
}

TEST(CommandLine, TextBeyondItsBoundIsNotLookedAtAndIsNamed) {
  // Blanks up to the bound, then what is lost: short, and longer than the warning shows.
  const std::string head = "qk.exe -pid=5 ";
  const std::string pad(MAXCMDLINE - head.size(), ' ');
  const std::string lost_path = "\"C:\\my programs\\app.exe\" -maximize";
  const std::string long_tail(300, 'y');
  struct {
    std::string tail, named;
  } cases[] = {
      {lost_path, lost_path},
      {long_tail, long_tail.substr(0, 200) + "..."},
      {long_tail.substr(0, 200), long_tail.substr(0, 200)},
  };
  for (const auto& c : cases) {
    std::string line = head + pad + c.tail;
    CommandLineState s;
    std::vector<std::string> lines = logged_lines([&] { ParseCommandLine(line.c_str(), &s); });
    EXPECT_EQ(s.pid, 5u);
    EXPECT_FALSE(s.maximize);
    EXPECT_STREQ(s.program_path, "");
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[0], "cmdline='" + line.substr(0, MAXCMDLINE) + "'");
    EXPECT_EQ(lines[1],
              "WARNING: The command line is longer than 784 bytes; cut, losing '" + c.named + "'");
  }
  // Exactly at the bound nothing is lost.
  std::string line = head + pad;
  CommandLineState s;
  std::vector<std::string> lines = logged_lines([&] { ParseCommandLine(line.c_str(), &s); });
  EXPECT_EQ(lines.size(), 3u);
}

}  // namespace

namespace {

// Scripts and tests ask for no message boxes; it is no unknown parameter.
TEST(CommandLine, QuietAsksForNoMessageBoxes) {
  CommandLineState s;
  std::vector<std::string> lines =
      logged_lines([&] { ParseCommandLine("qk.exe /quiet app.exe", &s); });
  EXPECT_EQ(s.quiet, 1);
  EXPECT_STREQ(s.program_path, "app.exe");
  EXPECT_EQ(lines, (std::vector<std::string>{"cmdline='qk.exe /quiet app.exe'",
                                             "param name='quiet'", "default value='app.exe'"}));
  ParseCommandLine("qk.exe app.exe", &s);
  EXPECT_EQ(s.quiet, 0);
}

}  // namespace
