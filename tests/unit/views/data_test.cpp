// The data panel's model over a made-up program: page building, fill, insert, copy, the blink,
// change detection and search.
#include "views/data.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "core/zone.h"
#include "expr/escape.h"
#include "image/modules.h"
#include "settings/settings.h"
#include "ui/rendrec.h"

namespace {

// Regions: [base, base + size) with bytes or unreadable.
struct Region {
  uint32_t base, size;
  bool readable;
  std::vector<uint8_t> bytes;
};

struct World {
  std::vector<Region> regions;
  std::map<uint32_t, std::string> comments;
  std::map<uint32_t, std::string> entries;
  RegisterSnapshot regs = {};
  std::vector<std::string> answers;
  std::string clipboard;
  std::string asked_with;  // the dialog's text when it opened
  uint32_t reads = 0;
  uint32_t view = 0;
  ModuleRecord module = {};
};
World* w;

Region* RegionOf(uint32_t a) {
  for (auto& r : w->regions)
    if (a >= r.base && (uint64_t)a < (uint64_t)r.base + r.size) return &r;
  return nullptr;
}

uint32_t Read(uint32_t a, uint32_t n, void* out) {
  w->reads++;
  for (uint32_t i = 0; i < n; i++) {
    Region* r = RegionOf(a + i);
    if (!r || !r->readable) return 0;
  }
  for (uint32_t i = 0; i < n; i++) {
    Region* r = RegionOf(a + i);
    ((uint8_t*)out)[i] = r->bytes[a + i - r->base];
  }
  return n;
}

uint32_t Write(uint32_t a, uint32_t n, const void* in) {
  for (uint32_t i = 0; i < n; i++) {
    Region* r = RegionOf(a + i);
    if (!r || !r->readable) return 0;
  }
  for (uint32_t i = 0; i < n; i++) {
    Region* r = RegionOf(a + i);
    r->bytes[a + i - r->base] = ((const uint8_t*)in)[i];
  }
  return n;
}

uint32_t RegionStartOf(uint32_t a) {
  Region* r = RegionOf(a);
  return r ? r->base : 0;
}

// The line ends at the next region start or comment, at most `count` bytes on; backward the
// mirror image.
int32_t Distance(uint32_t a, int32_t count) {
  if (count > 0) {
    uint64_t end = (uint64_t)a + (uint32_t)count;
    for (auto& r : w->regions)
      if (r.base > a && r.base < end) end = r.base;
    for (auto& c : w->comments)
      if (c.first > a && c.first < end) end = c.first;
    if (end > 0x100000000ull) end = 0x100000000ull;
    return (int32_t)(end - a);
  }
  int64_t start = (int64_t)a + count;
  if (start < 0) start = 0;
  for (auto& r : w->regions)
    if (r.base < a && (int64_t)r.base > start) start = r.base;
  for (auto& c : w->comments)
    if (c.first < a && (int64_t)c.first > start) start = c.first;
  return (int32_t)(start - (int64_t)a);
}

const ModuleRecord* Module(uint32_t a) {
  return a >= w->module.base && a < w->module.end ? &w->module : nullptr;
}

bool IsAllocationStart(uint32_t a) { return a == w->module.base; }

bool Describe(uint32_t a, char* text) {
  Region* r = RegionOf(a);
  if (!r) return false;
  snprintf(text, DATA_TEXT, "REGION %08X", r->base);
  return true;
}

bool EntryAt(uint32_t a, char* name, char* type) {
  auto it = w->entries.find(a);
  if (it == w->entries.end()) return false;
  strcpy(name, it->second.c_str());
  strcpy(type, "long");
  return true;
}

bool CommentAt(uint32_t a, uint32_t length, char* text, uint32_t size) {
  auto it = w->comments.find(a);
  if (!length || it == w->comments.end()) return false;
  snprintf(text, size, "%s", it->second.c_str());
  return true;
}

bool Ask(int, char* value, char*) {
  w->asked_with = value;
  if (w->answers.empty()) return false;
  std::string a = w->answers.front();
  w->answers.erase(w->answers.begin());
  snprintf(value, DATA_TEXT, "%s", a.c_str());
  return true;
}

// "AB CD" style patterns: hexadecimal byte pairs.
int32_t Bytes(const char* text, uint8_t* out, int32_t max) {
  int32_t n = 0;
  for (const char* c = text; *c && n < max;) {
    if (*c == ' ' || *c == '\n') {
      c++;
      continue;
    }
    out[n++] = (uint8_t)strtoul(std::string(c, 2).c_str(), nullptr, 16);
    c += c[1] ? 2 : 1;
  }
  return n;
}

char* Escape(uint8_t b, char* out) {
  esc_char(b, out);
  return out;
}

void Clipboard(const char* text) { w->clipboard = text; }
bool Registers(RegisterSnapshot* out) {
  *out = w->regs;
  return true;
}
void ViewSet(uint32_t a) {
  if (a) w->view = a;  // as the view does: address 0 is not recorded
}
uint32_t ViewAddress() { return w->view; }

// A scan over the fake memory with the MemScan contract: the start is never offered.
struct Scan {
  uint32_t position;
  uint8_t buffer[64];
};
void* ScanOpen(const char*, uint32_t start) { return new Scan{start, {}}; }
bool ScanStep(void* s, int direction, uint32_t need, const uint8_t** bytes, uint32_t* available,
              uint32_t* position) {
  Scan* scan = (Scan*)s;
  if (direction > 0 ? scan->position == 0xFFFFFFFF : scan->position == 0) return false;
  scan->position += direction > 0 ? 1 : -1;
  if (!RegionOf(scan->position)) return false;
  uint32_t n = 0;
  while (n < need && n < sizeof scan->buffer && Read(scan->position + n, 1, scan->buffer + n)) n++;
  *bytes = scan->buffer, *available = n, *position = scan->position;
  return true;
}
void ScanClose(void* s) { delete (Scan*)s; }

const DataHost kHost = {
    Read,    Write,     Registers, RegionStartOf, IsAllocationStart, Describe, Distance, nullptr,
    nullptr, Module,    EntryAt,   CommentAt,     nullptr,           nullptr,  Ask,      Bytes,
    Escape,  Clipboard, nullptr,   ViewSet,       ViewAddress,       nullptr,  nullptr,  nullptr,
    nullptr, ScanOpen,  ScanStep,  ScanClose,     nullptr,
};

class DataTest : public ::testing::Test {
 protected:
  void SetUp() override {
    RecReset();
    w = &world;
    world.module.base = 0x00400000;
    world.module.end = 0x00402000;
    static char name[] = "C:\\app\\app.exe", path[] = "C:\\app\\app.exe";
    world.module.name = name;
    world.module.path = path;
    Region image{0x00400000, 0x1000, true, std::vector<uint8_t>(0x1000)};
    for (uint32_t i = 0; i < 0x1000; i++) image.bytes[i] = (uint8_t)i;
    world.regions.push_back(image);
    world.regions.push_back({0x00401000, 0x1000, true, std::vector<uint8_t>(0x1000, 0x41)});
    world.regions.push_back({0x00402000, 0x1000, false, {}});
    DataFonts fonts = {1, 2, 4, 5};
    DataInit(&panel, &kHost, &fonts);
    panel.width = 600;
    panel.height = 200;
  }
  void TearDown() override { DataDone(&panel); }

