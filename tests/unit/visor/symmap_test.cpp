// The crash reporter's platform-free half: reading map files, naming addresses, the limits, and
// the report's frame walk over made-up memory.
#include "app/symmap.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/fatal.h"
#include "core/log.h"

namespace {
namespace fs = std::filesystem;

// Checks that map files become symbols, that addresses become names, that the size limits stop a
// load, and that a crash report walks its frames to the right end. The map tests write small files
// into a folder of their own, load them as modules at made-up bases and compare the text an
// address gives. Loaded maps outlive a test, so the fixture unloads them before the next test
// counts what is there. A fatal error arrives as an exception carrying its message. The report
// tests load no map: they build a stack of 32-bit words, let the report read it through a
// callback, and take the lines back from the log.
struct FatalCaught : std::runtime_error {
  using std::runtime_error::runtime_error;
};
// Throwing takes control out of symmap_load and into the test's catch, where the text can be
// compared with the expected assertion.
[[noreturn]] void throw_fatal(const char* message) { throw FatalCaught(message); }

constexpr uint32_t kBase = 0x400000;
// Section 1 code at 0x1000, section 2 data at 0x8000, section 3 code at 0x9000.
const MapSection kSections[] = {{0x1000, 0x60000020}, {0x8000, 0xC0000040}, {0x9000, 0x20}};

struct MapFixture : ::testing::Test {
  fs::path dir;
  std::vector<std::string> loaded;  // paths to unload at the end

