// The log panel's model against files in memory and a generated file of any size, drawn with the
// renderer's fake device (font SYSTEM: 8 pixels a character, 16 high).
#include "views/logtail.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "core/zone.h"
#include "log_capture.h"
#include "ui/rendput.h"
#include "ui/rendrec.h"

namespace {

// A file in memory that fails the test on any read outside it.
struct MemFile {
  // Tests append to this string to play a growing log; the view learns the new length only from
  // the next log_set_size call.
  std::string bytes;
  int reads = 0;
};
uint32_t mem_read(void* user, uint64_t offset, void* buf, uint32_t n) {
  MemFile* f = static_cast<MemFile*>(user);
  f->reads++;
  // The bound covers the whole request, so the view must cut its reads to the file's size itself.
  // EXPECT_LE does not stop the function, and the check below keeps the subtraction from wrapping
  // when offset is past the end.
  EXPECT_LE(offset + n, f->bytes.size()) << "read past the file at " << offset;
  if (offset >= f->bytes.size()) return 0;
  uint32_t got = uint32_t(std::min<uint64_t>(n, f->bytes.size() - offset));
  memcpy(buf, f->bytes.data() + offset, got);
  return got;
}

// A generated file of `size` bytes: 32-byte lines "%030llu\n" numbered from 0.
struct BigFile {
  uint64_t size;
  // The two start at opposite extremes so the first read sets both. highest is exclusive, one past
  // the last byte requested.
  uint64_t lowest = ~0ull, highest = 0;
};
uint32_t big_read(void* user, uint64_t offset, void* buf, uint32_t n) {
  BigFile* f = static_cast<BigFile*>(user);
  if (offset < f->lowest) f->lowest = offset;
  // The requested end is recorded, not the delivered one, so a request running past the file shows
  // up although the loop below cuts it short.
  if (offset + n > f->highest) f->highest = offset + n;
  char* out = static_cast<char*>(buf);
  uint32_t i = 0;
  for (; i < n && offset + i < f->size; i++) {
    uint64_t o = offset + i, line = o / 32, col = o % 32;
    if (col == 31) {
      out[i] = '\n';
    } else {
      char text[40];
      snprintf(text, sizeof text, "%031llu", (unsigned long long)line);
      out[i] = text[col];
    }
  }
  return i;
}

// The page's text without the CR of each line end and the blank of its column step.
std::string plain(const char* t) {
  std::string s;
  bool start = true;
  for (; t && *t; t++) {
    if (*t == '\r') continue;
    // Only one blank is dropped per line, because start turns false after it; a second leading
    // blank belongs to the log's own text and stays. A CR leaves start as it was.
    if (!(start && *t == ' ')) s += *t;
    start = *t == '\n';
  }
  return s;
}

// Fixture for a view over a MemFile. open() puts the view on a text, page() returns what it shows,
// and TearDown releases everything and checks for leaks.
class LogTail : public ::testing::Test {
 protected:
  void SetUp() override {
    RecReset();
    Rend_CacheInit();
  }
  void TearDown() override {
    log_view_free(&v);
    Rend_CacheDone();
    // This counts after the view and the cache have let go of their blocks, so text that a test
    // itself took from Rend_GetText or log_copy and did not zone_free fails here too.
    EXPECT_EQ(zone_totals().blocks, 0u) << "the log view leaked";
  }
  void open(const std::string& text, int lines_high = 5) {
    file.bytes = text;
    log_view_init(&v, {&file, mem_read}, "Error, Warn, Info, Debug");
    v.width = 400;
    // One line is 16 pixels high, so the default of 5 gives a page of exactly five whole lines;
    // the expected tops and page steps in the tests rest on that.
    v.height = lines_high * 16;
    log_open(&v);
    log_set_size(&v, text.size());
  }
  std::string page() {
    char* t = Rend_GetText(v.doc, 0, Rend_DataLength(v.doc));
    std::string s = plain(t);
    zone_free(t);
    return s;
  }
  MemFile file;
  LogView v{};
};

// Both ends are included. A line takes 7 bytes up to number 9 and 8 bytes from 10 to 99.
std::string numbered(int from, int to) {
  std::string s;
  for (int i = from; i <= to; i++) s += "line " + std::to_string(i) + "\n";
  return s;
}

}  // namespace