  std::string Text() {
    char* t = Rend_GetText(panel.doc, 0, Rend_DataLength(panel.doc));
    std::string s = t;
    zone_free(t);
    return s;
  }
  std::vector<std::string> Lines() {
    std::vector<std::string> out;
    std::string t = Text();
    size_t at = 0;
    for (size_t e; (e = t.find("\r\n", at)) != std::string::npos; at = e + 2)
      out.push_back(t.substr(at, e - at));
    return out;
  }
  // Selects [lo, hi] as a drag would.
  void Select(uint32_t lo, uint32_t hi) {
    panel.sel_fixed = lo;
    panel.sel_moving = hi;
  }
  uint8_t At(uint32_t a) {
    uint8_t b = 0;
    Read(a, 1, &b);
    return b;
  }

  World world;
  DataPanel panel;
};

TEST_F(DataTest, PageLinesHeadersAndCells) {
  world.comments[0x00400FF8] = "note";
  world.entries[0x00401000] = "table";
  DataGoTo(&panel, 0x004003F0);
  std::vector<std::string> lines = Lines();
  ASSERT_GE(lines.size(), 4u);
  // The kilobyte mark stands above the line that ends the kilobyte: the 0x3F0 line, not 0x400.
  EXPECT_EQ(lines[0], "  0 ");
  EXPECT_EQ(lines[1].substr(0, 8), "004003F0");
  // " F0 F1 ... F7" then the wider gap before the ninth byte; the characters after.
  EXPECT_NE(lines[1].find("\t F0 F1 F2 F3 F4 F5 F6 F7  F8 F9"), std::string::npos) << lines[1];
  EXPECT_EQ(lines[2].substr(0, 8), "00400400");
  // 16 hex cells and 16 character cells a line.
  EXPECT_EQ(Rend_TagParam(panel.doc, panel.cells[16].tag), (uint32_t)(16 | DATA_CHAR_CELL));
  EXPECT_EQ(panel.cells[16].address, 0x004003F0u);
  EXPECT_EQ(panel.cells[32].address, 0x00400400u);

  // A comment cuts the line before it and ends its own; a region start cuts and gets a header;
  // a symbol gets a label line; 0x0A is " A" and 0x00 " 0".
  DataGoTo(&panel, 0x00400FF0);
  lines = Lines();
  ASSERT_GE(lines.size(), 5u);
  EXPECT_EQ(lines[0].substr(0, 8), "00400FF0");
  EXPECT_NE(lines[0].find(" F0 F1 F2 F3 F4 F5 F6 F7 \t"), std::string::npos) << lines[0];
  EXPECT_EQ(lines[1], "  3 ");
  EXPECT_EQ(lines[2].substr(0, 8), "00400FF8");
  EXPECT_NE(lines[2].find("\tnote"), std::string::npos) << lines[2];
  EXPECT_EQ(lines[3], " REGION 00401000\t");
  EXPECT_EQ(lines[4], " table long");
  EXPECT_EQ(lines[5].substr(0, 8), "00401000");
  EXPECT_NE(lines[5].find("AAAAAAAAAAAAAAAA"), std::string::npos);

  DataGoTo(&panel, 0x00400000);
  lines = Lines();
  EXPECT_EQ(lines[0], " \tapp.exe C:\\app\\app.exe");
  EXPECT_EQ(lines[1], " REGION 00400000\t");
  EXPECT_NE(lines[2].find("\t  0  1  2  3  4  5  6  7   8  9  A  B"), std::string::npos)
      << lines[2];
  EXPECT_NE(lines[2].find("\t................"), std::string::npos) << lines[2];

  // Unreadable bytes: " ?" and ".".
  DataGoTo(&panel, 0x00402000);
  lines = Lines();
  EXPECT_NE(lines[1].find("  ?   ?"), std::string::npos) << lines[1];
  EXPECT_NE(lines[1].find("\t................"), std::string::npos) << lines[1];
}

TEST_F(DataTest, MovingByLinesPagesBytesAndTheWheel) {
  DataGoTo(&panel, 0x00400100);
  DataCommand(&panel, CM_DataScrollDown);
  EXPECT_EQ(panel.page, 0x00400110u);
  DataCommand(&panel, CM_DataScrollUp);
  EXPECT_EQ(panel.page, 0x00400100u);
  DataWheel(&panel, 30);
  EXPECT_EQ(panel.page, 0x00400100u);
  DataWheel(&panel, 120);
  EXPECT_EQ(panel.page, 0x004000F0u);
  DataCommand(&panel, CM_DataByteDown);
  EXPECT_EQ(panel.page, 0x004000F1u);
  DataCommand(&panel, CM_DataAlign);
  EXPECT_EQ(panel.page, 0x004000F0u);
  // Page down puts the last, partly visible line at the top.
  uint32_t before = panel.page;
  DataCommand(&panel, CM_DataPageDown);
  EXPECT_GT(panel.page, before);
  DataCommand(&panel, CM_DataPageUp);
  EXPECT_EQ(panel.page, before);
  // Byte up at 0 stays at 0, and the page stays at 0 through a comment change although the view
  // does not record 0.
  DataGoTo(&panel, 0);
  DataCommand(&panel, CM_DataByteUp);
  EXPECT_EQ(panel.page, 0u);
  DataNotify(&panel, false, false, true);
  EXPECT_EQ(panel.page, 0u);
  // A stop that moves the view in the same tick: the page follows the view.
  world.view = 0x00401000;
  DataNotify(&panel, true, true, false);
  EXPECT_EQ(panel.page, 0x00401000u);
  DataGoTo(&panel, 0);
  DataGoTo(&panel, 0xFFFFFFFF);
  DataCommand(&panel, CM_DataByteDown);
  EXPECT_EQ(panel.page, 0xFFFFFFFFu);
}

TEST_F(DataTest, FillInsertAndTheirPatterns) {
  uint8_t out[16];
  const uint8_t abcd[] = {0xAB, 0xCD};
  DataFillPattern(abcd, 2, 0, out, 5);
  EXPECT_EQ(std::vector<uint8_t>(out, out + 5),
            (std::vector<uint8_t>{0xAB, 0xCD, 0xAB, 0xCD, 0xAB}));

  // Fill through the command, as the user answers the dialog.
  world.answers = {"AB CD"};
  Select(0x00401004, 0x00401000);  // a selection dragged backward
  DataCommand(&panel, CM_DataFill);
  for (uint32_t i = 0; i < 5; i++) EXPECT_EQ(At(0x00401000 + i), i % 2 ? 0xCD : 0xAB);
  EXPECT_EQ(At(0x00401005), 0x41);
  EXPECT_STREQ(LastFill, "AB CD");

  struct Case {
    std::vector<uint8_t> selection;
    const char* pattern;
    std::vector<uint8_t> written;
  } cases[] = {
      {{1, 2, 3, 4, 5}, "11 22", {0x11, 0x22, 1, 2, 3}},
      {{9}, "11 22 33", {0x11, 0x22, 0x33}},
  };
  for (const Case& c : cases) {
    Region* r = RegionOf(0x00401100);
    std::fill(r->bytes.begin(), r->bytes.end(), 0x41);
    for (size_t i = 0; i < c.selection.size(); i++) r->bytes[0x100 + i] = c.selection[i];
    Select(0x00401100, 0x00401100 + (uint32_t)c.selection.size() - 1);
    DataInsert(&panel, c.pattern);
    // Insert of 11 22 into 01..05 writes 11 22 01 02 03: the selection's last bytes go.
    std::vector<uint8_t> got;
    for (size_t i = 0; i < c.written.size(); i++) got.push_back(At(0x00401100 + (uint32_t)i));
    EXPECT_EQ(got, c.written) << c.pattern;
    EXPECT_EQ(At(0x00401100 + (uint32_t)got.size()), 0x41);
  }

  // The selection runs into unreadable memory: only what was read is written behind the
  // pattern, never a buffer's filler.
  Region* last = RegionOf(0x00401FFE);
  last->bytes[0xFFE] = 0x07;
  last->bytes[0xFFF] = 0x08;
  Select(0x00401FFE, 0x00402003);
  uint32_t written = DataInsert(&panel, "11 22");
  EXPECT_EQ(written, 2u);  // the two readable bytes take the pattern; nothing goes beyond
  EXPECT_EQ(At(0x00401FFE), 0x11);
  EXPECT_EQ(At(0x00401FFF), 0x22);

  // A long selection moves up from its end backward.
  Region* big = RegionOf(0x00400000);
  for (uint32_t i = 0; i < 0x1000; i++) big->bytes[i] = (uint8_t)(i * 7);
  std::vector<uint8_t> old = big->bytes;
  Select(0x00400000, 0x00400FFF);
  EXPECT_EQ(DataInsert(&panel, "EE"), 0x1000u);
  EXPECT_EQ(big->bytes[0], 0xEE);
  for (uint32_t i = 1; i < 0x1000; i++) ASSERT_EQ(big->bytes[i], old[i - 1]) << i;
}

TEST_F(DataTest, CopyTextsAndTheirBound) {
  Region* r = RegionOf(0x00401000);
  r->bytes[0] = 0x00, r->bytes[1] = 0x41, r->bytes[2] = 0xFF;
  Select(0x00401000, 0x00401002);
  uint32_t n = 0;
  char* text = DataCopyText(&panel, false, &n);
  EXPECT_STREQ(text, "0x0,0x41,0xFF");
  EXPECT_EQ(n, 3u);
  zone_free(text);
  r->bytes[0] = 0x41, r->bytes[1] = 0x0A;
  Select(0x00401001, 0x00401000);
  text = DataCopyText(&panel, true, &n);
  EXPECT_STREQ(text, "A\\n");
  zone_free(text);
  // Through the command: the current cell's column decides. Point at the first character cell.
  DataGoTo(&panel, 0x00401000);
  RendRect rect;
  ASSERT_TRUE(Rend_TagRect(panel.doc, panel.cells[16].tag, &rect));
  panel.point_x = rect.left + 1, panel.point_y = rect.top + 1;
  Select(0x00401000, 0x00401001);
  DataCommand(&panel, CM_DataCopy);
  EXPECT_EQ(world.clipboard, "A\\n");
  // A selection of megabytes copies the first DATA_COPY_MAX bytes; one into unreadable memory
  // only what reads.
  world.regions[1].size = 0x20000;
  world.regions[1].bytes.resize(0x20000, 0x41);
  world.regions[2].base = 0x00421000;
  Select(0x00401000, 0x00420FFF);
  text = DataCopyText(&panel, true, &n);
  EXPECT_EQ(n, DATA_COPY_MAX);
  zone_free(text);
  Select(0x00420FFE, 0x00421004);
  text = DataCopyText(&panel, false, &n);
  EXPECT_EQ(n, 2u);
  EXPECT_STREQ(text, "0x41,0x41");
  zone_free(text);
}

TEST_F(DataTest, MouseSelectionMarksBothColumns) {
  DataGoTo(&panel, 0x00401000);
  RendRect a, b;
  ASSERT_TRUE(Rend_TagRect(panel.doc, panel.cells[2].tag, &a));
  ASSERT_TRUE(Rend_TagRect(panel.doc, panel.cells[5].tag, &b));
  DataMouseDown(&panel, b.left + 1, b.top + 1);
  DataMouseMove(&panel, a.left + 1, a.top + 1);
  DataMouseUp(&panel, a.left + 1, a.top + 1);
  uint32_t lo, hi;
  DataSelection(&panel, &lo, &hi);
  EXPECT_EQ(lo, 0x00401002u);
  EXPECT_EQ(hi, 0x00401005u);
  EXPECT_FALSE(panel.dragging);
  int selected = 0;
  for (int32_t i = 0; i < panel.cell_count; i++)
    if (panel.doc->tags[panel.cells[i].tag].flags & RTF_SELECTED) selected++;
  EXPECT_EQ(selected, 8);  // four hex cells and their four characters
}

TEST_F(DataTest, BlinkSequence) {
  std::vector<int> opacity;
  int32_t phase = 0;
  for (int i = 0; i < 30; i++) {
    opacity.push_back(DataLabelOpacity(phase));
    phase = DataBlinkStep(phase);
  }
  std::vector<int> want = {255, 235, 215, 195, 175, 155, 135, 115, 95,  75,
                           55,  35,  15,  0,   20,  40,  60,  80,  100, 120,
                           140, 160, 180, 200, 220, 240, 250, 230, 210, 190};
  EXPECT_EQ(opacity, want);
}

TEST_F(DataTest, ChangeDetectionAndSearch) {
  DataGoTo(&panel, 0x00401000);
  EXPECT_FALSE(DataChanged(&panel));
  RegionOf(0x00401010)->bytes[0x10] = 0x99;
  EXPECT_TRUE(DataChanged(&panel));
  EXPECT_FALSE(DataChanged(&panel));
  // A register far from the page changes nothing; one that comes onto it moves a label.
  world.regs.eax = 0x12345678;
  EXPECT_FALSE(DataChanged(&panel));
  world.regs.ebx = 0x00401004;
  EXPECT_TRUE(DataChanged(&panel));
  EXPECT_FALSE(DataChanged(&panel));

  // Search forward from the current cell: the match becomes the top line and the selection.
  RegionOf(0x00401800)->bytes[0x800] = 0x12;
  RegionOf(0x00401800)->bytes[0x801] = 0x34;
  world.answers = {"12 34"};
  DataCommand(&panel, CM_DataSearch);
  EXPECT_EQ(panel.page, 0x00401800u);
  uint32_t lo, hi;
  DataSelection(&panel, &lo, &hi);
  EXPECT_EQ(lo, 0x00401800u);
  EXPECT_EQ(hi, 0x00401801u);
  EXPECT_EQ(world.view, 0x00401800u);
  // The current address itself is never reported: searching again from the match finds nothing
  // and changes nothing.
  panel.point_x = panel.point_y = 0;
  DataGoTo(&panel, 0x00401800);
  RendRect r;
  ASSERT_TRUE(Rend_TagRect(panel.doc, panel.cells[0].tag, &r));
  panel.point_x = r.left + 1, panel.point_y = r.top + 1;
  EXPECT_FALSE(DataSearchFor(&panel, "12 34", 1));
  EXPECT_TRUE(DataSearchFor(&panel, "04 05", -1));
  EXPECT_EQ(panel.page, 0x00400F04u);
}

TEST_F(DataTest, TypingStartsInsertWithTheCharacter) {
  world.answers = {"41"};
  DataGoTo(&panel, 0x00401000);
  EXPECT_TRUE(DataChar(&panel, 'a'));
  EXPECT_EQ(world.asked_with, "\na");  // the character after the caret, not selected
  EXPECT_FALSE(DataChar(&panel, 7));
}

}  // namespace
