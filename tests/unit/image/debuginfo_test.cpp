// Debug information discovery over images made here: the entry-count rule, the caps on corrupt
// sizes, entries outside the file, the stripped image and its .DBG file, the seek by path, and
// the hand-off in plug-in order with the current module set.
#include "image/debuginfo.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "core/notify.h"
#include "core/zone.h"
#include "image/modules.h"
#include "plugins/plugin.h"
#include "plugins/plugsys.h"
#include "settings/settings.h"
#include "tests/unit/settings/log_capture.h"

namespace {

// ---- a small PE32 image: headers, one section (file offset 0x200) holding the directory ----

struct Entry {
  // One debug directory entry as the tests state it. MakeImage writes these three fields into a
  // 28-byte directory entry and leaves the others zero.
  uint32_t type;
  uint32_t size;
  uint32_t pointer;  // file offset of the data
};

// The section maps RVA 0x1000 to file offset 0x200, so an RVA becomes a file offset by subtracting
// 0xE00. The default directory RVA of MakeImage therefore lands on kDirAt.
constexpr uint32_t kSectionRva = 0x1000, kSectionFile = 0x200, kSectionSize = 0x400;
constexpr uint32_t kDirAt = kSectionFile;  // the directory starts the section

// Stores little-endian, as PE fields are, whatever the host order. The buffer is not grown, so at
// + 4 must lie within it.
void put32(std::vector<uint8_t>& f, size_t at, uint32_t v) {
  for (int i = 0; i < 4; i++) f[at + i] = static_cast<uint8_t>(v >> (8 * i));
}
void put16(std::vector<uint8_t>& f, size_t at, uint16_t v) {
  f[at] = static_cast<uint8_t>(v);
  f[at + 1] = static_cast<uint8_t>(v >> 8);
}

// dir_rva 0 means no debug directory. Data blocks go at 0x400 on; `extra` bytes follow.
std::vector<uint8_t> MakeImage(const std::vector<Entry>& entries, uint32_t dir_size,
                               uint32_t dir_rva = kSectionRva, uint16_t characteristics = 0x102,
                               uint32_t timestamp = 0x12345678) {
  // 0x600 bytes in all: 0x200 for the headers and 0x400 for the section, zeroed so that an unset
  // field reads as 0.
  std::vector<uint8_t> f(kSectionFile + kSectionSize, 0);
  f[0] = 'M', f[1] = 'Z';
  put32(f, 0x3C, 0x80);
  std::memcpy(&f[0x80], "PE\0\0", 4);
  const size_t fh = 0x84;
  put16(f, fh + 0, 0x14C);
  put16(f, fh + 2, 1);  // one section
  put32(f, fh + 4, timestamp);
  // Size of the optional header: 96 fixed bytes plus 16 data directories of 8 bytes. The section
  // header offset below relies on the same 224.
  put16(f, fh + 16, 224);
  put16(f, fh + 18, characteristics);
  const size_t oh = fh + 20;
  put16(f, oh + 0, 0x10B);
  put32(f, oh + 28, 0x400000);  // ImageBase
  put32(f, oh + 56, 0x3000);    // SizeOfImage
  put16(f, oh + 68, 3);         // console
  put32(f, oh + 92, 16);
  // Data directory 6 is the debug directory: its RVA, then its size in bytes. dir_size is written
  // as given and need not agree with the number of entries, which lets a test claim a corrupt
  // size.
  put32(f, oh + 96 + 8 * 6, dir_rva);
  put32(f, oh + 96 + 8 * 6 + 4, dir_size);
  const size_t sh = oh + 224;
  std::memcpy(&f[sh], ".rdata\0\0", 8);
  put32(f, sh + 8, kSectionSize);
  put32(f, sh + 12, kSectionRva);
  put32(f, sh + 16, kSectionSize);
  put32(f, sh + 20, kSectionFile);
  for (size_t i = 0; i < entries.size(); i++) {
    const size_t e = kDirAt + 28 * i;
    // Entries that would run past the buffer are dropped, since put32 does not check its offset.
    if (e + 28 > f.size()) break;
    put32(f, e + 12, entries[i].type);
    put32(f, e + 16, entries[i].size);
    put32(f, e + 24, entries[i].pointer);
  }
  return f;
}

// Grows the file when the block ends past it, but the section header keeps its size of 0x400, so
// such bytes are in the file and outside the section.
void PutData(std::vector<uint8_t>& f, uint32_t at, const void* data, uint32_t n) {
  if (f.size() < at + n) f.resize(at + n);
  std::memcpy(&f[at], data, n);
}

// ---- plug-ins that record what they were offered ------------------------------------------

std::vector<std::string> offers;  // "A:<first four bytes>" per call
// -1 makes both plug-ins refuse. Being a global, it outlives a test, so SetUp resets it.
int accept_in = -1;               // plug-in (0 a, 1 b) that accepts
std::string accept_signature;     // ... only this block
ModuleRecord* module_seen = nullptr;
std::string seek_path;

// One instance per plug-in, so that each fake DLL has its own entry point and a call shows who got
// it. Reads four bytes of debug_root, so each block offered must hold at least that many.
template <int N>
int32_t QK_CALL Load(uint8_t* file_root, uint8_t* debug_root) {
  offers.push_back(std::string(N ? "b:" : "a:") + std::string((const char*)debug_root, 4));
  module_seen = CurrentModule();
  return N == accept_in && std::string((const char*)debug_root, 4) == accept_signature;
}
template <int N>
int32_t QK_CALL Seek(const char* path) {
  offers.push_back(std::string(N ? "b:seek" : "a:seek"));
  seek_path = path;
  module_seen = CurrentModule();
  return N == accept_in;
}
template <int N>
const FakeSymbol* Entries() {
  // Static, so the table stays valid after the return. The null pair ends it.
  static const FakeSymbol s[] = {{"PLUGIN_LoadDebugInfo", (void*)&Load<N>},
                                 {"PLUGIN_SeekDebugInfo", (void*)&Seek<N>},
                                 {nullptr, nullptr}};
  return s;
}

class DebugInfo : public ::testing::Test {
 protected:
  // The block count is taken before anything is set up, and TearDown compares it only after
  // everything is taken down, so a block kept by the plug-in or notify modules fails the test.
  void SetUp() override {
    blocks_ = zone_totals().blocks;
    notify_init();
    snprintf(PluginPath, sizeof PluginPath, "C:\\dbg\\plugin");
    snprintf(PluginOrder, sizeof PluginOrder, "+a.dll;+b.dll;");
    plugsys_fake_add(PluginPath, "a.dll", Entries<0>());
    plugsys_fake_add(PluginPath, "b.dll", Entries<1>());
    PluginsInit();
    LoadPlugins();
    offers.clear();
    accept_in = -1;
    module_seen = nullptr;
    // The cast to void* keeps compilers from warning about clearing a class type bytewise.
    // Discovery then sees a record with nothing but its path set.
    std::memset(static_cast<void*>(&module_), 0, sizeof module_);
    module_.path = const_cast<char*>("C:\\app\\prog.exe");
  }
  void TearDown() override {
    UnloadPlugins();
    PluginsDone();
    plugsys_fake_clear();
    notify_done();
    EXPECT_EQ(zone_totals().blocks, blocks_);
  }
  std::vector<std::string> Discover(std::vector<uint8_t>& file) {
    // ASSERT_TRUE needs a function returning void, which the lambda is and Discover is not. A
    // failed open leaves only the lambda.
    return logged_lines([&] {
      PeImage image;
      ASSERT_TRUE(pe_open(file.data(), static_cast<uint32_t>(file.size()), &image));
      DiscoverDebugInfo(&module_, &image);
    });
  }
  ModuleRecord module_;
  uint64_t blocks_ = 0;
};

TEST_F(DebugInfo, EntryCountRuleAndFirstAcceptanceWins) {
  // 56 bytes: two entries; b accepts the second block, a saw both first.
  std::vector<uint8_t> f = MakeImage({{2, 4, 0x400}, {9, 4, 0x410}}, 56);
  PutData(f, 0x400, "NB09", 4);
  PutData(f, 0x410, "\x01\x02\x03\x04", 4);
  accept_in = 1;
  accept_signature = "\x01\x02\x03\x04";
  const auto lines = Discover(f);
  EXPECT_EQ(offers, (std::vector<std::string>{"a:NB09", "b:NB09", "a:\x01\x02\x03\x04",
                                              "b:\x01\x02\x03\x04"}));
  // A signature of printable characters is logged as text, otherwise as a little-endian number:
  // bytes 01 02 03 04 give 0x4030201.
  EXPECT_EQ(lines, (std::vector<std::string>{"Debugging information 2 with signature 'NB09'",
                                             "Debugging information 9 with signature 0x4030201",
                                             "OK, debug information is loaded.", ""}));
  EXPECT_EQ(module_seen, &module_);
  EXPECT_EQ(CurrentModule(), nullptr);  // cleared after the call
  EXPECT_EQ(CurrentPlugin(), nullptr);
}

TEST_F(DebugInfo, SizeNotAMultipleOf28IsTheCountAndCorruptCountsAreCapped) {
  struct Case {
    uint32_t size;
    size_t logged;  // entries logged (each offered to both plug-ins)
  } cases[] = {
      {3, 3},            // the size itself is the number of entries
      {0x7FFFFFFF, 36},  // thousands claimed: only what the section's 0x400 bytes hold
  };
  for (const Case& c : cases) {
    // 0x400 / 28 gives 36 whole entries, which end at file offset 0x200 + 36 * 28 = 0x5F0. The
    // data block starts right there, so it is not read as part of an entry.
    std::vector<Entry> entries(3, Entry{2, 4, 0x5F0});
    std::vector<uint8_t> f = MakeImage(entries, c.size);
    PutData(f, 0x5F0, "RSDS", 4);
    offers.clear();
    const auto lines = Discover(f);
    size_t logged = 0;
    for (const auto& l : lines) logged += l.rfind("Debugging information ", 0) == 0;
    EXPECT_EQ(logged, c.logged) << c.size;
    EXPECT_EQ(lines.size() >= 2 ? lines[lines.size() - 2] : "",
              "No acceptable debug information found")
        << c.size;
  }
}

TEST_F(DebugInfo, EntriesOutsideTheFileAreLoggedButNotOffered) {
  // The file ends at 0x600. The first block starts past that, the second starts inside but would
  // end at 0x15F0, and the third fits.
  std::vector<uint8_t> f = MakeImage({{2, 0x100, 0x5000}, {2, 0x1000, 0x5F0}, {2, 4, 0x5F0}}, 84);
  PutData(f, 0x5F0, "RSDS", 4);
  const auto lines = Discover(f);
  EXPECT_EQ(offers, (std::vector<std::string>{"a:RSDS", "b:RSDS"}));  // only the third
  EXPECT_EQ(lines[0], "Debugging information 2 with signature ");     // no data to show
}

TEST_F(DebugInfo, NoDirectoryAsksThePluginsToSeekByPath) {
  std::vector<uint8_t> f = MakeImage({}, 0, 0);
  accept_in = 1;
  const auto lines = Discover(f);
  EXPECT_EQ(offers, (std::vector<std::string>{"a:seek", "b:seek"}));
  EXPECT_EQ(seek_path, "C:\\app\\prog.exe");
  EXPECT_EQ(module_seen, &module_);
  EXPECT_EQ(lines,
            (std::vector<std::string>{"OK, debug information is loaded from unusual place.", ""}));
}

TEST_F(DebugInfo, StrippedImageReadsItsDbgFileEvenWithAnotherTimestamp) {
  // Header of 48 bytes, two section headers of 40, the names, one entry of 28 and its 4 data
  // bytes. The entry thus starts at 136 and its data at 164.
  const std::string dbg = ::testing::TempDir() + "prog_debuginfo_test.dbg";
  // The .DBG file: header (another timestamp, two sections, 8 bytes of names), then one entry.
  std::vector<uint8_t> d(48 + 80 + 8 + 28 + 4, 0);
  put32(d, 8, 0x11111111);
  put32(d, 24, 2);
  put32(d, 28, 8);
  put32(d, 32, 28);
  const size_t e = 48 + 80 + 8;
  put32(d, e + 12, 2);
  put32(d, e + 16, 4);
  put32(d, e + 24, static_cast<uint32_t>(e + 28));
  std::memcpy(&d[e + 28], "NB10", 4);
  FILE* out = std::fopen(dbg.c_str(), "wb");
  ASSERT_NE(out, nullptr);
  std::fwrite(d.data(), 1, d.size(), out);
  std::fclose(out);

  // The block has a 12-byte header, then the path of the .DBG file with its NUL.
  std::vector<uint8_t> misc(12 + dbg.size() + 1, 0);
  misc[0] = MISC_EXENAME;
  std::memcpy(&misc[12], dbg.c_str(), dbg.size() + 1);
  std::vector<uint8_t> f = MakeImage({{DEBUG_TYPE_MISC, (uint32_t)misc.size(), 0x400}}, 28,
                                     kSectionRva, 0x102 | FILE_DEBUG_STRIPPED);
  PutData(f, 0x400, misc.data(), (uint32_t)misc.size());
  accept_in = 0;
  accept_signature = "NB10";
  const auto lines = Discover(f);
  // Plug-in b is not asked, because a accepted the block first.
  EXPECT_EQ(offers, (std::vector<std::string>{"a:NB10"}));
  EXPECT_EQ(lines,
            (std::vector<std::string>{"Warning - " + dbg + " has incorrect internal timestamp",
                                      "Debugging information 2 with signature 'NB10'",
                                      "OK, debug information is loaded.", ""}));

  // Two entries in a stripped image: nothing is offered, nothing logged.
  std::vector<uint8_t> two =
      MakeImage({{DEBUG_TYPE_MISC, (uint32_t)misc.size(), 0x400}, {2, 4, 0x400}}, 56, kSectionRva,
                0x102 | FILE_DEBUG_STRIPPED);
  // Both entries point at readable data and a would still be asked first, so the empty results
  // come from the entry count, not from a block outside the file.
  PutData(two, 0x400, misc.data(), (uint32_t)misc.size());
  offers.clear();
  EXPECT_TRUE(Discover(two).empty());
  EXPECT_TRUE(offers.empty());
  std::remove(dbg.c_str());
}

TEST_F(DebugInfo, NoPluginLoadedLogsEveryEntryAndGivesUp) {
  // TearDown unloads again, so UnloadPlugins has to cope with nothing being loaded.
  UnloadPlugins();
  std::vector<uint8_t> f = MakeImage({{2, 4, 0x400}}, 28);
  PutData(f, 0x400, "RSDS", 4);
  const auto lines = Discover(f);
  EXPECT_EQ(lines, (std::vector<std::string>{"Debugging information 2 with signature 'RSDS'",
                                             "No acceptable debug information found", ""}));
}

}  // namespace
