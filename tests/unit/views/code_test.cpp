// The code panel's model against a small fake program: readable pieces of memory holding code
// the tests lay out byte by byte, a module range, a few symbols and anchors, and the recording
// device of the renderer.
#include "views/code.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "core/zone.h"
#include "log_capture.h"
#include "ui/rendrec.h"
#include "x86/disasm.h"

namespace {

// The fake program.
std::map<uint32_t, std::vector<uint8_t>> g_mem;  // readable pieces by start address
std::map<uint32_t, std::string> g_symbols;       // entry names by address
std::map<uint32_t, std::string> g_comments;
std::vector<uint32_t> g_anchors;  // extra instruction starts (EIP, visited, ...)
std::vector<std::pair<uint32_t, uint32_t>> g_writes;  // (address, count) of every write
uint32_t g_module_lo = 0x400000, g_module_hi = 0x500000;

uint8_t* byte_at(uint32_t a) {
  for (auto& [base, bytes] : g_mem)
    if (a >= base && a - base < bytes.size()) return &bytes[a - base];
  return nullptr;
}
uint32_t fake_read(uint32_t a, void* dst, uint32_t n) {
  for (uint32_t i = 0; i < n; i++) {
    uint8_t* b = byte_at(a + i);
    if (!b) return 0;
    ((uint8_t*)dst)[i] = *b;
  }
  return n;
}
uint32_t fake_write(uint32_t a, const void* src, uint32_t n) {
  g_writes.push_back({a, n});
  for (uint32_t i = 0; i < n; i++) {
    uint8_t* b = byte_at(a + i);
    if (!b) return i;
    *b = ((const uint8_t*)src)[i];
  }
  return n;
}
uint32_t fake_anchor(uint32_t a, uint32_t len) {
  for (uint32_t x : g_anchors)
    if (x > a && x - a < len) len = x - a;
  return len;
}
bool fake_in_module(uint32_t a) { return a >= g_module_lo && a < g_module_hi; }
bool fake_module_start(uint32_t a, char* path, size_t size) {
  if (a != g_module_lo) return false;
  snprintf(path, size, "C:\\prog\\app.exe");
  return true;
}
bool fake_label(uint32_t a, char* name, size_t size) {
  auto it = g_symbols.find(a);
  if (it == g_symbols.end()) return false;
  snprintf(name, size, "%s", it->second.c_str());
  return true;
}
bool fake_named(const char* name, uint32_t* a) {
  for (auto& [addr, n] : g_symbols)
    if (n == name) return *a = addr, true;
  return false;
}
bool fake_comment(uint32_t a, uint32_t, char* text, size_t size) {
  auto it = g_comments.find(a);
  if (it == g_comments.end()) return false;
  snprintf(text, size, "%s", it->second.c_str());
  return true;
}

const CodeSource kSource = {fake_read,      fake_write,   fake_anchor, fake_module_start,
                            fake_in_module, nullptr,      fake_label,  nullptr,
                            nullptr,        fake_comment, fake_named, nullptr, nullptr};

// Code assembled slot by slot from byte strings.
struct Code {
  uint32_t base;
  std::vector<uint8_t> bytes = {};
  std::vector<uint32_t> at = {};  // address of each slot
  uint32_t add(std::vector<uint8_t> b) {
    at.push_back(base + (uint32_t)bytes.size());
    bytes.insert(bytes.end(), b.begin(), b.end());
    return at.back();
  }
  uint32_t nops(int n) {
    uint32_t first = base + (uint32_t)bytes.size();
    for (int i = 0; i < n; i++) add({0x90});
    return first;
  }
  // Whole pages, as the system maps them: the rest of the last page is NOPs.
  void install() {
    std::vector<uint8_t> page = bytes;
    page.resize((bytes.size() + 4095) / 4096 * 4096, 0x90);
    g_mem[base] = page;
  }
};
std::vector<uint8_t> rel32(uint8_t op, uint32_t from, uint32_t to, int len = 5) {
  uint32_t d = to - (from + len);
  std::vector<uint8_t> v;
  if (len == 6)
    v = {0x0F, op};
  else
    v = {op};
  for (int i = 0; i < 4; i++) v.push_back((uint8_t)(d >> (8 * i)));
  return v;
}

class CodeTest : public ::testing::Test {
 protected:
  CodePanel p;
  void SetUp() override {
    RecReset();
    g_mem.clear();
    g_symbols.clear();
    g_comments.clear();
    g_anchors.clear();
    g_writes.clear();
    CodeInit(&p, &kSource);
    p.width = 800;
    p.height = 400;
  }
  void TearDown() override { CodeFree(&p); }
  std::string doc_text() {
    char* t = Rend_GetText(p.doc, 0, Rend_DataLength(p.doc));
    std::string s = t ? t : "";
    zone_free(t);
    return s;
  }
};

TEST_F(CodeTest, LinesCutAtAnchorsAndUnreadableBytesAreDbLines) {
  Code c{0x401000};
  c.add({0x55});                             // push ebp
  c.add({0x8B, 0xEC});                       // mov ebp,esp
  uint32_t mov = c.add({0xB8, 1, 2, 3, 4});  // mov eax,0x04030201
  c.add({0xC3});
  c.install();
  g_anchors = {mov + 2};  // say EIP stands inside the mov
  BuildCodeLines(&p, 0x401000, 16);
  // 16 unreadable bytes before the code: one "db ?" line each, never cut.
  ASSERT_GE(p.count, 16 + 5);
  for (int i = 0; i < 16; i++) {
    EXPECT_EQ(p.lines[i].address, 0x401000u - 16 + i);
    EXPECT_EQ(p.lines[i].cut, 0);
  }
  struct Want {
    uint32_t address;
    uint8_t cut;
    uint8_t cls;
  } want[] = {{0x401000, 0, 0x10}, {0x401001, 0, 0}, {mov, 1, 0}};
  for (int i = 0; i < 3; i++) {
    EXPECT_EQ(p.lines[16 + i].address, want[i].address) << i;
    EXPECT_EQ(p.lines[16 + i].cut, want[i].cut) << i;
    EXPECT_EQ(p.lines[16 + i].cls, want[i].cls) << i;
  }
  EXPECT_EQ(p.lines[19].address, mov + 2);  // the next line starts at the anchor
  // The page: unreadable lines read "db ?".
  BuildCodeLines(&p, 0x401000 - 4);
  CodeLayout(&p);
  std::string text = doc_text();
  EXPECT_NE(text.find("00400FFC"), std::string::npos) << text;
  EXPECT_NE(text.find("db ?"), std::string::npos) << text;
  EXPECT_EQ(p.lines[p.top].address, 0x401000u - 4);
}

TEST_F(CodeTest, WindowAtTheTopOfTheAddressSpaceEnds) {
  BuildCodeLines(&p, 0xFFFFFFF0);
  EXPECT_EQ(p.lines[p.count - 1].address, 0xFFFFFFFFu);
  BuildCodeLines(&p, 5);
  EXPECT_EQ(p.lines[0].address, 0u);
}

TEST_F(CodeTest, SeparatorAfterEveryReturnAndJump) {
  Code c{0x401000};
  struct {
    std::vector<uint8_t> bytes;
    bool separator;
  } cases[] = {
      {{0xC3}, true},                             // ret
      {{0xC2, 0x08, 0x00}, true},                 // ret 8
      {{0xCB}, true},                             // far return
      {{0xCA, 0x04, 0x00}, true},                 // far return with a count
      {{0xFF, 0x20}, true},                       // indirect jump
      {{0xFF, 0xE0}, true},                       // jmp eax
      {{0xEB, 0x00}, true},                       // short jump
      {{0xEA, 0, 0x10, 0x40, 0, 0x1B, 0}, true},  // far jump
      {{0x74, 0x00}, false},                      // conditional jump
      {{0xE8, 0, 0, 0, 0}, false},                // call
      {{0x90}, false},
  };
  for (auto& k : cases) c.add(k.bytes);
  c.install();
  BuildCodeLines(&p, 0x401000);
  p.height = 2000;
  CodeLayout(&p);
  int32_t first = CodeLineAt(&p, 0x401000);
  ASSERT_GE(first, 0);
  for (size_t i = 0; i < sizeof cases / sizeof cases[0]; i++) {
    int32_t line = first + (int32_t)i;
    ASSERT_EQ(p.lines[line].address, c.at[i]);
    RendRect r;
    ASSERT_TRUE(CodeLineRect(&p, line, &r));
    int32_t doc_lines = 0;
    for (int32_t l = p.lines[line].rendered;
         l < Rend_LineCount(p.doc) && Rend_HasLineParam(p.doc, l) &&
         Rend_GetLineParam(p.doc, l) == (uint32_t)line;
         l++)
      doc_lines++;
    EXPECT_EQ(doc_lines, cases[i].separator ? 2 : 1) << "case " << i;
    if (cases[i].separator) {
      uint32_t a = Rend_LineStart(p.doc, p.lines[line].rendered + 1);
      uint32_t b = Rend_LineStart(p.doc, p.lines[line].rendered + 2);
      char* t = Rend_GetText(p.doc, a, b);
      EXPECT_NE(std::string(t).find(CODE_SEPARATOR), std::string::npos) << i;
      zone_free(t);
    }
  }
}

TEST_F(CodeTest, ArrowGroupsJoinSourcesAndStayWithinReach) {
  Code c{0x401000};
  c.nops(8);
  // A jump and a conditional jump to one target, from above and from below.
  uint32_t up = c.base + (uint32_t)c.bytes.size();
  uint32_t target = up + 5 + 3;
  c.add(rel32(0xE9, up, target));
  c.nops(6);
  uint32_t jcc = c.base + (uint32_t)c.bytes.size();
  c.add(rel32(0x84, jcc, target, 6));
  // A jump into the middle of an instruction.
  uint32_t mov = c.add({0xB8, 0, 0, 0, 0});
  uint32_t bad = c.base + (uint32_t)c.bytes.size();
  c.add(rel32(0xE9, bad, mov + 1));
  // Jumps 512 and 513 lines down: lines x, x + 5, then one line per nop from x + 10.
  uint32_t x = c.base + (uint32_t)c.bytes.size();
  c.add(rel32(0xE9, x, x + 10 + 510));
  c.add(rel32(0xE9, x + 5, x + 10 + 512));
  c.nops(600);
  c.install();
  BuildCodeLines(&p, x);
  auto line = [&](uint32_t a) { return CodeLineAt(&p, a); };
  ASSERT_EQ(line(x + 10 + 510) - line(x), 512);
  ASSERT_EQ(line(x + 10 + 512) - line(x + 5), 513);
  EXPECT_NE(p.lines[line(x)].source_group, nullptr);
  EXPECT_EQ(p.lines[line(x + 5)].source_group, nullptr);
  EXPECT_EQ(p.lines[line(x + 10 + 512)].target_group, nullptr);
  EXPECT_EQ(p.lines[line(bad)].source_group, nullptr);
  EXPECT_EQ(p.lines[line(mov)].target_group, nullptr);
  const ArrowGroup* g = p.lines[line(target)].target_group;
  ASSERT_NE(g, nullptr);
  EXPECT_EQ(p.lines[line(up)].source_group, g);
  EXPECT_EQ(p.lines[line(jcc)].source_group, g);
  ASSERT_EQ(g->count, 3);
  EXPECT_EQ(g->lines[0], line(up));
  EXPECT_EQ(g->lines[1], line(target));
  EXPECT_EQ(g->lines[2], line(jcc));
  EXPECT_EQ(g->lowest, line(up));
  EXPECT_EQ(g->highest, line(jcc));
  EXPECT_EQ(g->target, line(target));
  EXPECT_EQ(p.group_count, 2);
  // Drawn: the target's row is the middle one (2), the conditional jump's the last of 4-6.
  p.height = 2000;
  BuildCodeLines(&p, 0x401000);
  CodeLayout(&p);
  BUFFER b;
  buf_init(&b);
  CodeArrowPieces(&p, &b);
  const CodeArrowPiece* pieces = (const CodeArrowPiece*)buf_data(&b);
  int32_t n = (int32_t)(buf_length(&b) / sizeof(CodeArrowPiece));
  std::vector<int> rows;
  for (int32_t i = 0; i < n; i++)
    if (pieces[i].sx == 0) rows.push_back(pieces[i].sy / 16);
  EXPECT_EQ(rows, (std::vector<int>{7, 3, 7, 2, 6}));  // the longer group first
  buf_free(&b);
}

TEST_F(CodeTest, NestingOffsetsOfSixLevels) {
  Code c{0x401000};
  c.nops(20);
  // Jump k from centre - k to centre + k: the groups nest one inside the other.
  uint32_t centre_slot = 40;
  std::vector<uint32_t> addr(81);
  // All slots one byte (nops) except the sources, which are 2-byte short jumps: place sources
  // first as placeholders, then patch.
  Code d{0x402000};
  std::vector<int> kind(81, 0);
  for (int k = 1; k <= 6; k++) kind[centre_slot - k] = k;
  for (int s = 0; s <= 80; s++)
    addr[s] = d.add(kind[s] ? std::vector<uint8_t>{0xEB, 0} : std::vector<uint8_t>{0x90});
  for (int k = 1; k <= 6; k++) {
    uint32_t from = addr[centre_slot - k], to = addr[centre_slot + k];
    d.bytes[from - d.base + 1] = (uint8_t)(to - (from + 2));
  }
  d.install();
  BuildCodeLines(&p, addr[40]);
  const int16_t want[] = {0, 10, 20, 40, 50, 60, 80};
  for (int k = 1; k <= 6; k++) {
    int32_t t = CodeLineAt(&p, addr[centre_slot + k]);
    ASSERT_GE(t, 0);
    ASSERT_NE(p.lines[t].target_group, nullptr) << k;
    EXPECT_EQ(p.lines[t].target_group->offset, want[k]) << k;
  }
  // The drawing: per group a bar and three pieces per listed line, rows 1-3 for the target and
  // 7-9 for the plain jumps (first, between, last).
  CodeLayout(&p);
  BUFFER b;
  buf_init(&b);
  int32_t n = CodeArrowPieces(&p, &b);
  EXPECT_EQ(n, 6 * (1 + 2 * 3));
  const CodeArrowPiece* pieces = (const CodeArrowPiece*)buf_data(&b);
  // The last group is drawn first: the widest (k = 6), source above its target.
  EXPECT_EQ(pieces[0].sy, 164);                  // bar
  EXPECT_EQ(pieces[0].dx, 420 + 80 + 60);        // column + offset + 60
  EXPECT_EQ(pieces[1].sy, 16 * 7);               // source listed first: row 7
  EXPECT_EQ(pieces[4].sy, 16 * 3);               // target listed last: row 3
  EXPECT_EQ(pieces[2].dw, 420 + 80 + 60 - 430);  // middle stretched to the bar
  buf_free(&b);
}

struct TokenCase {
  const char* text;
  const char* want;
};

std::string tokens_of(const char* text) {
  CodeToken t[16];
  int n = CodeTokenize(&kSource, text, t, 16);
  std::string out;
  for (int i = 0; i < n; i++) {
    std::string s(text + t[i].start, t[i].length);
    if (t[i].kind == CTK_PLAIN) out += "P(" + s + ")";
    if (t[i].kind == CTK_NUMBER) out += "N(" + s + ")";
    if (t[i].kind == CTK_LINK) {
      char a[16];
      snprintf(a, sizeof a, "%X", t[i].address);
      out += "L(" + s + "@" + a + ")";
    }
  }
  return out;
}

TEST_F(CodeTest, LinkTokens) {
  g_symbols = {{0x401000, "main"}, {0x401010, "foo+/0x10"}, {0x77001000, "k32:Sleep"}};
  const TokenCase cases[] = {
      {"call 0x401000", "P(call )L(0x401000@401000)"},
      {"push 0x12", "P(push )N(0x12)"},
      {"mov eax,401000h", "P(mov eax,)L(401000h@401000)"},
      {"mov eax,12h", "P(mov eax,)N(12h)"},
      {"call main", "P(call )L(main@401000)"},
      {"call foo+/0x10", "P(call )L(foo+/0x10@401010)"},
      {"jmp bar-/0x4", "P(jmp bar-/0x4)"},
      {"call k32:Sleep", "P(call )L(k32:Sleep@77001000)"},
      {"shl eax,1", "P(shl eax,)N(1)"},
      {"fld 1.5e3", "P(fld )N(1.5e3)"},
      {"mov eax,fs:[0x30]", "P(mov eax,fs:[)N(0x30)P(])"},
      {"mov dword ptr [ebp-0x4],0x4FFFFF", "P(mov dword ptr [ebp-)N(0x4)P(],)L(0x4FFFFF@4FFFFF)"},
      {"mov eax,0x500000", "P(mov eax,)N(0x500000)"},
      {"  nop", "P(  nop)"},
      {"push 0x1234567890", "P(push )N(0x1234567890)"},
      {"", ""},
  };
  for (const auto& k : cases) EXPECT_EQ(tokens_of(k.text), k.want) << k.text;
  // A text with more tokens than room keeps the rest as plain text.
  CodeToken t[2];
  const char* text = "mov eax,0x401000,0x401000";
  int n = CodeTokenize(&kSource, text, t, 2);
  EXPECT_EQ(n, 2);
  EXPECT_EQ(t[1].start + t[1].length, strlen(text));
}

TEST_F(CodeTest, CopyIncludesTheLastInstructionWholeAndPassesUnreadableBytes) {
  Code c{0x401000};
  c.add({0x55});
  c.add({0xB8, 1, 0, 0, 0});
  c.add({0xC3});
  c.install();
  char* t = CodeCopyText(&kSource, 0x401000, 0x401002);  // ends inside the mov
  EXPECT_STREQ(t, "401000\t\tpush    ebp\r\n401001\t\tmov     eax,0x1\r\n");
  zone_free(t);
  // Over memory that cannot be read: one "db ?" per byte, and it ends.
  t = CodeCopyText(&kSource, 0x400FFE, 0x401001);
  EXPECT_STREQ(t, "400FFE\t\tdb ?\r\n400FFF\t\tdb ?\r\n401000\t\tpush    ebp\r\n");
  zone_free(t);
  // A huge selection is cut at the bound and does not hang.
  t = CodeCopyText(&kSource, 0x10000000, 0xF0000000);
  EXPECT_LE(strlen(t), CODE_COPY_MAX);
  EXPECT_GT(strlen(t), CODE_COPY_MAX - 64);
  zone_free(t);
}

TEST_F(CodeTest, EraseAndAssemble) {
  Code c{0x401000};
  c.add({0xB8, 1, 0, 0, 0});  // mov eax,1
  c.add({0x55});
  c.add({0x8B, 0xEC});
  c.add({0xC3});
  c.install();
  EXPECT_EQ(CodeErase(&kSource, 0x401005, 0x401005), 0u);
  EXPECT_TRUE(g_writes.empty());
  EXPECT_EQ(CodeErase(&kSource, 0x401005, 0x401008), 3u);
  EXPECT_EQ(std::vector<uint8_t>(g_mem[0x401000].begin(), g_mem[0x401000].begin() + 9),
            (std::vector<uint8_t>{0xB8, 1, 0, 0, 0, 0x90, 0x90, 0x90, 0xC3}));
  // Shorter: padded with 0x90 to the old length.
  CodePatch patch;
  ASSERT_TRUE(CodePrepareAssemble(&kSource, 0x401000, "inc eax", &patch));
  EXPECT_EQ(patch.count, 5u);
  EXPECT_EQ(patch.old_length, 5u);
  EXPECT_EQ(std::vector<uint8_t>(patch.bytes, patch.bytes + 5),
            (std::vector<uint8_t>{0x40, 0x90, 0x90, 0x90, 0x90}));
  // Empty: the old instruction becomes NOPs.
  ASSERT_TRUE(CodePrepareAssemble(&kSource, 0x401000, "", &patch));
  EXPECT_EQ(std::vector<uint8_t>(patch.bytes, patch.bytes + patch.count),
            (std::vector<uint8_t>(5, 0x90)));
  // An error: nothing to write, the message kept.
  EXPECT_FALSE(CodePrepareAssemble(&kSource, 0x401000, "mov eax,", &patch));
  EXPECT_STRNE(patch.error, "");
  // Longer than the old instruction: written whole, and the log names what it ran over.
  c.bytes = {0x90, 0x55, 0x8B, 0xEC, 0xC3};
  c.install();
  ASSERT_TRUE(CodePrepareAssemble(&kSource, 0x401000, "mov eax,5", &patch));
  EXPECT_EQ(patch.count, 5u);  // the shortest encoding, B8 05 00 00 00
  EXPECT_EQ(patch.bytes[0], 0xB8);
  std::vector<std::string> log =
      logged_lines([&] { EXPECT_EQ(CodeWritePatch(&kSource, 0x401000, &patch), 5u); });
  ASSERT_EQ(log.size(), 3u);
  EXPECT_EQ(log[0], "Assemble at 00401000: 5 bytes over 1 overwrote 00401001 push ebp");
  EXPECT_EQ(log[1], "Assemble at 00401000: 5 bytes over 1 overwrote 00401002 mov ebp,esp");
  EXPECT_EQ(log[2], "Assemble at 00401000: 5 bytes over 1 overwrote 00401004 ret");
  EXPECT_EQ(std::vector<uint8_t>(g_mem[0x401000].begin(), g_mem[0x401000].begin() + 5),
            (std::vector<uint8_t>{0xB8, 5, 0, 0, 0}));
}

TEST_F(CodeTest, ProgramStringsAndCommentsArePlainText) {
  Code c{0x401000};
  c.add({0x68, 0x00, 0x20, 0x40, 0x00});  // push 0x402000
  c.add({0x90});
  c.add({0xC3});
  c.install();
  const char s[] = "</font></color><font BIG>x\r\ny";
  Code str{0x402000, std::vector<uint8_t>(s, s + sizeof s)};
  str.install();
  g_comments[0x401005] = "<color 0>a</paper>";
  g_symbols[0x401006] = "<image x>";
  BuildCodeLines(&p, 0x401000);
  CodeLayout(&p);
  std::string text = doc_text();
  EXPECT_NE(text.find("</font></color><font BIG>x  y"), std::string::npos) << text;
  EXPECT_NE(text.find("<color 0>a</paper>"), std::string::npos) << text;
  EXPECT_NE(text.find(" <image x>"), std::string::npos) << text;
  // The label, the push and its string, the nop with its comment, the ret: one document line
  // each plus the separator.
  int32_t first = CodeLineAt(&p, 0x401000);
  EXPECT_EQ(p.lines[first + 1].rendered, p.lines[first].rendered + 1);
  EXPECT_EQ(p.lines[first + 2].rendered, p.lines[first + 1].rendered + 1);  // the label line
  EXPECT_EQ(p.lines[first + 3].rendered, p.lines[first + 2].rendered + 3);  // and the separator
}

TEST_F(CodeTest, ModuleHeaderAndPageLayout) {
  Code c{0x400000};
  c.nops(0x2000);
  c.install();
  BuildCodeLines(&p, 0x400000);
  CodeLayout(&p);
  std::string text = doc_text();
  EXPECT_EQ(text.rfind("app.exe", 40) != std::string::npos, true) << text.substr(0, 80);
  EXPECT_NE(text.find("C:\\prog\\app.exe"), std::string::npos);
  // Page geometry: the top line at the anchor, the last partly visible, the previous page above.
  BuildCodeLines(&p, 0x401000);
  CodeLayout(&p);
  EXPECT_EQ(p.lines[p.top].address, 0x401000u);
  int32_t page = p.last - p.top;
  EXPECT_GT(page, 10);
  EXPECT_GE(Rend_TotalHeight(p.doc), p.height);
  // Equal line heights: the previous page holds the page's lines and the partly visible one.
  EXPECT_EQ(p.top - p.prev_first, page + 1);
  // Page down moves the top to the last line; page up back.
  int32_t last = p.last;
  uint32_t last_address = p.lines[last].address;
  CodeSetCursor(&p, p.top);
  CodeScroll(&p, p.last - p.top);
  EXPECT_EQ(p.lines[p.top].address, last_address);
  CodeScroll(&p, p.prev_first - p.top);
  EXPECT_EQ(p.lines[p.top].address, last_address - (page + 1));
  // Cursor moves inside the page, then scrolls.
  BuildCodeLines(&p, 0x401000);
  CodeLayout(&p);
  CodeSetCursor(&p, p.top);
  for (int i = 0; i < page - 1; i++) CodeMoveCursor(&p, 1);
  EXPECT_EQ(p.lines[p.top].address, 0x401000u);
  EXPECT_EQ(p.cursor, p.top + page - 1);
  CodeMoveCursor(&p, 1);
  EXPECT_EQ(p.lines[p.top].address, 0x401001u);  // one line down, the cursor keeps its place
  EXPECT_EQ(p.cursor - p.top, page - 1);
}

TEST_F(CodeTest, ScrollingUpPassesTheWindowStart) {
  Code c{0x400000};
  c.nops(0x3000);
  c.install();
  BuildCodeLines(&p, 0x402800);
  CodeLayout(&p);
  CodeSetCursor(&p, p.top);
  uint32_t before = p.lines[p.top].address;
  for (int i = 0; i < 1100; i++) {  // past the 1024 bytes the first window reached back
    CodeMoveCursor(&p, -1);
    uint32_t now = p.lines[p.top].address;
    ASSERT_EQ(now, before - 1) << i;
    before = now;
  }
  EXPECT_EQ(p.lines[p.top].address, 0x402800u - 1100);
}

TEST_F(CodeTest, GotoPutsTheCursorOnTheTargetAThirdDown) {
  Code c{0x400000};
  c.nops(0x3000);
  c.add({0xB8, 1, 2, 3, 4});
  c.install();
  BuildCodeLines(&p, 0x401000);
  CodeLayout(&p);
  CodeGoto(&p, 0x402800);
  ASSERT_GE(p.cursor, 0);
  EXPECT_EQ(CodeCursorAddress(&p), 0x402800u);
  EXPECT_GT(p.cursor - p.top, 3);
  EXPECT_LT(p.cursor - p.top, (p.last - p.top) / 2);
  // A go-to inside an instruction makes it a line start.
  CodeGoto(&p, 0x403002);
  EXPECT_EQ(CodeCursorAddress(&p), 0x403002u);
  // On the page: only the cursor moves.
  int32_t top = p.top;
  CodeGoto(&p, p.lines[top + 2].address);
  EXPECT_EQ(p.top, top);
  EXPECT_EQ(p.cursor, top + 2);
}

TEST_F(CodeTest, MemoryChangeRebuildsOnlyWhenTheBytesChange) {
  Code c{0x401000};
  c.add({0x55});
  c.add({0xC3});
  c.install();
  BuildCodeLines(&p, 0x401000);
  CodeLayout(&p);
  EXPECT_TRUE(CodeRefreshIfChanged(&p));  // the first copy
  EXPECT_FALSE(CodeRefreshIfChanged(&p));
  g_mem[0x401000][0] = 0xC3;
  EXPECT_TRUE(CodeRefreshIfChanged(&p));
  EXPECT_EQ(p.lines[CodeLineAt(&p, 0x401000)].cls, 0x80);
  EXPECT_FALSE(CodeRefreshIfChanged(&p));
}

TEST_F(CodeTest, SelectionIsMarkedOnThePage) {
  Code c{0x401000};
  c.nops(64);
  c.install();
  BuildCodeLines(&p, 0x401000);
  p.sel_anchor = 0x401004;
  p.sel_moving = 0x401002;
  CodeLayout(&p);
  uint32_t lo, hi;
  EXPECT_EQ(CodeSelection(&p, &lo, &hi), 2u);
  EXPECT_EQ(lo, 0x401002u);
  int32_t a = CodeLineAt(&p, 0x401002), b = CodeLineAt(&p, 0x401004);
  EXPECT_EQ(p.doc->sel_start, Rend_LineStart(p.doc, p.lines[a].rendered));
  EXPECT_EQ(p.doc->sel_end, Rend_LineStart(p.doc, p.lines[b].rendered));
}

}  // namespace