TEST(LogLevels, FirstWordDecidesCaseSensitively) {
  LogKeywords keys;
  log_parse_keywords(&keys, " Error ,Warn,, info ,Debug,Trace ");
  // Six commas-separated places give five keywords: the empty one between the two commas is
  // skipped, and blanks around a word are trimmed.
  ASSERT_EQ(keys.count, 5);
  EXPECT_EQ(keys.items[2].level, 2) << "keywords are read without regard to case";
  // Trace, the fifth keyword, gets level 3, the same as Debug in the cases below.
  EXPECT_EQ(keys.items[4].level, 3);
  log_parse_keywords(&keys, "Error, Warn, Info, Debug");
  // Blanks, tabs and digits ahead of the first word are passed over. The keyword must then end at
  // something other than a letter, so ':', '2', '.' and '_' all end it. A line without a level
  // gives -1.
  struct {
    const char* line;
    int level;
  } cases[] = {
      {" 12\tError: no file\n", 0},  // as the diagnostic log writes its lines
      {"Error: at the line's very start", 0},
      {"ERROR loud", -1},            // the match is case-sensitive
      {"Warning: longer word", -1},  // Warn followed by a letter
      {"Error2 counts", 0},
      {"Warn", 1},
      {"  Info.", 2},
      {"Debug_x", 3},
      {"12 34 ", -1},
      {"", -1},
      {"Errors happen", -1},
      {"line 1 Error", -1},  // only the first word counts
  };
  for (auto& c : cases) EXPECT_EQ(log_line_level(&keys, c.line, strlen(c.line)), c.level) << c.line;
}

TEST(LogFilename, ExpandsBesideTheProgramAndRefusesWhatDoesNotFit) {
  char out[260];
  // A relative pattern is put in the program's directory, while one with a drive or a leading
  // backslash stays where it points. The base name loses only its last extension, so prog.v2.exe
  // gives prog.v2.
  struct {
    const char* pattern;
    const char* program;
    const char* want;
  } cases[] = {
      {"*.log", "C:\\app\\prog.exe", "C:\\app\\prog.log"},
      {"logs\\*-*.txt", "C:\\app\\prog.exe", "C:\\app\\logs\\prog-prog.txt"},
      {"D:\\logs\\*.log", "C:\\app\\prog.exe", "D:\\logs\\prog.log"},
      {"\\share\\*.log", "C:\\app\\prog.v2.exe", "\\share\\prog.v2.log"},
      {"*.log", "C:\\app\\.hidden", "C:\\app\\.hidden.log"},  // leading dots are the name
      {"*.log", "", ".log"},
      {"Z:/tmp/qk.log", "C:\\app\\prog.exe", "Z:/tmp/qk.log"},
  };
  for (auto& c : cases) {
    EXPECT_TRUE(log_expand_filename(c.pattern, c.program, out, sizeof out)) << c.pattern;
    EXPECT_STREQ(out, c.want);
  }
  // Every '*' is the base name: a pattern from an options file can ask for far more than a path.
  std::string program = "C:\\app\\" + std::string(100, 'p') + ".exe";
  // Three names of 100 characters and the 7 of the directory make 307, too many for the 259 that
  // fit beside the terminator. A refusal also empties the buffer, so no half-built path is left in
  // it.
  EXPECT_FALSE(log_expand_filename("***", program.c_str(), out, sizeof out));
  EXPECT_STREQ(out, "");
  // 152 x's, the 7 of the directory and the 100 of the name fill the buffer to exactly 259; the
  // extra x two lines on leaves no room for the terminator.
  std::string fits = std::string(259 - 7 - 100, 'x');  // 7 for "C:\app\"
  EXPECT_TRUE(log_expand_filename((fits + "*").c_str(), program.c_str(), out, sizeof out));
  EXPECT_EQ(strlen(out), 259u);
  EXPECT_FALSE(log_expand_filename((fits + "*x").c_str(), program.c_str(), out, sizeof out));
}

