// The data and CPU panels' models over the engine, against panels.exe under Wine: the copy of
// the program's .rdata against the file's bytes, fill and insert read back, the SSE registers a
// movdqu set, the changed colour after a step that changes only ECX (in pixels), an AL edit that
// reaches the program, and the reads a page of the data panel costs.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "core/index.h"
#include "core/zone.h"
#include "engine/memory.h"
#include "engine/pagecache.h"
#include "engine/program.h"
#include "engine/regions.h"
#include "engine/registers.h"
#include "engine/step.h"
#include "engine/stepbind.h"
#include "engine/target.h"
#include "engine/tio.h"
#include "expr/escape.h"
#include "expr/exprtarget.h"
#include "expr/exprval.h"
#include "expr/regtable.h"
#include "expr/sym.h"
#include "expr/type.h"
#include "harness.h"
#include "paused.h"
#include "settings/settings.h"
#include "ui/rendgdi.h"
#include "views/cpu.h"
#include "views/data.h"

namespace {

uint32_t WriteChecked(uint32_t a, uint32_t n, const void* d) { return WriteMemoryChecked(a, n, d); }
int32_t BytesOf(const char* text, uint8_t* out, int32_t max) {
  uint8_t b[VAL_BYTES_MAX];
  int32_t n = expr_bytes(text, b);
  n = n < max ? n : max;
  memcpy(out, b, n > 0 ? (size_t)n : 0);
  return n > 0 ? n : 0;
}
char* Escape(uint8_t b, char* out) {
  esc_char(b, out);
  return out;
}
bool Loaded() { return RunState() != RUN_None; }

DataHost DataOverEngine() {
  DataHost h = {};
  h.read = ReadMemory, h.write_checked = WriteChecked, h.registers = ReadRegisters;
  h.region_start = RegionStart, h.is_module_allocation_start = IsModuleAllocationStart;
  h.region_description = RegionDescription, h.distance_to_boundary = DistanceToBoundary;
  h.bytes_of = BytesOf, h.character_escape = Escape;
  return h;
}

CpuHost CpuOverEngine() {
  CpuHost h = {};
  h.loaded = Loaded, h.registers = ReadRegisters, h.write_registers = WriteRegisters;
  h.sse = ReadSseRegisters, h.write_sse = WriteSseRegisters;
  return h;
}

std::string Text(RenderDoc* doc) {
  char* t = Rend_GetText(doc, 0, Rend_DataLength(doc));
  std::string s = t;
  zone_free(t);
  return s;
}

// The file's bytes of its .rdata section: where it lies in the image and what the file holds.
bool RdataOfFile(const std::string& path, uint32_t* rva, std::vector<uint8_t>* bytes) {
  FILE* f = fopen(path.c_str(), "rb");
  if (!f) return false;
  std::vector<uint8_t> file;
  uint8_t chunk[4096];
  for (size_t n; (n = fread(chunk, 1, sizeof chunk, f)) > 0;)
    file.insert(file.end(), chunk, chunk + n);
  fclose(f);
  auto u32 = [&](size_t at) {
    uint32_t v = 0;
    if (at + 4 <= file.size()) memcpy(&v, &file[at], 4);
    return v;
  };
  uint32_t nt = u32(0x3C);
  uint32_t sections = (u32(nt + 4) >> 16) & 0xFFFF, optional = u32(nt + 20) & 0xFFFF;
  for (uint32_t i = 0; i < sections; i++) {
    size_t s = nt + 24 + optional + 40 * i;
    if (s + 40 > file.size() || memcmp(&file[s], ".rdata\0", 7) != 0) continue;
    uint32_t vsize = u32(s + 8), raw_size = u32(s + 16), raw = u32(s + 20);
    uint32_t n = vsize < raw_size ? vsize : raw_size;
    if (raw + n > file.size()) return false;
    *rva = u32(s + 12);
    bytes->assign(file.begin() + raw, file.begin() + raw + n);
    return true;
  }
  return false;
}

// The colours of a document drawn by GDI: the pixels inside each value tag of the CPU panel.
struct Drawn {
  std::vector<uint32_t> pixels;  // 0x00RRGGBB, top-down
  int width = 600, height = 900;
};
void Draw(RenderDoc* doc, Drawn* out) {
  BITMAPINFO bi = {};
  bi.bmiHeader = {sizeof(BITMAPINFOHEADER), out->width, -out->height, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
  void* bits = nullptr;
  HDC screen = GetDC(nullptr);
  HDC dc = CreateCompatibleDC(screen);
  HBITMAP dib = CreateDIBSection(screen, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
  HGDIOBJ old = SelectObject(dc, dib);
  RECT rc = {0, 0, out->width, out->height};
  HBRUSH brush = CreateSolidBrush(CPU_BACKGROUND);
  FillRect(dc, &rc, brush);
  DeleteObject(brush);
  RendTarget t;
  RendGdiTarget(&t, dc);
  Rend_Draw(doc, &t);
  GdiFlush();
  const uint32_t* p = (const uint32_t*)bits;
  out->pixels.assign(p, p + out->width * out->height);
  SelectObject(dc, old);
  DeleteObject(dib);
  DeleteDC(dc);
  ReleaseDC(nullptr, screen);
}
// Pixels of a colour (COLORREF) inside a register value's tag.
int Count(RenderDoc* doc, const Drawn& d, int32_t reg, uint32_t colour) {
  uint32_t want = ((colour & 0xFF) << 16) | (colour & 0xFF00) | ((colour >> 16) & 0xFF);
  for (int32_t i = 0; i < doc->tagnum; i++) {
    if (Rend_TagParam(doc, i) != ((CPU_TAG_VALUE << 16) | (uint32_t)reg)) continue;
    RendRect r;
    if (!Rend_TagRect(doc, i, &r)) return -1;
    int n = 0;
    for (int y = r.top; y < r.bottom && y < d.height; y++)
      for (int x = r.left; x < r.right && x < d.width; x++)
        if ((d.pixels[y * d.width + x] & 0xFFFFFF) == want) n++;
    return n;
  }
  return -1;
}

class Panels : public ::testing::Test {
 protected:
  void SetUp() override {
    Arguments[0] = 0;
    CpuViewMode = 1;
    PausedStart();  // the harness, the types and symbols, the expression language over the engine
    Rend_GdiInit();
  }
  void TearDown() override { PausedStop(); }
};

TEST_F(Panels, DataAndCpuPanelsOverARealProgram) {
  ASSERT_TRUE(StartToEntry("panels.exe"));
  ASSERT_TRUE(RunToNextStop());
  RegisterSnapshot r;
  ASSERT_TRUE(ReadRegisters(&r));
  ASSERT_EQ(r.eax, 0x11223344u);
  uint32_t scratch = r.edx;

  // ---- the data panel ----
  DataHost dh = DataOverEngine();
  DataFonts fonts = {RendFontRef((HFONT)GetStockObject(SYSTEM_FIXED_FONT)),
                     RendFontRef((HFONT)GetStockObject(DEFAULT_GUI_FONT)),
                     RendFontRef((HFONT)GetStockObject(SYSTEM_FONT)),
                     RendFontRef((HFONT)GetStockObject(ANSI_VAR_FONT))};
  DataPanel data;
  DataInit(&data, &dh, &fonts);
  data.width = 600, data.height = 480;

  // The copy of .rdata is the file's .rdata, byte for byte.
  uint32_t rva = 0;
  std::vector<uint8_t> file;
  ASSERT_TRUE(RdataOfFile(TargetPath("panels.exe").c_str(), &rva, &file));
  ASSERT_FALSE(file.empty());
  ASSERT_LE(file.size(), DATA_COPY_MAX);
  uint32_t start = ProgramImageBase() + rva;
  data.sel_fixed = start + (uint32_t)file.size() - 1;
  data.sel_moving = start;
  uint32_t copied = 0;
  char* text = DataCopyText(&data, false, &copied);
  std::string want;
  for (size_t i = 0; i < file.size(); i++) {
    char b[8];
    snprintf(b, sizeof b, i ? ",0x%X" : "0x%X", file[i]);
    want += b;
  }
  EXPECT_EQ(copied, file.size());
  EXPECT_TRUE(text == want) << "the copy differs from the file's .rdata";
  zone_free(text);

  // A page of the data panel costs at most two reads of the system.
  InvalidateMemoryCache();
  PageCacheStats before = PageCacheCounts();
  DataGoTo(&data, start);
  PageCacheStats after = PageCacheCounts();
  uint32_t system_reads = (after.fills - before.fills) + (after.direct - before.direct);
  printf("data page at .rdata: %u lines' bytes, %u system reads (limit 2)\n", data.page_length,
         system_reads);
  EXPECT_LE(system_reads, 2u);
  EXPECT_GE(data.page_length, 16u * 20);

  // Fill and insert, read back through the engine.
  data.sel_fixed = scratch, data.sel_moving = scratch + 4;
  EXPECT_EQ(DataFill(&data, "0xAB, 0xCD"), 5u);
  data.sel_fixed = scratch + 12, data.sel_moving = scratch + 8;
  EXPECT_EQ(DataInsert(&data, "0x11, 0x22"), 5u);
  uint8_t back[16] = {};
  InvalidateMemoryCache();
  ASSERT_EQ(ReadMemory(scratch, 16, back), 16u);
  const uint8_t expect[16] = {0xAB, 0xCD, 0xAB, 0xCD, 0xAB, 6,  7,  8,
                              0x11, 0x22, 9,    10,   11,   14, 15, 16};
  EXPECT_EQ(memcmp(back, expect, 16), 0);
  DataDone(&data);

  // ---- the CPU panel ----
  CpuHost ch = CpuOverEngine();
  CpuFonts cf = {RendFontRef((HFONT)GetStockObject(SYSTEM_FIXED_FONT)),
                 RendFontRef((HFONT)GetStockObject(ANSI_VAR_FONT)), 0};
  CpuPanel cpu;
  ShowMMX = 0;
  CpuInit(&cpu, &ch, &cf);
  CpuRegistersChanged(&cpu);
  // The SSE section shows what movdqu put there.
  CpuCommand(&cpu, CM_CpuMmx);
  CpuCommand(&cpu, CM_CpuMmx);
  ASSERT_EQ(cpu.section, CPU_SSE);
  std::string t = Text(cpu.doc);
  EXPECT_NE(t.find("XMM0:12345678 C0400000 40000000 3F800000\r\n"), std::string::npos) << t;
  EXPECT_NE(t.find("XMM1:FE37E43C 8800759C 3FE00000 00000000\r\n"), std::string::npos) << t;
  EXPECT_NE(t.find("MXCSR:"), std::string::npos);
  cpu.sse_form = SSE_DOUBLES;
  CpuRebuild(&cpu);
  t = Text(cpu.doc);
  EXPECT_NE(t.find("XMM1:-1.000000000000000e+300 0.5000000000000000\r\n"), std::string::npos) << t;
  // The number texts are the project's own, as natively: msvcrt's "%#.16lg" would write e+020.
  char fpu[CPU_TEXT];
  CpuFpuText(1e20, fpu);
  EXPECT_STREQ(fpu, "1.000000000000000e+20");
  CpuFpuText(-0.00001, fpu);
  EXPECT_STREQ(fpu, "-1.000000000000000e-05");
  CpuCommand(&cpu, CM_CpuMmx);  // back to the FPU
  CpuRegistersChanged(&cpu);

  // One step over "lea 1(%ecx), %ecx": ECX in the changed colour, every other value black but
  // EIP, which every step moves.
  StepCommand(0);
  ASSERT_TRUE(AwaitStop(10000) && RunState() == RUN_Paused);
  CpuRegistersChanged(&cpu);
  EXPECT_EQ(cpu.current.ecx, 8u);
  Drawn d;
  Draw(cpu.doc, &d);
  EXPECT_GT(Count(cpu.doc, d, RG_ECX, CPU_CHANGED), 0);
  EXPECT_GT(Count(cpu.doc, d, RG_EIP, CPU_CHANGED), 0);
  for (int32_t reg = 0; reg < RG_COUNT; reg++) {
    int n = Count(cpu.doc, d, reg, CPU_CHANGED);
    if (n < 0 || reg == RG_ECX || reg == RG_EIP) continue;
    EXPECT_EQ(n, 0) << reg_info(reg)->name << " drawn as changed";
    EXPECT_GT(Count(cpu.doc, d, reg, 0), 0) << reg_info(reg)->name << " not drawn black";
  }

  // AL through the register table reaches the program, and the write leaves the FPU's control
  // word as it was.
  ThreadContext c0 = {}, c1 = {};
  ASSERT_TRUE(tio_get_context(Target.thread, CTX_Float, &c0));
  ASSERT_TRUE(CpuStoreRegister(&cpu, RG_AL, "0x41"));
  ASSERT_TRUE(tio_get_context(Target.thread, CTX_Float, &c1));
  EXPECT_NE(c0.fpu_env[0], 0u);
  EXPECT_EQ(c1.fpu_env[0], c0.fpu_env[0]);
  // And an XMM register edited through the table reads back from the extended context.
  cpu.section = CPU_SSE;
  CpuRegistersChanged(&cpu);
  ASSERT_TRUE(CpuStoreRegister(&cpu, RG_XMM2, "0x0102030405060708"));
  SseSnapshot s;
  ASSERT_TRUE(ReadSseRegisters(&s));
  EXPECT_EQ(s.xmm[2][0], 0x08);
  EXPECT_EQ(s.xmm[2][7], 0x01);
  uint32_t lane0;
  memcpy(&lane0, s.xmm[0], 4);
  EXPECT_EQ(lane0, 0x3F800000u) << "the other registers stay as they were";
  ASSERT_TRUE(RunToNextStop());
  uint32_t seen = 0, seen_at = 0;
  ASSERT_TRUE(ReadRegisters(&r));
  // Seen is what the program stored from EAX: its address is in the mov before the int3.
  uint8_t mov[5] = {};
  ASSERT_EQ(ReadMemory(r.eip - 6, 5, mov), 5u);
  ASSERT_EQ(mov[0], 0xA3);  // mov moffs32, eax
  memcpy(&seen_at, mov + 1, 4);
  ASSERT_EQ(ReadMemory(seen_at, 4, &seen), 4u);
  EXPECT_EQ(seen, 0x11223341u);
  CpuDone(&cpu);
}

}  // namespace
