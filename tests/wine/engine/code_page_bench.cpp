// The code panel's page over a real program under Wine: the system reads one build and layout
// of a page costs when the page cache starts cold (a new tick), beside the ReadMemory calls it
// makes; and the time of a build and layout beside the same build over memory already cached.
// Goal: at most two system reads per page.
// Run: tools/with-display.sh tools/wine-run.sh build/win32/bin/code_page_bench.exe
#include <windows.h>

#include <cstdio>
#include <vector>

#include "engine/memory.h"
#include "engine/pagecache.h"
#include "engine/regions.h"
#include "engine/registers.h"
#include "harness.h"
#include "ui/rendgdi.h"
#include "views/code.h"

namespace {
uint32_t g_calls;
uint32_t g_lo, g_hi;                            // the code window
std::vector<uint32_t> g_pages_in, g_pages_out;  // pages touched in it, and outside (strings)
void note(std::vector<uint32_t>* v, uint32_t page) {
  for (uint32_t x : *v)
    if (x == page) return;
  v->push_back(page);
}
uint32_t counted_read(uint32_t a, void* dst, uint32_t n) {
  g_calls++;
  note(a >= g_lo && a < g_hi ? &g_pages_in : &g_pages_out, a & ~4095u);
  return ReadMemory(a, n, dst);
}
const CodeSource kSource = {counted_read, nullptr, DistanceToNextAnchor,
                            nullptr,      nullptr, nullptr,
                            nullptr,      nullptr, nullptr,
                            nullptr,      nullptr};
}  // namespace

int main() {
  HarnessStart();
  Rend_GdiInit();
  Rend_SetMetrics(RendGdiMetrics());
  if (!StartToEntry("codeview.exe")) {
    printf("code_page_bench: cannot bring codeview.exe to its entry\n");
    HarnessStop();
    return 1;
  }
  CodePanel p;
  CodeInit(&p, &kSource);
  p.width = 800;
  p.height = 600;
  uint32_t eip = CurrentEip();
  g_lo = eip - CODE_WINDOW;
  g_hi = eip + CODE_WINDOW + 16;
  std::vector<double> cold, warm, build_only;
  uint32_t reads = 0, calls = 0, pages_in = 0, pages_out = 0;
  for (int r = 0; r < 30; r++) {
    InvalidateMemoryCache();
    PageCacheStats s0 = PageCacheCounts();
    g_calls = 0;
    g_pages_in.clear();
    g_pages_out.clear();
    double t0 = Now();
    BuildCodeLines(&p, eip);
    CodeLayout(&p);
    double t1 = Now();
    PageCacheStats s1 = PageCacheCounts();
    reads = (s1.fills - s0.fills) + (s1.direct - s0.direct);
    calls = g_calls;
    pages_in = (uint32_t)g_pages_in.size();
    pages_out = (uint32_t)g_pages_out.size();
    BuildCodeLines(&p, eip);
    double tb = Now();
    CodeLayout(&p);
    double t2 = Now();
    cold.push_back(t1 - t0);
    warm.push_back(t2 - t1);
    build_only.push_back(tb - t1);
  }
  bool ok = p.count > 100 && calls > 0;
  printf("page around EIP %08X: %d lines, %u ReadMemory calls, %u system reads in all\n", eip,
         p.count, calls, reads);
  printf(
      "  the code window's pages: %u (goal <= 2); pages of the strings its constants point "
      "to: %u\n",
      pages_in, pages_out);
  printf("of the warm one, the build alone %.3f ms\n", Median(build_only) * 1e3);
  printf("build + layout: cold cache %.3f ms, warm cache %.3f ms (%.2fx)\n", Median(cold) * 1e3,
         Median(warm) * 1e3, Median(cold) / Median(warm));
  CodeFree(&p);
  HarnessStop();
  if (!ok) printf("code_page_bench: the page was not built\n");
  return ok && pages_in <= 2 ? 0 : 1;
}