TEST(LogLines, MovesStayInsideTheFile) {
  // Lines start at 0, 3, 6 (empty), 7 and 42, and the file ends at 46 without a newline.
  MemFile f{"ab\ncd\n\nlonger line than twenty bytes here\nlast"};
  LogReader r{&f, mem_read};
  uint64_t end = f.bytes.size();
  EXPECT_EQ(log_next_line(&r, 0, end), 3u);
  EXPECT_EQ(log_next_line(&r, 6, end), 7u);
  EXPECT_EQ(log_next_line(&r, 7, end), 42u) << "a line longer than one chunk";
  EXPECT_EQ(log_next_line(&r, 42, end), end) << "the unterminated last line";
  EXPECT_EQ(log_line_start(&r, 0), 0u);
  EXPECT_EQ(log_line_start(&r, 2), 0u) << "the first line, read back to offset 0 only";
  EXPECT_EQ(log_line_start(&r, 3), 3u);
  EXPECT_EQ(log_line_start(&r, 40), 7u);
  EXPECT_EQ(log_prev_line(&r, 42), 7u);
  // The end of the file belongs to the unterminated last line, so its start is 42 and not 46.
  EXPECT_EQ(log_line_start(&r, end), 42u);
  EXPECT_EQ(log_prev_line(&r, 3), 0u);
  EXPECT_EQ(log_prev_line(&r, 0), 0u);
  // Line numbers count from 1 here, and a number beyond the last line stops at the end of the
  // file.
  EXPECT_EQ(log_goto_line(&r, 1, end), 0u);
  EXPECT_EQ(log_goto_line(&r, 3, end), 6u);
  EXPECT_EQ(log_goto_line(&r, 99, end), end);
}

TEST(LogLines, PercentGoToOnAFileOverFourGigabytes) {
  uint64_t size = 5ull << 30;
  EXPECT_EQ(log_percent_offset(size, 50), size / 2);
  EXPECT_EQ(log_percent_offset(size, 100), size);
  EXPECT_EQ(log_percent_offset(size, 1000), size) << "beyond 100 is the end";
  // Multiplying this size by the percentage first would wrap in 64 bits, so the result must be
  // reached another way.
  EXPECT_EQ(log_percent_offset(~0ull, 100), ~0ull);
  RecReset();
  Rend_CacheInit();
  BigFile f{size};
  LogView v;
  log_view_init(&v, {&f, big_read}, "Error");
  v.height = 10 * 16;
  log_open(&v);
  log_set_size(&v, size);
  EXPECT_TRUE(v.follow);
  EXPECT_EQ(v.top, size - 10 * 32) << "opened at the end";
  // The scroll bar works in units of 1 << shift bytes, which keeps its range small however large
  // the file is.
  EXPECT_LT(v.bar_range, 4096u);
  EXPECT_TRUE(log_goto_text(&v, "%50"));
  EXPECT_EQ(v.top, size / 2 / 32 * 32) << "the line holding the middle byte";
  EXPECT_FALSE(v.follow);
  char want[40];
  snprintf(want, sizeof want, "%031llu", (unsigned long long)(size / 2 / 32));
  char* text = Rend_GetText(v.doc, 0, Rend_DataLength(v.doc));
  EXPECT_EQ(plain(text).substr(0, 32), std::string(want) + "\n");
  zone_free(text);
  // The comparison is exact because top is 5 << 29 here, so scaling it down to bar units drops no
  // set bits.
  EXPECT_EQ(uint64_t(v.bar_pos) << v.shift, v.top);
  EXPECT_GE(f.highest, size - 320) << "and never reads before offset 0 or after the end";
  EXPECT_LE(f.highest, size);
  log_view_free(&v);
  Rend_CacheDone();
}

