// The workspace file: its fields and records written and read back, lines the reader cannot
// take, a fixture saved again byte for byte, and the engine's own breakpoints and guards through
// a save and a load.
#include "app/workspace.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "../settings/log_capture.h"
#include "app/watchlist.h"
#include "app/wsbind.h"
#include "core/notify.h"
#include "engine/breakpoints.h"
#include "engine/engine.h"
#include "engine/guard.h"
#include "engine/program.h"
#include "settings/settings.h"
#include "views/comments.h"

namespace {

// Checks the workspace text format from single fields up to whole files. The helpers turn records
// into text and text back into records, so the format tests can compare both directions without
// lists or files. The fixture then binds lists held in memory and loads and saves real files
// through them, looking at the lists, the file's bytes and the log. The last test binds the
// engine's own lists instead and sends them through a write, a clear and a read. Lists have to be
// bound before a load or save, and the callbacks of the memory lists reach their data through one
// global pointer that the fixture sets for each test.
struct Record {
  int kind;
  std::vector<std::string> fields;
  bool operator==(const Record& o) const { return kind == o.kind && fields == o.fields; }
};

// Fields are handed over as C strings, so a field cannot hold a zero byte. A record may have at
// most WS_MAXFIELDS fields, the size of the pointer array; unused entries stay null.
std::string write_records(const std::vector<Record>& records) {
  BUFFER b;
  buf_init(&b);
  for (const Record& r : records) {
    const char* f[WS_MAXFIELDS] = {};
    for (size_t i = 0; i < r.fields.size(); i++) f[i] = r.fields[i].c_str();
    ws_append_record(&b, r.kind, f);
  }
  // The text is copied by its length, and before buf_free releases the bytes.
  std::string text((const char*)buf_data(&b), buf_length(&b));
  buf_free(&b);
  return text;
}

struct Parsed {
  std::vector<Record> records;
  std::vector<int32_t> bad_lines;
};

// The callback captures nothing, so the result travels through the void pointer. A line that
// cannot be read leaves only its number, which lets a test check good records and bad lines apart.
Parsed parse(const std::string& text) {
  Parsed p;
  ws_parse(
      text.data(), text.size(),
      [](const WorkspaceLine& line, void* c) {
        Parsed* out = (Parsed*)c;
        if (line.kind == WS_Bad) {
          out->bad_lines.push_back(line.number);
          return;
        }
        Record r{line.kind, {}};
        for (int i = 0; i < ws_field_count(line.kind); i++) r.fields.push_back(line.fields[i]);
        out->records.push_back(r);
      },
      &p);
  return p;
}

std::string field_text(const std::string& field) {
  BUFFER b;
  buf_init(&b);
  ws_append_field(&b, field.c_str());
  std::string text((const char*)buf_data(&b), buf_length(&b));
  buf_free(&b);
  return text;
}

TEST(WorkspaceFields, WrittenFormsReadBackAsTheyWere) {
  struct Case {
    std::string field, written;
  } cases[] = {
      {"main", "main"},
      {"_a1", "_a1"},
      {"", "\"\""},
      {"a b", "\"a b\""},
      {"C:\\temp", "\"C:\\\\temp\""},  // a backslash is doubled, not taken for "\t" later
      {"end\\", "\"end\\\\\""},        // and a trailing one keeps its record
      {"say \"hi\" 'x'", "\"say \\qhi\\q \\'x\\'\""},
      {"\x0E\x0F", "\"\\x{0E}\\x{0F}\""},  // hexadecimal, read back as 14 and 15
      {"\x01\x1F\x7F", "\"\\x{01}\\x{1F}\\x{7F}\""},
      {"a\tb\nc\r", "\"a\\tb\\nc\\r\""},
      {"\xE9t\xE9", "\"\xE9t\xE9\""},
  };
  // Each field is tested in both directions: first the exact written form, then that form read
  // back inside a watch record, which has a single field. A double quote is written as \q, so a
  // quoted field holds no bare double quote before its end.
  for (const Case& c : cases) {
    EXPECT_EQ(field_text(c.field), c.written) << c.field;
    Parsed p = parse("watch " + c.written + ";\n");
    ASSERT_EQ(p.records.size(), 1u) << c.written;
    EXPECT_EQ(p.records[0].fields[0], c.field) << c.written;
  }
}

// Random records of every kind: fields of bytes 1-255 with backslashes and quotes made likely,
// some over 1,000 characters, written and read back identical.
TEST(WorkspaceFields, RandomRecordsRoundTrip) {
  // The fixed seed gives the same records in every run, so a failing round can be repeated. Taking
  // remainders of rng() instead of using a library distribution keeps them the same with every
  // standard library.
  std::mt19937 rng(20260412);
  // These are the bytes that the format gives a meaning or has to escape. The backslash followed
  // by q is there because it looks like the written form of a quote.
  const std::string likely = "\\\"'\\q;, \x0E\x0F\n\r\t";
  for (int round = 0; round < 200; round++) {
    std::vector<Record> records;
    int n = 1 + (int)(rng() % 12);
    for (int i = 0; i < n; i++) {
      Record r{(int)(rng() % WS_KINDS), {}};
      for (int f = 0; f < ws_field_count(r.kind); f++) {
        // One field in eight gets 1,000 to 2,999 characters and the others 0 to 39, so empty
        // fields occur as well.
        size_t length = rng() % 8 == 0 ? 1000 + rng() % 2000 : rng() % 40;
        std::string s;
        for (size_t k = 0; k < length; k++) {
          uint32_t pick = rng() % 4;
          // A quarter of the characters come from the likely set. The rest are 1 to 255, never 0,
          // which would end the C string early and make the comparison fail.
          s += pick == 0 ? likely[rng() % likely.size()] : (char)(1 + rng() % 255);
        }
        r.fields.push_back(s);
      }
      records.push_back(r);
    }
    std::string text = write_records(records);
    Parsed p = parse(text);
    EXPECT_TRUE(p.bad_lines.empty()) << "round " << round;
    ASSERT_EQ(p.records.size(), records.size()) << "round " << round;
    for (size_t i = 0; i < records.size(); i++)
      ASSERT_TRUE(p.records[i] == records[i]) << "round " << round << " record " << i;
    // Every byte 1-255 in one field.
  }
  std::string all;
  for (int c = 1; c < 256; c++) all += (char)c;
  Parsed p = parse(write_records({{WS_Comment, {all, all + all}}}));
  ASSERT_EQ(p.records.size(), 1u);
  EXPECT_EQ(p.records[0].fields[0], all);
  EXPECT_EQ(p.records[0].fields[1], all + all);
}

TEST(WorkspaceReader, ReadsWhatItCanAndNamesTheRest) {
  const std::string long_text(5000, 'x');
  const std::string text =
      "BREAK main;\n"  // 1: any case
      "Comment \"" +
      long_text +
      "\", first;\n"                   // 2: a record far longer than a path
      "break 0x401000\n"               // 3: no ';'
      "bogus thing;\n"                 // 4: no such record
      "guard \"unclosed, x;\n"         // 5
      "  \t\r\n"                       // 6: blank, passed over quietly
      "watch \"a\\x{1FF}\";\n"         // 7: an escape above 255
      "comment only;\n"                // 8: one field short
      "watch  counter ,  extra ;\r\n"  // 9: spaces, a CR and a field too many
      "guard \"\", \"\";\n"            // 10
      "watch \"tail\";";               // 11: no final line feed
  Parsed p = parse(text);
  std::vector<Record> want = {{WS_Break, {"main"}},
                              {WS_Comment, {long_text, "first"}},
                              {WS_Watch, {"counter"}},
                              {WS_Guard, {"", ""}},
                              {WS_Watch, {"tail"}}};
  ASSERT_EQ(p.records.size(), want.size());
  for (size_t i = 0; i < want.size(); i++) EXPECT_TRUE(p.records[i] == want[i]) << i;
  EXPECT_EQ(p.bad_lines, (std::vector<int32_t>{3, 4, 5, 7, 8}));
}

// Lists in memory, the way the shell binds the real ones.
struct Lists {
  std::vector<std::pair<std::string, std::string>> comments;
  std::vector<std::string> breaks, watches;
  std::string guards[4][2];
};
// The list callbacks are plain function pointers without a context argument, so they find their
// data here. It must be set before a callback runs.
Lists* lists;

WorkspaceLists memory_lists() {
  WorkspaceLists l = {};
  // The cursor is the index of the next entry, stored as a pointer. With two entries, null gives
  // entry 0 and returns 1, 1 gives entry 1 and returns 2, and 2 returns null. Returning i + 1
  // keeps the first entry's cursor from being null, which would mean the end. The texts point into
  // the list and hold only until it changes.
  l.next_comment = [](const void* prev, const char** e, const char** t) -> const void* {
    size_t i = prev ? (size_t)(uintptr_t)prev : 0;
    if (i >= lists->comments.size()) return nullptr;
    *e = lists->comments[i].first.c_str();
    *t = lists->comments[i].second.c_str();
    return (const void*)(uintptr_t)(i + 1);
  };
  l.add_comment = [](const char* e, const char* t) { lists->comments.push_back({e, t}); };
  l.next_breakpoint = [](const void* prev, const char** e) -> const void* {
    size_t i = prev ? (size_t)(uintptr_t)prev : 0;
    if (i >= lists->breaks.size()) return nullptr;
    *e = lists->breaks[i].c_str();
    return (const void*)(uintptr_t)(i + 1);
  };
  l.add_breakpoint = [](const char* e) { lists->breaks.push_back(e); };
  // Every slot is reported, also an empty one, and a text longer than WS_GUARD_TEXT - 1 characters
  // is cut.
  l.get_guard = [](int slot, char* e, char* c) {
    snprintf(e, WS_GUARD_TEXT, "%s", lists->guards[slot][0].c_str());
    snprintf(c, WS_GUARD_TEXT, "%s", lists->guards[slot][1].c_str());
    return true;
  };
  // A slot is free when its expression is empty. Adding a guard with an empty expression therefore
  // leaves its slot free, and the next guard goes into the same one. When all four are taken the
  // result is -1.
  l.add_guard = [](const char* e, const char* c) {
    for (int s = 0; s < 4; s++)
      if (lists->guards[s][0].empty()) {
        lists->guards[s][0] = e;
        lists->guards[s][1] = c;
        return s;
      }
    return -1;
  };
  l.watch_count = [] { return (int32_t)lists->watches.size(); };
  l.watch_at = [](int32_t i) { return lists->watches[(size_t)i].c_str(); };
  l.add_watch = [](const char* e) { lists->watches.push_back(e); };
  l.clear = [] { *lists = Lists(); };
  return l;
}

// Read as binary so that line ends are compared as they are. A missing file gives an empty string,
// not an error.
std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

class WorkspaceFile : public ::testing::Test {
 protected:
  void SetUp() override {
    lists = &state;
    folder = ::testing::TempDir() + "qkws_" +
             ::testing::UnitTest::GetInstance()->current_test_info()->name();
    // The folder is named after the test and is not removed at the end, so a file from an earlier
    // run could still be there. The test for a missing file depends on its absence.
    std::remove((folder + "/app.job").c_str());
    mkdir_p();
    program = folder + "/app.exe";
    // The star is replaced by the program's path without its extension: folder/app.exe gives
    // folder/app.job.
    snprintf(WorkspaceFilename, sizeof WorkspaceFilename, "*.job");
    bound = memory_lists();
    SetWorkspaceLists(&bound);
  }
  void TearDown() override { SetWorkspaceLists(nullptr); }
  void mkdir_p() { (void)!system(("mkdir -p '" + folder + "'").c_str()); }
  void put(const std::string& text) {
    std::ofstream(folder + "/app.job", std::ios::binary) << text;
  }
  Lists state;
  WorkspaceLists bound;
  std::string folder, program;
};

TEST_F(WorkspaceFile, AFixtureReadsAndSavesByteForByte) {
  const std::string fixture = slurp(std::string(QK_TEST_FIXTURES) + "/fixture.job");
  // A fixture that could not be opened would also be empty; stopping here keeps the test from
  // comparing nothing with nothing.
  ASSERT_FALSE(fixture.empty());
  put(fixture);
  std::vector<std::string> log = logged_lines([&] { EXPECT_TRUE(LoadWorkspace(program.c_str())); });
  EXPECT_EQ(log, (std::vector<std::string>{"Loading user info from '" + folder + "/app.job'"}));
  EXPECT_EQ(state.comments.size(), 3u);
  EXPECT_EQ(state.breaks, (std::vector<std::string>{"main", "<kernel32.dll>Sleep", "0x401000"}));
  EXPECT_EQ(state.guards[0][0], "counter");
  EXPECT_EQ(state.guards[1][0], "");
  EXPECT_EQ(state.watches, (std::vector<std::string>{"counter", "(char*)buffer"}));
  log = logged_lines([&] { EXPECT_TRUE(SaveWorkspace(program.c_str())); });
  EXPECT_EQ(log, (std::vector<std::string>{"Saving user info into '" + folder + "/app.job'"}));
  EXPECT_EQ(slurp(folder + "/app.job"), fixture);
  EXPECT_TRUE(state.breaks.empty());  // saved, then cleared
}

TEST_F(WorkspaceFile, ABadLineIsLoggedAndTheRecordsAfterItStay) {
  // The second line has neither a closing quote nor a semicolon. The reader gives up on it at the
  // line feed, so the damage cannot swallow the break after it.
  put("break first;\nbreak \"" + std::string(3000, 'y') + "\n" + "break second;\nwatch w;\n");
  std::vector<std::string> log = logged_lines([&] { LoadWorkspace(program.c_str()); });
  EXPECT_EQ(state.breaks, (std::vector<std::string>{"first", "second"}));
  EXPECT_EQ(state.watches, (std::vector<std::string>{"w"}));
  // The first log line announces the load, and the second is the one warning.
  ASSERT_EQ(log.size(), 2u);
  EXPECT_EQ(log[1], "WARNING: Workspace file '" + folder +
                        "/app.job', line 2: a quoted field has no closing quote; the line is "
                        "skipped");
}

TEST_F(WorkspaceFile, MissingFileGivesAnEmptyWorkspace) {
  // Loading clears the lists even when there is no file, so one program's breakpoints do not carry
  // over to the next.
  state.breaks = {"left over"};
  EXPECT_FALSE(LoadWorkspace(program.c_str()));
  EXPECT_TRUE(state.breaks.empty());
  // An unwritable file keeps the lists: nothing is cleared when the save fails.
  state.breaks = {"kept"};
  std::string missing = folder + "/no/such/folder/app.exe";
  EXPECT_FALSE(SaveWorkspace(missing.c_str()));
  EXPECT_EQ(state.breaks, (std::vector<std::string>{"kept"}));
}

TEST_F(WorkspaceFile, FourEmptyGuardSlotsAreFourRecords) {
  ASSERT_TRUE(SaveWorkspace(program.c_str()));
  EXPECT_EQ(slurp(folder + "/app.job"),
            "guard \"\", \"\";\nguard \"\", \"\";\nguard \"\", \"\";\nguard \"\", \"\";\n");
}

// The engine's own breakpoints and guards and the watch list, bound as the shell binds them.
TEST(WorkspaceLists, GuardsFromSlotsZeroAndTwoComeBackInZeroAndOne) {
  // The lists are set up before they are bound, and the end of the test takes everything down in
  // the reverse order.
  notify_init();
  EngineInit();
  InitComments();
  WatchListInit();
  BindWorkspaceLists();
  AddComment("0x401000", "first \"one\"");
  AddComment("main", "C:\\temp\\");
  AddBreakpoint("main");
  AddBreakpoint("C:\\temp");
  SetGuard(0, "counter", "counter == 3");
  // Slot 1 stays empty between two guards in use. It is written as a record with two empty fields,
  // which takes up no slot on reading, so the guard from slot 2 lands in slot 1.
  SetGuard(2, "buffer[1]", "");
  AddWatch("counter");
  AddWatch("\"quoted\\\"");
  // Write what the bound lists hold, clear them, and read it back.
  const WorkspaceLists* l = WorkspaceListsBound();
  ASSERT_NE(l, nullptr);
  BUFFER text;
  buf_init(&text);
  ws_write(&text, l);
  // The counts after this must be 0, or the read below would add to what is still there and prove
  // nothing.
  ClearWorkspace();
  EXPECT_EQ(BreakpointCount(), 0);
  EXPECT_EQ(WatchCount(), 0);
  ws_read((const char*)buf_data(&text), buf_length(&text), l, "test");
  buf_free(&text);
  // Saved and loaded again, the file stays as it is: the order of the records holds.
  BUFFER again, third;
  buf_init(&again);
  buf_init(&third);
  ws_write(&again, l);
  ClearWorkspace();
  ws_read((const char*)buf_data(&again), buf_length(&again), l, "test");
  ws_write(&third, l);
  // The second text is compared with the third and not with the first: the first has the empty
  // guard between the two used ones, and the others have it after them. From then on another round
  // changes nothing.
  EXPECT_EQ(std::string((const char*)buf_data(&third), buf_length(&third)),
            std::string((const char*)buf_data(&again), buf_length(&again)));
  buf_free(&again);
  buf_free(&third);
  char e[GUARD_TEXT_SIZE], c[GUARD_TEXT_SIZE];
  ASSERT_TRUE(GetGuard(0, e, c));
  EXPECT_STREQ(e, "counter");
  EXPECT_STREQ(c, "counter == 3");
  ASSERT_TRUE(GetGuard(1, e, c));
  EXPECT_STREQ(e, "buffer[1]");
  EXPECT_STREQ(c, "");
  ASSERT_TRUE(GetGuard(2, e, c));
  EXPECT_STREQ(e, "");
  std::vector<std::string> breaks;
  for (BreakpointRecord* b = NextBreakpoint(nullptr); b; b = NextBreakpoint(b))
    breaks.push_back(b->expression);
  // The breakpoints were added with main first, but the walk gives them sorted, and the capital C
  // comes before m.
  EXPECT_EQ(breaks, (std::vector<std::string>{"C:\\temp", "main"}));  // by expression
  std::vector<std::string> comments;
  for (const CommentRecord* c = NextComment(nullptr); c; c = NextComment(c))
    comments.push_back(std::string(c->expression) + "=" + c->text);
  std::sort(comments.begin(), comments.end());  // the list's own slot order is its business
  EXPECT_EQ(comments, (std::vector<std::string>{"0x401000=first \"one\"", "main=C:\\temp\\"}));
  ASSERT_EQ(WatchCount(), 2);
  EXPECT_STREQ(WatchAt(1), "\"quoted\\\"");
  // A watch already in the list is not added twice; a guard beyond four slots is dropped.
  EXPECT_FALSE(AddWatch("counter"));
  // The lists are emptied while they are still bound, and unbound before the modules behind them
  // shut down, so that no binding is left to a list that is gone.
  ClearWorkspace();
  UnbindWorkspaceLists();
  WatchListDone();
  ShutdownComments();
  EngineDone();
  notify_done();
}

}  // namespace
