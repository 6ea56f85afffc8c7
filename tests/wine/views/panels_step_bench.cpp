// Stepping with the data and CPU panels refreshed at every stop against stepping with no panel,
// in one run, the two kinds of step taking turns through busy.exe's loop. At each stop the panels
// do what their notifications make them do (change detection and page, call frames, snapshot and
// document) and are drawn into a bitmap when they asked for a repaint, as their windows are
// (QK_ALWAYS_PAINT=1 draws the data page at every stop too). Goal: >= 70 % of the bare rate.
// Run: tools/with-display.sh tools/wine-run.sh build/win32/bin/panels_step_bench.exe
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/index.h"
#include "engine/frames.h"
#include "engine/memory.h"
#include "engine/program.h"
#include "engine/pump.h"
#include "engine/regions.h"
#include "engine/registers.h"
#include "engine/step.h"
#include "engine/stepbind.h"
#include "expr/sym.h"
#include "expr/type.h"
#include "harness.h"
#include "paused.h"
#include "settings/settings.h"
#include "ui/rendgdi.h"
#include "views/cpu.h"
#include "views/data.h"

namespace {

constexpr int BLOCK = 250, BLOCKS = 8;

bool Loaded() { return RunState() != RUN_None; }
// As the shell gives the views the registers: the held thread's snapshot, read once per stop.
bool HeldRegisters(RegisterSnapshot* out) {
  if (RunState() == RUN_Paused) {
    *out = Registers;
    return true;
  }
  return ReadRegisters(out);
}
double parts[4];
bool data_invalid;  // the data panel asked for a repaint, as its window would get WM_PAINT
void DataInvalidate(const RendRect*) { data_invalid = true; }
uint32_t Frames(const uint32_t** code, const uint32_t** frame) {
  const CallFrameList* l = CallFrames();
  *code = l->code, *frame = l->frame;
  return l->count;
}

HDC dc;
void Draw(RenderDoc* doc) {
  RendTarget t;
  RendGdiTarget(&t, dc);
  Rend_Draw(doc, &t);
}

}  // namespace

int main() {
  Arguments[0] = 0;
  CpuViewMode = 1;
  PausedStart();
  Rend_GdiInit();
  HDC screen = GetDC(nullptr);
  dc = CreateCompatibleDC(screen);
  // A DIB, as the toolkit's off-screen buffer is.
  BITMAPINFO bi = {};
  bi.bmiHeader = {sizeof(BITMAPINFOHEADER), 800, -600, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
  void* bits = nullptr;
  HBITMAP bitmap = getenv("QK_COMPATIBLE")
                       ? CreateCompatibleBitmap(screen, 800, 600)
                       : CreateDIBSection(screen, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
  SelectObject(dc, bitmap);
  int status = 1;
  if (StartToEntry("busy.exe") && RunToNextStop()) {
    DataHost dh = {};
    dh.read = ReadMemory, dh.registers = HeldRegisters, dh.region_start = RegionStart;
    dh.is_module_allocation_start = IsModuleAllocationStart;
    dh.region_description = RegionDescription, dh.distance_to_boundary = DistanceToBoundary;
    dh.invalidate = DataInvalidate;
    CpuHost ch = {};
    ch.loaded = Loaded, ch.registers = HeldRegisters, ch.frames = Frames;
    uint32_t fixed = RendFontRef((HFONT)GetStockObject(SYSTEM_FIXED_FONT));
    DataFonts df = {fixed, fixed, fixed, fixed};
    CpuFonts cf = {fixed, fixed, 0};
    DataPanel data;
    CpuPanel cpu;
    DataInit(&data, &dh, &df);
    CpuInit(&cpu, &ch, &cf);
    data.width = 640, data.height = 480;
    DataGoTo(&data, Registers.esp);
    double bare = 0, shown = 0;
    int ok_steps = 0;
    // Step by step the two kinds take turns, so the machine's changing load falls on both alike.
    for (int b = 0; b < BLOCKS; b++) {
      for (int i = 0; i < BLOCK; i++) {
        bool panels = i & 1;
        double t0 = Now();
        StepCommand(0);
        if (!AwaitStop(10000)) break;
        ok_steps++;
        if (panels) {
          double a = Now();
          DataNotify(&data, true, false, false);
          double b1 = Now();
          CpuRegistersChanged(&cpu);
          double c = Now();
          if (data_invalid || getenv("QK_ALWAYS_PAINT")) Draw(data.doc);
          data_invalid = false;
          double e = Now();
          Draw(cpu.doc);
          double f = Now();
          parts[0] += b1 - a, parts[1] += c - b1, parts[2] += e - c, parts[3] += f - e;
        }
        (panels ? shown : bare) += Now() - t0;
      }
    }
    if (ok_steps == BLOCK * BLOCKS && bare > 0 && shown > 0) {
      double bare_rate = BLOCK * BLOCKS / 2 / bare, shown_rate = BLOCK * BLOCKS / 2 / shown;
      printf(
          "steps with the data and CPU panels: %.0f/s; with none: %.0f/s; ratio %.2f (goal >= "
          "0.70)\n",
          shown_rate, bare_rate, shown_rate / bare_rate);
      printf("per stop: data %.2f ms, cpu %.2f ms, data draw %.2f ms, cpu draw %.2f ms\n",
             parts[0] * 1000 / (BLOCK * BLOCKS / 2), parts[1] * 1000 / (BLOCK * BLOCKS / 2),
             parts[2] * 1000 / (BLOCK * BLOCKS / 2), parts[3] * 1000 / (BLOCK * BLOCKS / 2));
      status = 0;
    } else {
      printf("not measured: %d of %d steps stopped\n", ok_steps, BLOCK * BLOCKS);
    }
    DataDone(&data);
    CpuDone(&cpu);
    CloseProgram();
    PumpDebugEvents();
  } else {
    printf("not measured: busy.exe did not reach its first stop\n");
  }
  DeleteDC(dc);
  DeleteObject(bitmap);
  ReleaseDC(nullptr, screen);
  PausedStop();
  return status;
}