TEST_F(LogTail, FollowsTheEndUntilScrolledUp) {
  open(numbered(1, 20));
  EXPECT_TRUE(v.follow);
  EXPECT_NE(page().find("line 20"), std::string::npos);
  // Five lines fit, so the page holds 16 to 20. The newline in the pattern ties the match to a
  // whole line.
  EXPECT_EQ(page().find("line 15\n"), std::string::npos);
  file.bytes += "line 21\n";
  log_set_size(&v, file.bytes.size());
  EXPECT_NE(page().find("line 21"), std::string::npos) << "growth at the end stays in view";
  log_lines_up(&v, 3);
  EXPECT_FALSE(v.follow);
  uint64_t top = v.top;
  file.bytes += "line 22\n";
  log_set_size(&v, file.bytes.size());
  EXPECT_EQ(v.top, top) << "scrolled up, growth does not move the view";
  EXPECT_EQ(page().find("line 22"), std::string::npos);
  log_page_down(&v);
  log_page_down(&v);
  log_page_down(&v);
  EXPECT_TRUE(v.follow) << "reaching the end again follows again";
  file.bytes += "line 23\n";
  log_set_size(&v, file.bytes.size());
  EXPECT_NE(page().find("line 23"), std::string::npos);
  EXPECT_TRUE(log_goto_text(&v, "1"));
  EXPECT_EQ(v.top, 0u);
  EXPECT_TRUE(log_goto_text(&v, "3"));
  EXPECT_EQ(page().substr(0, 7), "line 3\n");
  EXPECT_FALSE(log_goto_text(&v, "x"));
}

TEST_F(LogTail, MovesByLinesPagesAndThumb) {
  open(numbered(1, 30));
  // open() leaves the view following the end, so the test first goes to offset 0.
  log_goto(&v, 0);
  log_lines_down(&v, 1);
  EXPECT_EQ(page().substr(0, 7), "line 2\n");
  log_lines_up(&v, 1);
  EXPECT_EQ(v.top, 0u);
  log_page_down(&v);
  EXPECT_EQ(page().substr(0, 7), "line 5\n") << "the last line of a page tops the next";
  log_page_up(&v);
  EXPECT_EQ(v.top, 0u);
  log_thumb(&v, v.bar_range / 2);
  EXPECT_FALSE(v.follow);
  EXPECT_GT(v.top, 0u);
  // A thumb position maps to a byte that can lie inside a line. The view must still begin at a
  // line start, so the byte before top has to be a newline.
  EXPECT_EQ(file.bytes[v.top - 1], '\n');
}

TEST_F(LogTail, PaintsLevelsNumbersCutLinesAndSymbols) {
  std::string long_line(300, 'x');
  open(" 7\tError: broken\nWarn 2 Win32\n" + long_line + "\nafter\n", 10);
  v.hyperlink = true;
  // The address is written for every name, but only Win32 is reported as known, so other words
  // must not be linked.
  v.lookup = [](const char* name, uint32_t* address) {
    *address = 0x401000;
    return !strcmp(name, "Win32");
  };
  v.cross = RecBitmap(8, 8);
  // The page was built by open() before the link settings and the bitmap were set, so it has to be
  // built again.
  log_refresh(&v);
  std::string p = page();
  EXPECT_NE(p.find(std::string(260, 'x') + "\nafter"), std::string::npos)
      << "a cut line shows 260 bytes and the next line starts a line of its own";
  EXPECT_EQ(p.find(std::string(261, 'x')), std::string::npos);
  RecTarget t;
  RecTargetInit(&t, {0, 0, 400, 400});
  Rend_Draw(v.doc, &t.target);
  bool error_paper = false, number = false, symbol = false, cross = false;
  for (auto& op : t.ops) {
    if (op.kind == RecOp::Text && op.text.find("Error") != std::string::npos)
      error_paper = op.paper == int32_t(LOG_PAPER[0]);
    if (op.kind == RecOp::Text && op.text == "7") number = op.colour == LOG_NUMBER_COLOUR;
    // The name must arrive as one piece of text: had its 32 been split off as a number, no
    // operation would carry the whole word and symbol would stay false.
    if (op.kind == RecOp::Text && op.text == "Win32") symbol = op.colour == LOG_SYMBOL_COLOUR;
    if (op.kind == RecOp::Image && op.bitmap == v.cross) cross = true;
  }
  EXPECT_TRUE(error_paper);
  EXPECT_TRUE(number);
  EXPECT_TRUE(symbol) << "a known symbol name is linked, digits inside it are no number";
  EXPECT_TRUE(cross);
}

