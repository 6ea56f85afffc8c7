// The whole qk.exe under Wine: start, close with WM_CLOSE, and read the order of its log.
#include <gtest/gtest.h>

#include <algorithm>

#include "drive.h"

namespace {

// Finds `want` in order: each line must come after the previous one found.
size_t expect_after(const std::vector<std::string>& lines, size_t from, const std::string& want) {
  for (size_t i = from; i < lines.size(); i++)
    if (lines[i].rfind(want, 0) == 0) return i + 1;
  ADD_FAILURE() << "missing after line " << from << ": " << want;
  return from;
}

// Lines [from, to) must all be module "<routine>: OK" lines, the routine named from qk.map (a
// name without blanks, not a bare "[%06X]" address); returns how many there are.
int count_ok_lines(const std::vector<std::string>& lines, size_t from, size_t to) {
  for (size_t i = from; i < to; i++) {
    const std::string& l = lines[i];
    size_t at = l.find(": OK");
    EXPECT_TRUE(at != std::string::npos && at > 0 && at + 4 == l.size() && l[0] != '[' &&
                l.find(' ') == at + 1)
        << l;
  }
  return (int)(to - from);
}

TEST(Startup, CleanRunLogsTheSpineInOrderAndExitsWithZero) {
  QkProcess p;
  std::string folder = make_run_folder(QK_EXE, "startup");
  ASSERT_TRUE(start_qk(&p, folder, ""));
  HWND main = find_main_window(p, 30000);
  ASSERT_NE(main, nullptr);
  char caption[256];
  GetWindowTextA(main, caption, sizeof caption);
  EXPECT_STREQ(caption, "Vexa Debugger 0.1,  release 20.12.2026");
  PostMessageA(main, WM_CLOSE, 0, 0);
  DWORD code = wait_exit(&p, 30000);
  close_process(&p);
  EXPECT_EQ(code, 0u);

  std::string log = read_text_file(folder + "\\qk.log");
  std::vector<std::string> lines = log_texts(log);
  ASSERT_GE(lines.size(), 3u) << log;
  EXPECT_EQ(lines[0], "Hello from <" + folder + "\\qk.log>");
  EXPECT_EQ(lines[1].rfind("Current time: ", 0), 0u);
  EXPECT_EQ(lines[2].rfind("Current date: ", 0), 0u);
  size_t at = 3;
  at = expect_after(lines, at, "Allocating global resources...");
  at = expect_after(lines, at, "Preinit: Loading fonts...");
  at = expect_after(lines, at, "Preinit: OK.");
  at = expect_after(lines, at, "Loading primary mapfile...");
  at = expect_after(lines, at, "Initiating debugger...");
  size_t starts = at;
  at = expect_after(lines, at, "Creating main window...");
  // One "<routine>: OK" per module start, nothing else between.
  EXPECT_GE(count_ok_lines(lines, starts, at - 1), 12);
  at = expect_after(lines, at, "Starting main loop");
  at = expect_after(lines, at, "Shutting down the debugger...");
  size_t stops = at;
  at = expect_after(lines, at, "Freeing global resources...");
  EXPECT_GE(count_ok_lines(lines, stops, at - 1), 10);
  for (const char* want : {"notify_init: OK", "settings_init: OK", "settings_done: OK"})
    EXPECT_NE(std::find(lines.begin(), lines.end(), want), lines.end()) << want;
  at = expect_after(lines, at, "\t\t~~~ Memory Status ~~~");
  ASSERT_LE(at + 4, lines.size()) << log;
  EXPECT_EQ(lines[at], "\tblocks: 0");
  EXPECT_EQ(lines[at + 1], "\tsize: 0");
  EXPECT_EQ(lines[at + 2], "\textent: 0");
  EXPECT_EQ(lines[at + 3], "Bye!");
  EXPECT_EQ(lines.size(), at + 4);
}

TEST(Startup, UnknownCommandIsHandledAndQuitCommandEndsTheProgram) {
  QkProcess p;
  std::string folder = make_run_folder(QK_EXE, "commands");
  ASSERT_TRUE(start_qk(&p, folder, ""));
  HWND main = find_main_window(p, 30000);
  ASSERT_NE(main, nullptr);
  SendMessageA(main, WM_COMMAND, 12345, 0);  // nobody's id: nothing happens
  EXPECT_TRUE(IsWindow(main));
  PostMessageA(main, WM_COMMAND, 10079, 0);  // Quit debugger
  EXPECT_EQ(wait_exit(&p, 30000), 0u);
  close_process(&p);
  std::vector<std::string> lines = log_texts(read_text_file(folder + "\\qk.log"));
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.back(), "Bye!");
}

}  // namespace
