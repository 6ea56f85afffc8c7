// The code panel's build and layout of a page around an address in a real DLL's code (Wine's
// 32-bit kernel32.dll, its sections mapped at their addresses), with the fake device: a build of
// the 2 KB window and the layout of a 600-pixel page; one scroll step (a build and a layout);
// and, as the peer, decoding the same 2 KB alone. The goal is at most 1 ms per build and
// layout; the figures and their ratios to the goal and to the peer are printed after the runs.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "ui/rendrec.h"
#include "views/code.h"
#include "x86/disasm.h"

namespace {

const char* kDll = "/usr/lib/i386-linux-gnu/wine/i386-windows/kernel32.dll";

struct Section {
  uint32_t start;
  std::vector<uint8_t> bytes;
};
std::vector<Section> g_sections;
uint32_t g_entry, g_base, g_end;

uint32_t rd32(const std::vector<uint8_t>& f, size_t at) {
  uint32_t v = 0;
  if (at + 4 <= f.size()) memcpy(&v, &f[at], 4);
  return v;
}

bool load_image() {
  std::ifstream in(kDll, std::ios::binary);
  std::vector<uint8_t> f((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (f.size() < 0x200) return false;
  uint32_t pe = rd32(f, 0x3C);
  if (rd32(f, pe) != 0x4550) return false;
  uint16_t sections = (uint16_t)rd32(f, pe + 6), optional = (uint16_t)rd32(f, pe + 20);
  size_t opt = pe + 24;
  g_entry = rd32(f, opt + 16);
  g_base = rd32(f, opt + 28);
  g_entry += g_base;
  g_end = g_base + rd32(f, opt + 56);
  for (size_t s = opt + optional, i = 0; i < sections; i++, s += 40) {
    uint32_t va = rd32(f, s + 12), raw = rd32(f, s + 16), ptr = rd32(f, s + 20);
    uint32_t vsize = rd32(f, s + 8);
    if (ptr + (uint64_t)raw > f.size()) return false;
    Section sec{g_base + va, std::vector<uint8_t>(f.begin() + ptr, f.begin() + ptr + raw)};
    sec.bytes.resize((std::max(vsize, raw) + 4095) / 4096 * 4096, 0);
    g_sections.push_back(std::move(sec));
  }
  return g_entry > g_base;
}

uint32_t read(uint32_t a, void* dst, uint32_t n) {
  for (const Section& s : g_sections)
    if (a >= s.start && (uint64_t)a + n <= s.start + (uint64_t)s.bytes.size()) {
      memcpy(dst, &s.bytes[a - s.start], n);
      return n;
    }
  return 0;
}
bool in_module(uint32_t a) { return a >= g_base && a < g_end; }

const CodeSource kSource = {read,    nullptr, nullptr, nullptr, in_module, nullptr,
                            nullptr, nullptr, nullptr, nullptr, nullptr};

void BM_BuildAndLayout(benchmark::State& state) {
  RecReset();
  CodePanel p;
  CodeInit(&p, &kSource);
  p.width = 800;
  p.height = 600;
  for (auto _ : state) {
    BuildCodeLines(&p, g_entry);
    CodeLayout(&p);
    benchmark::DoNotOptimize(p.last);
  }
  state.counters["lines"] = p.count;
  state.counters["page lines"] = p.last - p.top + 1;
  CodeFree(&p);
}
BENCHMARK(BM_BuildAndLayout)->Unit(benchmark::kMicrosecond);

void BM_ScrollStep(benchmark::State& state) {
  RecReset();
  CodePanel p;
  CodeInit(&p, &kSource);
  p.width = 800;
  p.height = 600;
  BuildCodeLines(&p, g_entry);
  CodeLayout(&p);
  CodeSetCursor(&p, p.top);
  int step = 1, n = 0;
  for (auto _ : state) {
    if (++n % 400 == 0) step = -step;  // stay near the entry
    CodeScroll(&p, step);
  }
  CodeFree(&p);
}
BENCHMARK(BM_ScrollStep)->Unit(benchmark::kMicrosecond);

// The peer: decoding the same window's bytes once, nothing else.
void BM_DecodeWindow(benchmark::State& state) {
  uint8_t bytes[2 * CODE_WINDOW + 16];
  uint32_t start = g_entry - CODE_WINDOW;
  uint32_t got = read(start, bytes, sizeof bytes);
  for (auto _ : state) {
    InstrRecord r;
    uint32_t count = 0;
    for (uint32_t off = 0; off < 2 * CODE_WINDOW && got;) {
      uint32_t len = DecodeInstruction(bytes + off, 16, start + off, &r, DECODE_ANALYSE);
      off += len ? len : 1;
      count++;
    }
    benchmark::DoNotOptimize(count);
  }
}
BENCHMARK(BM_DecodeWindow)->Unit(benchmark::kMicrosecond);

class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& r : runs)
      if (r.run_type == Run::RT_Iteration && r.iterations > 0)
        us_[r.run_name.function_name] = r.GetAdjustedRealTime();
    ConsoleReporter::ReportRuns(runs);
  }
  bool Print() {
    double build = us_["BM_BuildAndLayout"], scroll = us_["BM_ScrollStep"];
    double peer = us_["BM_DecodeWindow"];
    if (build <= 0 || scroll <= 0 || peer <= 0) {
      printf("code_bench: a run did not measure\n");
      return false;
    }
    printf("build + layout %.1f us = %.2f of the 1 ms goal (%.1fx the decode alone, %.1f us)\n",
           build, build / 1000.0, build / peer, peer);
    printf("scroll step %.1f us = %.2f of the 1 ms goal\n", scroll, scroll / 1000.0);
    return build <= 1000.0;
  }

 private:
  std::map<std::string, double> us_;
};

}  // namespace

int main(int argc, char** argv) {
  if (!load_image()) {
    printf("code_bench: cannot read the code of %s\n", kDll);
    return 1;
  }
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  bool ok = reporter.Print();
  benchmark::Shutdown();
  return ok ? 0 : 1;
}