  void SetUp() override {
    dir = fs::temp_directory_path() /
          ("qk-symmap-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "-" +
           ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(dir);
    fatal_set_handler(throw_fatal);
  }
  void TearDown() override {
    // One unload gives back one reference, so each path is unloaded until the call returns false.
    // A path whose file was missing is in the list too; it ends its loop at the first call.
    for (const std::string& p : loaded)
      while (symmap_unload(p.c_str())) {
      }
    fatal_set_handler(nullptr);
    fs::remove_all(dir);
  }
  // Writes <name>.map and returns the module path <name>.exe.
  std::string write_map(const std::string& name, const std::string& text) {
    std::ofstream((dir / (name + ".map")).string(), std::ios::binary) << text;
    return (dir / (name + ".exe")).string();
  }
  // The code range begins 0x1000 above the base, where section 1 starts. With the defaults it runs
  // from 0x401000 up to but not including 0x40B000, which takes in section 3 at 0x409000.
  bool load(const std::string& path, uint32_t base = kBase, uint32_t code_size = 0xA000) {
    MapModule m{path.c_str(), base, base + 0x1000, code_size, kSections, 3};
    // Noted before the load, because a load that ends in a fatal error throws past the lines below
    // and can still leave a map behind for TearDown to unload.
    loaded.push_back(path);
    return symmap_load(&m);
  }
  static std::string text_of(uintptr_t address) {
    char buf[400];
    SymbolText(address, buf, sizeof buf);
    return buf;
  }
};

// The blank line right after the header does not end the list, while one after the symbols does.
// Symbol lines therefore go directly behind this text.
std::string header() { return std::string(MAP_HEADER) + "\n\n"; }

// One leading underscore is dropped and no more: __underscored is stored as _underscored, and
// helper stays as it is. Lines for the data section or an unknown section are passed over without
// ending the list, as is a line that does not scan.
TEST_F(MapFixture, ReadsCodeSymbolsAfterTheHeaderAndNamesAddresses) {
  std::string path = write_map("prog",
                               " 0001:00000000  _before_the_header\n"
                               "  Address         Publics by Value\n" +
                                   header() +
                                   " 0001:00000000  _main\n"
                                   " 0001:00000040  helper\n"
                                   " 0001:00000100  __underscored\n"
                                   " 0002:00000010  _a_data_word\n"
                                   " 0003:00000020  _in_section_three\n"
                                   " 0009:00000000  _no_such_section\n"
                                   "  this line does not scan\n"
                                   " 0001:00000300  _last\n"
                                   "\n"
                                   " 0001:00000400  _after_the_blank_line\n");
  ASSERT_TRUE(load(path));
  const SymbolMap* dd = symmap_find(path.c_str());
  ASSERT_NE(dd, nullptr);
  ASSERT_EQ(dd->procn, 5u);
  std::vector<std::string> names;
  for (uint32_t i = 0; i < dd->procn; i++) names.push_back(dd->buffer + dd->procs[i].name);
  EXPECT_EQ(names, (std::vector<std::string>{"main", "helper", "_underscored", "in_section_three",
                                             "last"}));
  // Symbols keep the order of the file, not of their addresses: the fourth is at 0x409020 and the
  // fifth, read after it, at 0x401300. An address is the module base plus the section's start plus
  // the offset on the line.
  EXPECT_EQ(dd->procs[4].address, kBase + 0x1000 + 0x300);
  EXPECT_EQ(dd->procs[3].address, kBase + 0x9000 + 0x20);

  struct Case {
    uintptr_t address;
    std::string text;
  } cases[] = {
      {kBase + 0x1000, "main"},  // a routine's first instruction is its own
      {kBase + 0x103F, "main"},
      {kBase + 0x1040, "helper"},
      {kBase + 0x1100 + 0x50, "_underscored"},
      {kBase + 0x1300 + 4096, "last"},
      {kBase + 0x1300 + 4097, path + " [" + "402301" + "]"},  // too far past any symbol
      {kBase + 0x9020 + 1, "in_section_three"},
      {kBase + 0x1000 + 0xA000, "[40B000]"},  // past the code: no map
      {0x1234, "[001234]"},
  };
  // A symbol names addresses up to 4,096 bytes past its start. The symbol last is at 0x401300, so
  // 0x402300 still belongs to it, while 0x402301 gets the module path and the number. Outside the
  // code range only the number is left, padded to six digits.
  for (const Case& c : cases) EXPECT_EQ(text_of(c.address), c.text) << std::hex << c.address;
}

TEST_F(MapFixture, MissingFileOrHeaderLeavesNoSymbols) {
  EXPECT_FALSE(load((dir / "absent.exe").string()));
  EXPECT_EQ(symmap_count(), 0);
  EXPECT_EQ(text_of(kBase + 0x1010), "[401010]");
  // A file without the header is a map without symbols: its addresses name the module.
  std::string path = write_map("nohdr", " 0001:00000000  _main\n");
  ASSERT_TRUE(load(path));
  EXPECT_EQ(symmap_find(path.c_str())->procn, 0u);
  EXPECT_EQ(text_of(kBase + 0x1010), path + " [401010]");
}

TEST_F(MapFixture, OverlongLineIsCutAndItsTailIsNotASymbol) {
  std::string longname(400, 'x');
  std::string path = write_map("long", header() + " 0001:00000000  _" + longname +
                                           " 0001:00000200  _tail_symbol\n"
                                           " 0001:00000100  _next\n");
  ASSERT_TRUE(load(path));
  const SymbolMap* dd = symmap_find(path.c_str());
  ASSERT_EQ(dd->procn, 2u);
  // From the leading space to the underscore 17 characters stand before the name. A cut line keeps
  // MAPLINE - 1 characters and a zero, which leaves MAPLINE - 18 for the name.
  EXPECT_EQ(std::string(dd->buffer + dd->procs[0].name).size(), (size_t)MAPLINE - 18);
  EXPECT_STREQ(dd->buffer + dd->procs[1].name, "next");
}

TEST_F(MapFixture, LoadsOfOnePathShareOneMapAndTheLastUnloadFreesIt) {
  std::string path = write_map("shared", header() + " 0001:00000000  _main\n");
  ASSERT_TRUE(load(path));
  std::string upper = path;
  for (char& c : upper) c = (char)toupper((unsigned char)c);
  // Where the file system tells case apart, the upper-case path names no file, so this load can
  // succeed only by finding the map already held. It adds a reference, and two unloads are then
  // needed.
  ASSERT_TRUE(load(upper));  // paths are compared without case
  EXPECT_EQ(symmap_count(), 1);
  EXPECT_EQ(symmap_find(path.c_str())->refs, 2);

  log_open();
  EXPECT_TRUE(symmap_unload(path.c_str()));
  EXPECT_EQ(symmap_count(), 1);
  EXPECT_EQ(text_of(kBase + 0x1001), "main");
  EXPECT_TRUE(symmap_unload(path.c_str()));
  EXPECT_EQ(symmap_count(), 0);
  EXPECT_FALSE(symmap_unload(path.c_str()));
  std::string log_file = log_path();
  log_close();
  std::ifstream in(log_file, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  // The base in the log is where the code starts, kBase + 0x1000, and not the module base.
  EXPECT_NE(ss.str().find("\tbase=401000 \n"), std::string::npos) << ss.str();
}

TEST_F(MapFixture, TheLastLoadedMapIsSearchedFirst) {
  std::string a = write_map("a", header() + " 0001:00000000  _from_a\n");
  std::string b = write_map("b", header() + " 0001:00000010  _from_b\n");
  ASSERT_TRUE(load(a));
  ASSERT_TRUE(load(b, kBase, 0x100));  // b's code lies inside a's
  EXPECT_EQ(text_of(kBase + 0x1020), "from_b");
  EXPECT_EQ(text_of(kBase + 0x1200), "from_a");
  // The range decides which map answers, and there is no second try. 0x401005 lies in b's range
  // but before b's first symbol at 0x401010, so b's path is shown, although a has a symbol only
  // five bytes below.
  EXPECT_EQ(text_of(kBase + 0x1005), b + " [401005]");
}

std::string symbol_lines(int count, int name_length) {
  std::string text = header();
  char line[300];
  for (int i = 0; i < count; i++) {
    // The underscore is dropped on reading and the number takes five digits, so the stored name
    // has name_length characters. The length must be at least 5, or the subtraction wraps to a
    // huge size.
    std::string name = "_" + std::string((size_t)name_length - 5, 'n');
    snprintf(line, sizeof line, " 0001:%08X  %s%05d\n", i * 16, name.c_str(), i);
    text += line;
  }
  return text;
}

TEST_F(MapFixture, LimitsHoldExactlyAndOneMoreIsFatal) {
  // The six-letter names take 7 bytes each with their zero, so the symbol count is reached before
  // the name buffer is full. With 200-letter names each takes 201 bytes: 248 of them use 49,848 of
  // the 50,000 bytes, and the 249th no longer fits in the 152 left.
  struct Case {
    const char* name;
    int count, name_length;  // stored name length, without the zero
    const char* fatal;       // nullptr: loads
  } cases[] = {
      {"most_symbols", MAXMAPSYMBOLS, 6, nullptr},
      {"one_symbol_more", MAXMAPSYMBOLS + 1, 6,
       "Assertion visor 567: dd->procn < sizeof (dd->procs) / sizeof (*dd->procs)"},
      // 250 names of 199 bytes and their zeros fill the buffer to the byte.
      {"names_fill_the_buffer", MAXMAPNAMES / 200, 199, nullptr},
      {"one_name_byte_more", MAXMAPNAMES / 200, 200,
       "Assertion visor 568: dd->bufferlen + strlen(buf)+1 <= sizeof (dd->buffer)"},
  };
  for (const Case& c : cases) {
    std::string path = write_map(c.name, symbol_lines(c.count, c.name_length));
    if (!c.fatal) {
      EXPECT_TRUE(load(path)) << c.name;
      EXPECT_EQ(symmap_find(path.c_str())->procn, (uint32_t)c.count) << c.name;
      continue;
    }
    try {
      load(path);
      ADD_FAILURE() << c.name << " loaded";
    } catch (const FatalCaught& e) {
      EXPECT_STREQ(e.what(), c.fatal) << c.name;
      // What was read stays in bounds.
      const SymbolMap* dd = symmap_find(path.c_str());
      ASSERT_NE(dd, nullptr);
      EXPECT_LE(dd->procn, (uint32_t)MAXMAPSYMBOLS);
      EXPECT_LE(dd->bufferlen, (uint32_t)MAXMAPNAMES);
    }
  }
}

TEST_F(MapFixture, MoreThanTwentyMapsIsFatal) {
  // The bases are 0x100000 apart and each code range is 0xA000 long, so no two modules overlap.
  for (int i = 0; i < MAXMODNUM; i++)
    ASSERT_TRUE(load(write_map("m" + std::to_string(i), header()), kBase + 0x100000 * i));
  try {
    load(write_map("one_more", header()));
    ADD_FAILURE() << "21st map loaded";
  } catch (const FatalCaught& e) {
    EXPECT_STREQ(e.what(), "Assertion visor 535: modulen < MAXMODNUM");
  }
  EXPECT_EQ(symmap_count(), MAXMODNUM);
}

TEST(MapFileName, ReplacesTheExtensionOfTheLastComponent) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {{"C:\\dir.d\\qk.exe", "C:\\dir.d\\qk.map"},
               {"C:\\dir.d\\plugin.v2.dll", "C:\\dir.d\\plugin.v2.map"},
               {"C:\\dir.d\\noext", "C:\\dir.d\\noext.map"},
               {"/x/.hidden", "/x/.hidden.map"}};
  // Only a dot inside the last component counts, so the one in dir.d is left alone, and a dot that
  // begins the component does not start an extension.
  for (const Case& c : cases) {
    char buf[64];
    ASSERT_TRUE(symmap_file_name(c.in, buf, sizeof buf)) << c.in;
    EXPECT_STREQ(buf, c.out);
  }
  char small[8];
  // The result C:\qk.map needs 9 characters and a zero, two bytes more than the buffer has.
  EXPECT_FALSE(symmap_file_name("C:\\qk.exe", small, sizeof small));
}

// Made-up memory for the frame walk: 32-bit words at addresses from kStackLow.
constexpr uint32_t kStackLow = 0x100000;
std::vector<uint32_t> fake_stack;
// Returns false for an address below the stack, off a 4-byte boundary, or with too few words left.
// To the walk this is unreadable memory.
bool read_fake(uint32_t address, void* out, size_t size) {
  if (address < kStackLow || (address - kStackLow) % 4 ||
      (address - kStackLow) / 4 + size / 4 > fake_stack.size())
    return false;
  memcpy(out, &fake_stack[(address - kStackLow) / 4], size);
  return true;
}
// A frame at word `at`: saved frame pointer (word index, or a raw value) and return address.
void frame(size_t at, uint32_t next_frame, uint32_t ret) {
  // The stack only grows here, so frames can be written in any order; the words between them read
  // as 0.
  if (fake_stack.size() < at + 2) fake_stack.resize(at + 2);
  fake_stack[at] = next_frame;
  fake_stack[at + 1] = ret;
}
uint32_t word(size_t at) { return kStackLow + (uint32_t)at * 4; }

std::vector<std::string> report_lines(const ReportFault& f, int* count) {
  log_open();
  *count = report_write(&f, read_fake);
  std::string path = log_path();
  log_close();
  std::ifstream in(path, std::ios::binary);
  std::vector<std::string> lines;
  std::string line;
  while (std::getline(in, line)) {
    // Only the text up to the first tab, the log's own prefix, is removed. Frame lines begin with
    // a tab of their own, which must stay for the comparisons.
    size_t tab = line.find('\t');
    lines.push_back(tab == std::string::npos ? line : line.substr(tab + 1));
  }
  return lines;
}

TEST(Report, LinesInOrderWithTheMessageOrTheExceptionName) {
  fake_stack.clear();
  // The walk gives three lines: the fault's own frame pointer and address, then word 8 with
  // 0x401234 from the first frame, then 0 with 0x405678 from the second. The pointer 0 cannot be
  // read, and the walk ends.
  frame(0, word(8), 0x401234);
  frame(8, 0, 0x405678);  // the outermost frame: its saved frame pointer reads as 0
  ReportFault f{0x401000, 0xC0000005, "", 1, 2, 3, 4, 5, 6, 0x7FF0, word(0), 0x401000};
  int count = 0;
  std::vector<std::string> lines = report_lines(f, &count);
  std::vector<std::string> want = {
      "",
      "============= EXCEPTION =============",
      "Address: 401000",
      "Message: Access violation",
      "EAX:        1 EBX:        2 ECX:        3 EDX:        4",
      "ESI:        5 EDI:        6 ESP:     7FF0 EBP:   100000",
      "=======  EBP | EIP(symbolic) | EIP  ======",
      "\t[100000] = 401000 [401000]",
      "\t[100020] = 401234 [401234]",
      "\t[0] = 405678 [405678]",
      "Total frame count: 3",
  };
  ASSERT_GE(lines.size(), 3 + want.size());
  EXPECT_EQ(std::vector<std::string>(lines.begin() + 3, lines.begin() + 3 + want.size()), want);
  EXPECT_EQ(count, 3);

  struct Case {
    uint32_t code;
    const char* message;
    const char* line;
  } cases[] = {{0xC00000FD, "", "Message: Stack overflow"},
               {0x80000003, nullptr, "Message: Breakpoint"},
               {0, "Assertion glob 145: hwnd", "Message: Assertion glob 145: hwnd"},
               {0xE06D7363, "", "Message: "}};
  // A message that is not empty is printed as it is; with an empty or null one the code gives the
  // text, and a code without a name leaves it blank.
  for (const Case& c : cases) {
    f.code = c.code;
    f.message = c.message;
    lines = report_lines(f, &count);
    ASSERT_GE(lines.size(), 7u);
    // Three log lines precede the report and the message is its fourth line, hence index 6. This
    // holds for every case only because each log_open gives a log without the earlier reports.
    EXPECT_EQ(lines[6], c.line);
  }
}

// A saved frame pointer is reported once and followed only if it lies above the current one. In
// the cycle, word 0 leads up to word 4, whose pointer back to word 0 is still printed but not
// followed: three lines with the fault's own.
TEST(Report, WalkEndsOnCyclicSelfAndFallingChains) {
  struct Case {
    const char* name;
    void (*build)();
    int frames;
  } cases[] = {
      {"cycle",
       [] {
         frame(0, word(4), 0x401100);
         frame(4, word(0), 0x401200);
       },
       3},
      {"self", [] { frame(0, word(0), 0x401100); }, 2},
      {"falls_below", [] { frame(4, word(0), 0x401100); }, 2},
      {"leaves_the_stack", [] { frame(0, 0x7FFF0000, 0x401100); }, 2},
  };
  for (const Case& c : cases) {
    // Sixteen readable words make sure that the falling and repeating chains end by their pointers
    // and not by a failed read.
    fake_stack.assign(16, 0);
    c.build();
    ReportFault f{
        0x401000, 0xC0000005, "", 0, 0, 0, 0, 0, 0, 0, c.name[0] == 'f' ? word(4) : word(0),
        0x401000};
    int count = 0;
    report_lines(f, &count);
    EXPECT_EQ(count, c.frames) << c.name;
  }
}

TEST(Report, AtMostFortyFrameLinesButEveryFrameCounted) {
  fake_stack.clear();
  const int kFrames = 60;
  for (int i = 0; i < kFrames; i++)
    frame((size_t)i * 4, i + 1 < kFrames ? word((size_t)i * 4 + 4) : 0, 0x401000 + (uint32_t)i);
  // Frames 0 to 58 stay readable and give 59 lines' worth of frames; with the fault's own that
  // makes 60.
  fake_stack.resize(fake_stack.size() - 2);  // the last frame's words are unreadable
  ReportFault f{0x401000, 0xC0000005, "", 0, 0, 0, 0, 0, 0, 0, word(0), 0x400FFF};
  int count = 0;
  std::vector<std::string> lines = report_lines(f, &count);
  int frame_lines = 0;
  for (const std::string& l : lines)
    if (l.rfind("\t[", 0) == 0) frame_lines++;
  EXPECT_EQ(frame_lines, REPORT_FRAMES);
  EXPECT_EQ(count, kFrames);
  // One more line follows the total in the log, so the total is the last but one.
  EXPECT_EQ(lines[lines.size() - 2], "Total frame count: " + std::to_string(kFrames));
}

}  // namespace
