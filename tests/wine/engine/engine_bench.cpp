// ReadMemory against raw ReadProcessMemory on a real program under Wine, in one run:
//   small: 1,000 one-byte ReadMemory calls across one page   vs one raw 4 KB read
//   large: 64 KB ReadMemory reads over a megabyte            vs a raw 64 KB read loop
// Each figure is the median of many rounds; the spread (min..max of the rounds' ratios over
// several passes) shows the noise. Goals: small <= 2x, large >= 90 %.
// Run: tools/with-display.sh tools/wine-run.sh build/win32/bin/engine_bench.exe
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <vector>

#include "engine/memory.h"
#include "engine/program.h"
#include "engine/registers.h"
#include "harness.h"
#include "settings/settings.h"

namespace {}  // namespace

int main() {
  HarnessStart();
  if (!StartToEntry("marks.exe") || !RunToNextStop())
    BenchFailed("memory: cannot bring marks.exe to its stop");
  HANDLE process = (HANDLE)ProgramProcessHandle();
  uint32_t big = Registers.edx;
  uint32_t page = (big + 4095) & ~4095u;
  static uint8_t buffer[65536];
  const int passes = 5, rounds = 40;
  std::vector<double> small_ratios, large_ratios;
  double small_cached_us = 0, small_raw_us = 0, large_cached_mb = 0, large_raw_mb = 0;
  for (int pass = 0; pass < passes; pass++) {
    std::vector<double> cached, raw;
    for (int r = 0; r < rounds; r++) {
      InvalidateMemoryCache();  // each round starts cold, as a new tick does
      double t0 = Now();
      uint8_t b;
      for (int i = 0; i < 1000; i++)
        if (ReadMemory(page + (uint32_t)(i * 4), 1, &b) != 1)
          BenchFailed("memory: ReadMemory of %X failed", page + i * 4);
      double t1 = Now();
      SIZE_T got = 0;
      if (!ReadProcessMemory(process, (LPCVOID)(uintptr_t)page, buffer, 4096, &got) || got != 4096)
        BenchFailed("memory: the raw 4 KB read of %X failed (error %lu)", page, GetLastError());
      double t2 = Now();
      cached.push_back(t1 - t0);
      raw.push_back(t2 - t1);
    }
    double c = Median(cached), w = Median(raw);
    small_ratios.push_back(c / w);
    small_cached_us = c * 1e6, small_raw_us = w * 1e6;

    std::vector<double> lc, lr;
    for (int r = 0; r < rounds / 4; r++) {
      double t0 = Now();
      for (uint32_t off = 0; off + 65536 <= (1u << 20); off += 65536) {
        InvalidateMemoryCache();
        if (ReadMemory(page + off - 4096, 65536, buffer) != 65536)
          BenchFailed("memory: the 64 KB ReadMemory at %X failed", page + off - 4096);
      }
      double t1 = Now();
      for (uint32_t off = 0; off + 65536 <= (1u << 20); off += 65536) {
        SIZE_T got;
        ReadProcessMemory(process, (LPCVOID)(uintptr_t)(page + off - 4096), buffer, 65536, &got);
      }
      double t2 = Now();
      lc.push_back(t1 - t0);
      lr.push_back(t2 - t1);
    }
    double mc = Median(lc), mr = Median(lr);
    large_ratios.push_back(mr / mc);  // rate ratio: cached rate over raw rate
    large_cached_mb = 1.0 / mc, large_raw_mb = 1.0 / mr;
  }
  std::sort(small_ratios.begin(), small_ratios.end());
  std::sort(large_ratios.begin(), large_ratios.end());
  printf("small: 1000 x 1-byte ReadMemory %.0f us vs one raw 4 KB read %.0f us\n", small_cached_us,
         small_raw_us);
  printf("small ratio (goal <= 2.00): median %.2f, passes %.2f..%.2f\n", small_ratios[passes / 2],
         small_ratios.front(), small_ratios.back());
  printf("large: 64 KB ReadMemory %.0f MB/s vs raw 64 KB loop %.0f MB/s\n", large_cached_mb,
         large_raw_mb);
  printf("large rate (goal >= 90%%): median %.0f%%, passes %.0f%%..%.0f%%\n",
         large_ratios[passes / 2] * 100, large_ratios.front() * 100, large_ratios.back() * 100);
  BenchGoal("1000 small ReadMemory calls (vs one raw 4 KB read)", "us", small_cached_us,
            small_raw_us, true, 2.00);
  BenchGoal("64 KB ReadMemory reads (vs a raw read loop)", "MB/s", large_cached_mb, large_raw_mb,
            false, 0.90);
  HarnessStop();
  return 0;
}
