// The CPU panel's model: its document, the changed colour, the number texts against the C
// library and the x87 itself, register edits through the register table, and the SSE section.
#include "views/cpu.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "core/index.h"
#include "core/zone.h"
#include "expr/expr.h"
#include "expr/regtable.h"
#include "expr/sym.h"
#include "expr/type.h"
#include "settings/settings.h"
#include "ui/rendrec.h"

namespace {

struct World {
  RegisterSnapshot regs = {};
  SseSnapshot sse = {};
  uint32_t writes = 0, sse_writes = 0;
  std::vector<uint32_t> code = {0x00401010, 0x00401234}, frame = {0x0012FF80, 0x0012FFC0};
  std::string answer;
  int title = 0;
  std::string name, offered;
};
World* w;

bool Loaded() { return true; }
bool Regs(RegisterSnapshot* out) {
  *out = w->regs;
  return true;
}
bool WriteRegs(const RegisterSnapshot* in) {
  w->regs = *in;
  w->writes++;
  return true;
}
bool Sse(SseSnapshot* out) {
  *out = w->sse;
  out->valid = 1;
  return true;
}
bool WriteSse(const SseSnapshot* in) {
  w->sse = *in;
  w->sse_writes++;
  return true;
}
uint32_t Frames(const uint32_t** code, const uint32_t** frame) {
  *code = w->code.data();
  *frame = w->frame.data();
  return (uint32_t)w->code.size();
}
bool Symbol(uint32_t, uint32_t a, bool, char* out) {
  sprintf(out, "<app.exe>0x%X", a);
  return true;
}
bool Ask(int title, const char* name, char* value, char*) {
  w->title = title, w->name = name, w->offered = value;
  if (w->answer.empty()) return false;
  snprintf(value, CPU_TEXT, "%s", w->answer.c_str());
  return true;
}
const char* String(int id) {
  return id == TITLE_ChangeRegister
             ? "Change %s register\nEnter an expression to write into %s register"
             : "";
}

const CpuHost kHost = {Loaded,  Regs,    WriteRegs, Sse,     WriteSse, Frames,  Symbol, nullptr,
                       nullptr, nullptr, nullptr,   nullptr, Ask,      nullptr, nullptr};

class CpuTest : public ::testing::Test {
 protected:
  void SetUp() override {
    RecReset();
    pool_init();
    type_init();
    sym_init();
    w = &world;
    ShowMMX = 0;
    CpuFonts fonts = {1, 5, 0};
    CpuInit(&panel, &kHost, &fonts);
    panel.width = 300, panel.height = 200;
  }
  void TearDown() override {
    CpuDone(&panel);
    sym_done();
    type_done();
    pool_done();
  }
  std::string Text() {
    char* t = Rend_GetText(panel.doc, 0, Rend_DataLength(panel.doc));
    std::string s = t;
    zone_free(t);
    return s;
  }
  // The colour each register value is drawn in, from the drawing itself.
  uint32_t ValueColour(int32_t reg) {
    RecTarget t;
    RecTargetInit(&t, RendRect{0, 0, 2000, 2000});
    Rend_Draw(panel.doc, &t.target);
    RendRect r = {};
    for (int32_t i = 0; i < panel.doc->tagnum; i++)
      if (Rend_TagParam(panel.doc, i) == ((CPU_TAG_VALUE << 16) | (uint32_t)reg))
        Rend_TagRect(panel.doc, i, &r);
    for (const RecOp& op : t.ops)
      if (op.kind == RecOp::Text && op.x >= r.left && op.x < r.right && op.y >= r.top &&
          op.y < r.bottom)
        return op.colour;
    return 0xFFFFFFFF;
  }
  World world;
  CpuPanel panel;
};

TEST_F(CpuTest, FpuNumberTexts) {
  char text[CPU_TEXT];
  uint64_t bits[] = {0x7FF0000000000000ull, 0xFFF8000000000000ull, 0, 0x8000000000000000ull,
                     0xFFF0000000000000ull};
  const char* want[] = {"+INF 7FF00000 00000000", "-NAN FFF80000 00000000", "0.0", "0.0",
                        "-INF FFF00000 00000000"};
  for (int i = 0; i < 5; i++) {
    double v;
    memcpy(&v, &bits[i], 8);
    CpuFpuText(v, text);
    EXPECT_STREQ(text, want[i]);
  }
  // Finite values: the C library's "%#.16lg" as glibc writes it (two exponent digits) is the
  // form; the project's own formatter gives it on every C library.
  double values[] = {1.0,
                     -1.0,
                     0.1,
                     1.0 / 3,
                     123456789012345678.0,
                     1e16,
                     9.999999999999999e15,
                     1e-5,
                     1.5e-4,
                     2.5,
                     1e300,
                     -1e-300,
                     DBL_MAX,
                     DBL_MIN,
                     4.9e-324,
                     0.5,
                     1e15,
                     123.456,
                     9.9999999999999995e-5,
                     0.00012345,
                     6.02214076e23,
                     0.3};
  for (double v : values) {
    char libc[100];
    snprintf(libc, sizeof libc, "%#.16lg", v);
    CpuFpuText(v, text);
    EXPECT_STREQ(text, libc) << v;
  }
  CpuFormatGeneral(0.5, 3, text);
  EXPECT_STREQ(text, "0.500");
  CpuFormatGeneral(2.5, 1, text);  // a tie goes to even
  EXPECT_STREQ(text, "2.");
  CpuFormatGeneral(9.96, 2, text);
  EXPECT_STREQ(text, "10.");
}

// The 80-bit to double conversion against the x87's own (long double is the x87 format here).
TEST_F(CpuTest, ExtendedToDoubleMatchesTheX87) {
  static_assert(LDBL_MANT_DIG == 64, "the host's long double is the x87 extended format");
  struct Ten {
    uint64_t mant;
    uint16_t top;
  } cases[] = {
      {0x8000000000000000ull, 0x3FFF},  // 1
      {0xC000000000000000ull, 0xBFFF},  // -1.5
      {0xFFFFFFFFFFFFFFFFull, 0x3FFF},  // rounds up to 2
      {0x8000000000000400ull, 0x3FFF},  // a tie, to even (down)
      {0x8000000000000C00ull, 0x3FFF},  // a tie, to even (up)
      {0x8000000000000401ull, 0x3FFF},  // just above a tie
      {0x8000000000000000ull, 0x43FF},  // 2^1024: overflow to infinity
      {0xFFFFFFFFFFFFFFFFull, 0x43FE},  // rounds up to 2^1024: infinity
      {0x8000000000000000ull, 0x3C01},  // 2^-1022, the smallest normal
      {0x8000000000000000ull, 0x3C00},  // 2^-1023, subnormal
      {0xC000000000000000ull, 0x3BCC},  // subnormal with a tie
      {0x8000000000000001ull, 0x3BCC},  // 2^-1075 and a bit: rounds up to the smallest one
      {0x8000000000000000ull, 0x3BCC},  // exactly 2^-1075: a tie to even gives 0
      {0x8000000000000000ull, 0x3BCB},  // far below: 0
      {0xFFFFFFFFFFFFF800ull, 0x3BFF},  // subnormal that rounds up to the smallest normal
      {0x0000000000000001ull, 0x0000},  // an extended denormal
      {0, 0x8000},                      // -0
      {0x8000000000000000ull, 0x7FFF},  // infinity
      {0xC000000000000000ull, 0xFFFF},  // the default NaN
      {0xC000000000000123ull, 0x7FFF},  // a quiet NaN with a payload
      {0x8000000000001000ull, 0x7FFF},  // a signalling NaN becomes quiet
      {0x4000000000000000ull, 0x3FFF},  // an unnormal: refused, the default NaN
  };
  for (const Ten& c : cases) {
    uint8_t ten[10];
    memcpy(ten, &c.mant, 8);
    memcpy(ten + 8, &c.top, 2);
    long double ld = 0;
    memcpy(&ld, ten, 10);
    double x87 = (double)ld, ours = fpu_to_double(ten);
    uint64_t a, b;
    memcpy(&a, &x87, 8);
    memcpy(&b, &ours, 8);
    EXPECT_EQ(b, a) << std::hex << c.mant << " " << c.top;
  }
}

TEST_F(CpuTest, DocumentAndChangedColour) {
  world.regs.eax = 0x1234, world.regs.ecx = 5, world.regs.cs = 0x1B, world.regs.eflags = 0x41;
  world.regs.tib = 0x7FFDF000;
  CpuRegistersChanged(&panel);
  std::string t = Text();
  EXPECT_NE(t.find("EAX:1234\r\n"), std::string::npos) << t;
  EXPECT_NE(t.find("C:1 CS:001B\r\n"), std::string::npos) << t;
  EXPECT_NE(t.find("Z:1 ES:0000\r\n"), std::string::npos) << t;
  EXPECT_NE(t.find("O:0\r\n"), std::string::npos) << t;
  EXPECT_NE(t.find("TIB:7FFDF000\r\n"), std::string::npos) << t;
  EXPECT_NE(t.find(" FPU:\r\nST0:0.0\r\n"), std::string::npos) << t;
  EXPECT_NE(t.find(" STACK:\r\n <app.exe>0x401010\r\n <app.exe>0x401234\r\n"), std::string::npos)
      << t;
  // A step that changes only ECX: ECX orange, every other value black.
  world.regs.ecx = 6;
  CpuRegistersChanged(&panel);
  EXPECT_EQ(ValueColour(RG_ECX), CPU_CHANGED);
  for (int32_t r : {RG_EAX, RG_EBX, RG_EDX, RG_EIP, RG_FC, RG_CS, RG_TIB, RG_ERR, RG_ST0})
    EXPECT_EQ(ValueColour(r), 0u) << r;
  CpuRegistersChanged(&panel);
  EXPECT_EQ(ValueColour(RG_ECX), 0u);
  // MMX: MM0 is the physical register 0, which is ST(8 - TOP) when TOP is not 0.
  CpuCommand(&panel, CM_CpuMmx);
  EXPECT_TRUE(ShowMMX);
  uint64_t m = 0x0102030405060708ull;
  world.regs.fpu_status = 3u << 11;
  memcpy(world.regs.fpu + 10 * 5, &m, 8);
  CpuRegistersChanged(&panel);
  t = Text();
  EXPECT_NE(t.find(" MMX:\r\nMM0:0102 0304 0506 0708\r\n"), std::string::npos) << t;
}

TEST_F(CpuTest, EditsGoThroughTheRegisterTable) {
  world.regs.eax = 0x12345678;
  CpuRegistersChanged(&panel);
  int32_t al = -1;
  for (int32_t i = 0; i < panel.doc->tagnum; i++) {
    // AL is not shown; edit it the way a typed text reaches the table.
    (void)i;
  }
  EXPECT_TRUE(CpuStoreRegister(&panel, RG_AL, "0x41"));
  EXPECT_EQ(world.regs.eax, 0x12345641u);
  EXPECT_TRUE(CpuStoreRegister(&panel, RG_AH, "0x99"));
  EXPECT_EQ(world.regs.eax, 0x12349978u);  // from the snapshot the panel had
  EXPECT_FALSE(CpuStoreRegister(&panel, RG_EAX, "1 +"));
  // The click on EAX's value asks with the filled title and stores the answer.
  world.answer = "0x1000";
  for (int32_t i = 0; i < panel.doc->tagnum; i++)
    if (Rend_TagParam(panel.doc, i) == ((CPU_TAG_VALUE << 16) | RG_EBX)) al = i;
  ASSERT_GE(al, 0);
  CpuClick(&panel, al);
  EXPECT_EQ(world.title, TITLE_ChangeRegister);
  EXPECT_EQ(world.name, "EBX");
  EXPECT_EQ(world.offered, "0x0");  // the value as val_format writes a dword
  EXPECT_EQ(world.regs.ebx, 0x1000u);
  // MM3 writes the physical register 3.
  panel.current.fpu_status = 6u << 11;
  EXPECT_TRUE(CpuStoreRegister(&panel, RG_MM3, "0x1122334455667788"));
  uint64_t m;
  memcpy(&m, world.regs.fpu + 10 * 5, 8);
  EXPECT_EQ(m, 0x1122334455667788ull);
}

TEST_F(CpuTest, SseSection) {
  const uint32_t lanes[4] = {0x3F800000, 0x40000000, 0xC0400000, 0x7F800000};  // 1 2 -3 +INF
  memcpy(world.sse.xmm[0], lanes, 16);
  const double two[2] = {0.5, -1e300};
  memcpy(world.sse.xmm[1], two, 16);
  world.sse.mxcsr = 0x1F80;
  CpuRegistersChanged(&panel);
  CpuCommand(&panel, CM_CpuMmx);
  CpuCommand(&panel, CM_CpuMmx);
  EXPECT_EQ(panel.section, CPU_SSE);
  EXPECT_FALSE(ShowMMX);
  std::string t = Text();
  EXPECT_NE(t.find(" SSE:\r\nXMM0:7F800000 C0400000 40000000 3F800000\r\n"), std::string::npos)
      << t;
  EXPECT_NE(t.find("MXCSR:00001F80\r\n IM DM ZM OM UM PM RN\r\n"), std::string::npos) << t;
  int32_t header = -1;
  for (int32_t i = 0; i < panel.doc->tagnum; i++)
    if (Rend_TagParam(panel.doc, i) == (CPU_TAG_SSE_FORM << 16)) header = i;
  ASSERT_GE(header, 0);
  CpuClick(&panel, header);
  t = Text();
  EXPECT_NE(t.find("XMM0:+INF -3.00000000 2.00000000 1.00000000\r\n"), std::string::npos) << t;
  CpuClick(&panel, header);  // the tags are the same after a rebuild
  t = Text();
  EXPECT_NE(t.find("XMM1:-1.000000000000000e+300 0.5000000000000000\r\n"), std::string::npos) << t;
  // A changed XMM register is coloured; an edit goes to the extended context.
  world.sse.xmm[2][0] = 1;
  CpuRegistersChanged(&panel);
  EXPECT_TRUE(CpuChanged(&panel, RG_XMM2));
  EXPECT_FALSE(CpuChanged(&panel, RG_XMM0));
  EXPECT_TRUE(CpuStoreRegister(&panel, RG_XMM3, "0x1122334455667788"));
  EXPECT_EQ(world.sse.xmm[3][0], 0x88);
  EXPECT_EQ(world.sse.xmm[3][7], 0x11);
  EXPECT_EQ(world.sse.xmm[3][8], 0);
  EXPECT_TRUE(CpuStoreRegister(&panel, RG_MXCSR, "0x9FC0"));
  EXPECT_EQ(world.sse.mxcsr, 0x9FC0u);
  CpuCommand(&panel, CM_CpuMmx);
  EXPECT_EQ(panel.section, CPU_FPU);
}

TEST_F(CpuTest, HelpTexts) {
  world.regs.eax = 0x401000;
  CpuRegistersChanged(&panel);
  std::string texts;
  char text[CPU_TEXT];
  for (uint32_t param :
       {(CPU_TAG_NAME << 16) | RG_EAX, (CPU_TAG_VALUE << 16) | RG_EAX, (CPU_TAG_FRAME << 16) | 1u,
        (CPU_TAG_CODE << 16) | 0u, (CPU_TAG_LOGO << 16) | CPU_LOGO})
    for (int32_t i = 0; i < panel.doc->tagnum; i++)
      if (Rend_TagParam(panel.doc, i) == param && CpuHelpText(&panel, i, text))
        texts += std::string(text) + "|";
  EXPECT_EQ(texts, "<app.exe>0x401000|4198400|0x12FFC0|0x401010|Open the configuration dialog|");
}

TEST_F(CpuTest, ScrollingClamps) {
  CpuRegistersChanged(&panel);
  panel.height = 50;
  CpuWheel(&panel, -120);
  EXPECT_EQ(panel.scroll_y, 20);
  CpuCommand(&panel, CM_CpuHome);
  EXPECT_EQ(panel.scroll_y, 0);
  CpuCommand(&panel, CM_CpuLineUp);
  EXPECT_EQ(panel.scroll_y, 0);
  for (int i = 0; i < 100; i++) CpuCommand(&panel, CM_CpuPageDown);
  EXPECT_EQ(panel.scroll_y, Rend_TotalHeight(panel.doc) + 4 - 50);
}

}  // namespace