#include <fstream>
#include <set>
#include <sstream>

#include "views/codecmd.h"

namespace {

// The key table's 27 commands each have a help text, the same as the resource script's string
// table, and the "Code" menu offers only commands of the table.
TEST(CodeCommands, TableHelpTextsAndMenu) {
  std::set<int> ids;
  for (const KeyEntry* k = CodeKeyTable; k->label; k++) {
    ids.insert(k->id);
    EXPECT_NE(CodeCommandHelp(k->id), nullptr) << k->id;
  }
  EXPECT_EQ((int)ids.size(), CODE_COMMAND_COUNT);
  for (const int* m = CodeMenuIds; *m; m++) EXPECT_TRUE(ids.count(*m)) << *m;
  // The resource script names the ids as ui/cmdids.h defines them.
  std::ifstream rc(QK_SOURCE_DIR "/res/qk.rc"), ids_h(QK_SOURCE_DIR "/ui/cmdids.h");
  std::stringstream all, defines;
  all << rc.rdbuf();
  defines << ids_h.rdbuf();
  std::map<int, std::string> name_of;
  std::string line;
  while (std::getline(defines, line)) {
    char name[64];
    int value;
    if (sscanf(line.c_str(), "#define %63s %d", name, &value) == 2) name_of[value] = name;
  }
  for (int id : ids) {
    ASSERT_TRUE(name_of.count(id)) << id;
    std::string row = "  " + name_of[id] + ", \"" + CodeCommandHelp(id) + "\"";
    EXPECT_NE(all.str().find(row), std::string::npos) << row;
  }
}

}  // namespace

