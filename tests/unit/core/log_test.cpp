/*
 * Checks the log by writing through its public calls, closing it and reading the file back as
 * lines. Most tests go through logged(), which brackets a body with log_open and log_close and
 * strips the opening and closing lines, so a test compares only what its body wrote. Stamps come
 * from the shared counter tick, so expected values are computed from its value rather than fixed.
 * The last test covers only the rule that turns a program path into a log path.
 */
#include "core/log.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "test_support.h"

namespace {

// Opens a fresh log, runs the body, closes it and returns the file's lines after the three
// opening ones, with every stamp " N\t" replaced by " #\t" so the test reads the layout.
template <typename Body>
std::vector<std::string> logged(Body body, uint32_t* first_tick = nullptr) {
  log_open();
  // After log_open the counter holds the stamp of the third opening line, so the body's first line
  // gets the next value.
  if (first_tick) *first_tick = tick + 1;
  body();
  log_close();
  std::vector<std::string> lines = split_lines(read_file(log_path()));
  lines.erase(lines.begin(), lines.begin() + 3);
  // The closing line is dropped only when it is there, so a log that ends in something else keeps
  // its last line.
  if (!lines.empty() && lines.back().find("\tBye!") != std::string::npos) lines.pop_back();
  return lines;
}

TEST(Log, OpeningLinesAndFileName) {
  log_open();
  // The three opening lines take one stamp each, so the first of them is two behind the counter.
  uint32_t hello_tick = tick - 2;
  log_close();
  std::vector<std::string> lines = split_lines(read_file(log_path()));
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[0], " " + std::to_string(hello_tick) + "\tHello from <" + log_path() + ">");
  // The tab must follow one leading blank and the digits of the stamp: for stamp 12 it stands at
  // index 3.
  EXPECT_EQ(lines[1].find("\tCurrent time: "), std::to_string(hello_tick + 1).size() + 1);
  EXPECT_EQ(lines[2].find("\tCurrent date: "), std::to_string(hello_tick + 2).size() + 1);
  EXPECT_EQ(lines[3], " " + std::to_string(hello_tick + 3) + "\tBye!");
  std::string path = log_path();
  EXPECT_EQ(path.substr(path.size() - 15), "/core_tests.log") << path;
}

TEST(Log, StampsAcrossPartialLines) {
  uint32_t t0 = 0;
  auto lines = logged(
      [] {
        log_printf("a\nb\n");
        log_printf("part one, ");
        log_printf("part two\n");
        log_warning("disk %d", 3);
        log_line("milestone...");
        // A null text writes nothing and uses no stamp: the "x" that follows gets s(5), right
        // after the milestone's s(4).
        log_text(nullptr);
        log_text("x\n\ny\n");
      },
      &t0);
  auto s = [&](uint32_t k) { return " " + std::to_string(t0 + k) + "\t"; };
  std::vector<std::string> want = {s(0) + "a",         s(1) + "b",
                                   s(2) + "part one, part two", s(3) + "WARNING: disk 3",
                                   s(4) + "milestone...", s(5) + "x", s(6), s(7) + "y"};
  EXPECT_EQ(lines, want);
}