TEST_F(LogTail, SearchSelectCopyAndNavigator) {
  // Line starts are 0, 11, 17, 29, 35 and 53, and the first needle is at 17 + 5 = 22.
  open("Info start\nalpha\nbeta needle\ngamma\nError: needle two\nomega\n", 2);
  log_goto(&v, 0);
  snprintf(v.search, sizeof v.search, "needle");
  EXPECT_TRUE(log_search(&v, 1));
  EXPECT_EQ(v.top, 17u);
  EXPECT_EQ(v.sel_start, 22u);
  char* copy = log_copy(&v);
  EXPECT_STREQ(copy, "needle");
  zone_free(copy);
  // A repeated search goes on past the current hit. The same holds backward below, where the hit
  // in the line at 35 is passed over and the one at 22 is found.
  EXPECT_TRUE(log_search(&v, 1));
  EXPECT_EQ(v.top, 35u);
  EXPECT_FALSE(log_search(&v, 1)) << "no more hits: nothing changes";
  EXPECT_EQ(v.top, 35u);
  EXPECT_TRUE(log_search(&v, -1));
  EXPECT_EQ(v.top, 17u);
  snprintf(v.search, sizeof v.search, "zzz");
  EXPECT_FALSE(log_search(&v, -1));
  // A point on the page maps to its file offset.
  log_goto(&v, 17);
  // The text begins 16 pixels in; five characters of 8 pixels and one more pixel land inside the
  // sixth, so the offset is 17 + 5.
  EXPECT_EQ(log_offset_at(&v, 16 + 8 * 5 + 1, 2), 22u);
  struct Item {
    int level;
    uint32_t number;
    uint64_t offset;
    std::string text;
  };
  std::vector<Item> items;
  // The callback runs only for lines that carry a level, and the return value counts them. Its
  // line numbers start at 0, unlike those typed into log_goto_text.
  uint32_t n = log_navigator_scan(
      &v.reader, &v.keys, file.bytes.size(),
      [](void* user, int level, uint32_t number, uint64_t offset, const char* text) {
        static_cast<std::vector<Item>*>(user)->push_back({level, number, offset, text});
      },
      &items);
  ASSERT_EQ(n, 2u);
  EXPECT_EQ(items[0].number, 0u) << "the file's first line is number 0";
  EXPECT_EQ(items[0].text, "Info start ");
  EXPECT_EQ(items[1].level, 0);
  EXPECT_EQ(items[1].number, 4u);
  EXPECT_EQ(items[1].offset, 35u);
}

TEST_F(LogTail, ReadingTheLogWritesNothingToIt) {
  // Followed, the debugger's own log grows by whatever the panel writes while reading it; the
  // size checks and refreshes must stay silent or each would cause the next.
  std::vector<std::string> lines = logged_lines([&] {
    // The whole life of the view runs inside the capture: opening, growth, scrolling, a jump and a
    // search, so a message from any of these steps would be caught.
    open(numbered(1, 50));
    for (int i = 51; i < 60; i++) {
      file.bytes += "line " + std::to_string(i) + "\n";
      log_set_size(&v, file.bytes.size());
      log_lines_up(&v, 2);
      log_goto_text(&v, "%50");
      log_search(&v, 1);
    }
  });
  // The message is evaluated only when the check fails, so front() is not called on an empty
  // vector.
  EXPECT_TRUE(lines.empty()) << lines.front();
}