#include "views/viewfake.h"

namespace {

// The search over the memory scan: the first position after the start whose decoded text holds
// the needle, forward and backward, across an unreadable gap; nothing for a missing text.
TEST(CodeSearch, ScanFindsInstructionTexts) {
  FakeProgram prog;
  std::vector<uint8_t> a(0x1000, 0x90), b(0x1000, 0x90);
  a[0x10] = 0xC3;                                                                  // ret
  b[0x20] = 0xB8, b[0x21] = 0x44, b[0x22] = 0x33, b[0x23] = 0x22, b[0x24] = 0x11;  // mov eax
  prog.regions = {{0x401000, 0x1000, true, true, a},
                  {0x402000, 0x1000, false},
                  {0x403000, 0x1000, true, true, std::move(b)}};
  FakeInstall(&prog);
  uint32_t at = 0, len = 0;
  EXPECT_TRUE(CodeSearchScan("0x11223344", 0x401000, 1, &at, &len));
  EXPECT_EQ(at, 0x403020u);
  EXPECT_EQ(len, 5u);
  EXPECT_TRUE(CodeSearchScan("ret", 0x403000, -1, &at, &len));
  EXPECT_EQ(at, 0x401010u);
  EXPECT_EQ(len, 1u);
  EXPECT_FALSE(CodeSearchScan("int3", 0x401000, 1, &at, &len));
  EXPECT_FALSE(CodeSearchScan("", 0x401000, 1, &at, &len));
  FakeUninstall();
}

}  // namespace

