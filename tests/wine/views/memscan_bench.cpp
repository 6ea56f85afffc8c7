// The memory scan against a plain loop of 64 KB ReadProcessMemory calls over the same 16 MB of a
// real program under Wine, in one run: a byte-pattern scan (MemScan_FindBytes through the
// engine's ReadMemory and region list, with the progress window and its pump) that meets no
// match in 16 MB and then the pattern placed right behind them. Goal: at least 50 % of the
// plain loop's rate. Each figure is the median of several rounds; exits 1 when nothing was
// measured or the scan did not end at the pattern.
// Run: tools/with-display.sh tools/wine-run.sh build/win32/bin/memscan_bench.exe
#include <windows.h>

#include <cstdio>
#include <vector>

#include "engine/memory.h"
#include "engine/program.h"
#include "engine/regions.h"
#include "engine/registers.h"
#include "harness.h"
#include "views/memscan.h"
#include "views/memscan_win32.h"
#include "views/viewtarget.h"

int main() {
  HarnessStart();
  if (!StartToEntry("bigmem.exe") || !RunToNextStop() || !Registers.eax) {
    printf("memscan_bench: cannot bring bigmem.exe to its stop: nothing measured\n");
    HarnessStop();
    return 1;
  }
  HANDLE process = (HANDLE)ProgramProcessHandle();
  const uint32_t block = Registers.eax, span = 16u << 20;
  const uint8_t pattern[8] = {0x5A, 0xA5, 0xC3, 0x3C, 0x96, 0x69, 0x0F, 0xF0};
  SIZE_T done = 0;
  WriteProcessMemory(process, (void*)(uintptr_t)(block + span), pattern, sizeof pattern, &done);
  RefreshRegions();
  ViewTarget t = {};
  t.read_memory = ReadMemory;
  t.region_start = RegionStart;
  t.next_region_start = NextRegionStart;
  t.previous_region_start = PreviousRegionStart;
  t.step_region_back = StepRegionBack;
  t.step_region_forward = StepRegionForward;
  t.region_is_executable = RegionIsExecutable;
  view_install_target(&t);
  MemScanWin_Install();

  static uint8_t buffer[65536];
  const int rounds = 7;
  std::vector<double> scan, raw;
  bool ended_right = true;
  for (int r = 0; r < rounds; r++) {
    InvalidateMemoryCache();
    double t0 = Now();
    uint32_t found = 0;
    bool hit = MemScan_FindBytes("Search: bench", block, 1, pattern, sizeof pattern, &found);
    double t1 = Now();
    for (uint32_t off = 0; off < span; off += sizeof buffer) {
      SIZE_T got = 0;
      ReadProcessMemory(process, (LPCVOID)(uintptr_t)(block + off), buffer, sizeof buffer, &got);
    }
    double t2 = Now();
    ended_right = ended_right && hit && found == block + span;
    scan.push_back(t1 - t0);
    raw.push_back(t2 - t1);
  }
  MemScanWin_Uninstall();
  view_install_target(nullptr);
  HarnessStop();
  double s = Median(scan), w = Median(raw);
  if (!ended_right || s <= 0 || w <= 0) {
    printf("memscan_bench: the scan did not end at the pattern behind 16 MB: nothing measured\n");
    return 1;
  }
  double mb = span / 1048576.0;
  printf("scan of 16 MB (no match): %.0f MB/s   plain 64 KB ReadProcessMemory loop: %.0f MB/s\n",
         mb / s, mb / w);
  printf("scan rate / plain rate (goal >= 50%%): %.0f%%\n", 100 * w / s);
  return 0;
}