TEST(Log, DumpLayout) {
  unsigned char bytes[20];
  for (int i = 0; i < 20; i++) bytes[i] = (unsigned char)(0x40 + i);
  // Three bytes outside plain ASCII text: 0x7F and 0x0A must show as dots in the character column,
  // while 0xE9 is written as it is.
  bytes[3] = 0x7F;
  bytes[17] = 0x0A;
  bytes[18] = 0xE9;
  uint32_t t0 = 0;
  auto lines = logged(
      [&] {
        log_printf("before\n");
        log_dump(bytes, 20);
        // A dump of length zero adds no row, hence four lines in all: before, two rows, after.
        log_dump(bytes, 0);
        log_printf("after\n");
      },
      &t0);
  ASSERT_EQ(lines.size(), 4u);
  char addr0[32], addr1[32];
  snprintf(addr0, sizeof addr0, "%8lX", (unsigned long)(uintptr_t)bytes);
  snprintf(addr1, sizeof addr1, "%8lX", (unsigned long)(uintptr_t)(bytes + 16));
  // Rows carry no stamp; the short row pads three blanks per missing byte plus the missing
  // group gap, so both character columns start at the same place.
  EXPECT_EQ(lines[1], std::string(addr0) +
                          "  40 41 42 7F 44 45 46 47  48 49 4A 4B 4C 4D 4E 4F @AB.DEFGHIJKLMNO");
  EXPECT_EQ(lines[2], std::string(addr1) + "  50 0A E9 53" + std::string(12 * 3 + 1, ' ') +
                          " P.\xE9S");
  EXPECT_EQ(lines[1].find('@'), lines[2].find('P'));
  EXPECT_EQ(lines[3], " " + std::to_string(t0 + 1) + "\tafter");
}

TEST(Log, ClosedLogWritesNothing) {
  log_open();
  log_close();
  // Neither the stamp counter nor the file may change through any of the calls below.
  uint32_t before = tick;
  std::string file = read_file(log_path());
  log_printf("lost\n");
  log_warning("lost");
  unsigned char b[4] = {};
  log_dump(b, 4);
  log_caller("OK\n");
  EXPECT_EQ(tick, before);
  EXPECT_EQ(read_file(log_path()), file);
}

TEST(Log, CallerNamesTheRoutineAddress) {
  auto lines = logged([] { log_caller("OK\n"); });
  ASSERT_EQ(lines.size(), 1u);
  // Without a symbol map the routine prints as its address.
  EXPECT_NE(lines[0].find("\t["), std::string::npos);
  EXPECT_EQ(lines[0].substr(lines[0].size() - 5), "]: OK") << lines[0];
}

TEST(Log, LimitLeavesOneWarningAndKeepsRunning) {
  // The limit is a global, so it is put back for the tests that follow.
  int32_t saved = LOG_LIMIT;
  auto lines = logged([] {
    LOG_LIMIT = 300;
    // Each line has 27 or 28 characters before its stamp, so 300 is reached after about ten of the
    // fifty.
    for (int i = 0; i < 50; i++) log_printf("line %d of a chatty program\n", i);
  });
  LOG_LIMIT = saved;
  ASSERT_FALSE(lines.empty());
  EXPECT_NE(lines.back().find("WARNING: Logfile limit overflow"), std::string::npos);
  EXPECT_LT(lines.size(), 12u);
}

TEST(Log, FileNameRule) {
  struct Case {
    const char* exe;
    const char* log;
  } cases[] = {
      {"C:\\tools\\qk.exe", "C:\\tools\\qk.log"},
      {"C:\\tools\\.hidden", "C:\\tools\\.hidden.log"},
      {"C:\\tools\\noext", "C:\\tools\\noext.log"},
      {"C:\\a.b\\c", "C:\\a.b\\c.log"},
      {"/x/y/app.tar.gz", "/x/y/app.tar.log"},
      {"..rc", "..rc.log"},
  };
  for (const Case& c : cases) {
    char out[260];
    ASSERT_TRUE(log_name_for(c.exe, out, sizeof out)) << c.exe;
    EXPECT_STREQ(out, c.log);
  }
  // A path that would not fit with ".log" is refused, never written past the buffer.
  std::string longpath(258, 'a');
  char out[260];
  memset(out, 'Z', sizeof out);
  EXPECT_FALSE(log_name_for(longpath.c_str(), out, sizeof out));
  // The longest name that fits: 255 characters, 4 for ".log" and the terminator make exactly 260.
  EXPECT_TRUE(log_name_for(std::string(255, 'a').c_str(), out, sizeof out));
}

}  // namespace