namespace {

bool hint_evaluate(const char* operand, CodeOperand* out) {
  std::string o = operand;
  if (o == "eax") {
    *out = {false, true, 0, 5, true, true, "5"};
  } else if (o == "[ebp+0x8]") {
    *out = {true, true, 0x12FF00, 0x401000, true, true, "0x401000"};
  } else if (o == "0x401000") {  // a number: no address, its text equals the operand
    *out = {false, false, 0, 0x401000, true, true, "0x401000"};
  } else {
    return false;
  }
  return true;
}
bool hint_symbol(uint32_t a, char* out, size_t size) {
  if (a != 0x401000) return false;
  snprintf(out, size, "main");
  return true;
}

// The hint box: one line per operand that evaluates, a memory reference with its address and
// the value there (which Follow goes to), a register with its value; a call's target number.
TEST(CodeHint, OperandLinesAndFollow) {
  RecReset();
  g_mem.clear();
  Code c{0x401000};
  c.add({0x8B, 0x45, 0x08});  // mov eax,[ebp+0x8]
  c.add({0xE8, 0xF8, 0xFF, 0xFF, 0xFF});  // call 0x401000
  c.install();
  g_symbols = {{0x401000, "main"}};
  CodeSource src = kSource;
  src.evaluate = hint_evaluate;
  src.symbol_text = hint_symbol;
  RenderDoc* hint = Rend_Create();
  EXPECT_EQ(CodeBuildHint(&src, hint, 0x401000), 0x401000u);
  char* t = Rend_GetText(hint, 0, Rend_DataLength(hint));
  EXPECT_STREQ(t, "eax = 5\r\n[ebp+0x8] = [0x12FF00] = 0x401000\r\n");
  zone_free(t);
  EXPECT_EQ(CodeBuildHint(&src, hint, 0x401003), 0x401000u);
  t = Rend_GetText(hint, 0, Rend_DataLength(hint));
  EXPECT_STREQ(t, "0x401000\r\n");
  zone_free(t);
  Rend_Destroy(hint);
  g_symbols.clear();
}

}  // namespace
