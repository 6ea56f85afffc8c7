// One page of a document of 100 lines against the same page of 100,000 lines (the log panel's
// size), with the fake device: putting a page at the end, aligning and drawing it; aligning and
// drawing the last page alone; and the hit tests under the pointer on it. Lines outside the clip
// box are skipped without being scanned, so the goal is at most 2x; the ratios and the lines
// scanned per draw are printed after the runs.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>

#include "goal.h"
#include "ui/rendput.h"
#include "ui/rendrec.h"

namespace {

constexpr int kPage = 45;  // lines of a 600-pixel page at 13 pixels

// A log line: a coloured level, the text and a clickable address.
void put_line(RenderDoc* d, int i) {
  char text[64];
  Rend_OpenColor(d, 0x0000C0);
  Rend_PutText(d, "INFO: ");
  Rend_CloseColor(d);
  snprintf(text, sizeof text, "line %d of the followed log file\t", i);
  Rend_PutText(d, text);
  Rend_OpenTag(d, (uint32_t)i, true);
  snprintf(text, sizeof text, "%08X", 0x401000 + i * 16);
  Rend_PutText(d, text);
  Rend_CloseTag(d);
  Rend_PutChar(d, '\n');
}

void build(RenderDoc* d, int lines) {
  Rend_Clear(d);
  Rend_OpenFont(d, 1);  // the panel's base font, open over the whole page
  for (int i = 0; i < lines; i++) put_line(d, i);
}

void draw_last_page(RenderDoc* d, RecTarget* rec) {
  Rend_Align(d, 0, 0, 800, 600, 0, 0);
  Rend_SetScroll(d, 0, Rend_TotalHeight(d) - 600);
  RecTargetInit(rec, {0, 0, 800, 600});
  Rend_Draw(d, &rec->target);
}

void BM_PutAlignDrawPage(benchmark::State& state) {
  RecReset();
  RenderDoc* d = Rend_Create();
  RecTarget rec;
  int n = (int)state.range(0);
  uint64_t scanned = 0;
  for (auto _ : state) {
    state.PauseTiming();
    build(d, n - kPage);
    state.ResumeTiming();
    for (int i = 0; i < kPage; i++) put_line(d, n - kPage + i);
    draw_last_page(d, &rec);
    scanned += RendLinesScanned;
    benchmark::DoNotOptimize(rec.ops.size());
  }
  state.counters["lines scanned"] = (double)scanned / (double)state.iterations();
  Rend_Destroy(d);
}

void BM_AlignDrawPage(benchmark::State& state) {
  RecReset();
  RenderDoc* d = Rend_Create();
  build(d, (int)state.range(0));
  RecTarget rec;
  uint64_t scanned = 0;
  for (auto _ : state) {
    draw_last_page(d, &rec);
    scanned += RendLinesScanned;
    benchmark::DoNotOptimize(rec.ops.size());
  }
  state.counters["lines scanned"] = (double)scanned / (double)state.iterations();
  Rend_Destroy(d);
}

void BM_HitTestAtEnd(benchmark::State& state) {
  RecReset();
  RenderDoc* d = Rend_Create();
  build(d, (int)state.range(0));
  Rend_Align(d, 0, 0, 800, 600, 0, 0);
  Rend_SetScroll(d, 0, Rend_TotalHeight(d) - 600);
  uint64_t scanned = 0;
  int32_t found = 0;
  for (auto _ : state) {
    // Over the last line's address link, as the pointer moves.
    int32_t off = Rend_HitOffset(d, 280, 580, true);
    scanned += RendLinesScanned;
    found += Rend_HitTag(d, 280, 580, false) >= 0;
    found += Rend_HitLine(d, 280, 580, false);
    benchmark::DoNotOptimize(off);
  }
  benchmark::DoNotOptimize(found);
  state.counters["lines scanned"] = (double)scanned / (double)state.iterations();
  Rend_Destroy(d);
}

BENCHMARK(BM_PutAlignDrawPage)
    ->Arg(100)
    ->Arg(100000)
    ->Iterations(300)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_AlignDrawPage)->Arg(100)->Arg(100000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_HitTestAtEnd)->Arg(100)->Arg(100000)->Unit(benchmark::kMicrosecond);

// Keeps the per-run times so the ratios come from the same run.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& r : runs)
      if (r.run_type == Run::RT_Iteration && r.iterations > 0) {
        times_[r.run_name.function_name][r.run_name.args] = r.GetAdjustedRealTime();
        auto c = r.counters.find("lines scanned");
        if (c != r.counters.end()) scanned_[r.run_name.function_name][r.run_name.args] = c->second;
      }
    ConsoleReporter::ReportRuns(runs);
  }
  void Print() {
    for (auto& [fn, by_arg] : times_) {
      auto small = by_arg.find("100"), large = by_arg.find("100000");
      if (small == by_arg.end() || large == by_arg.end() || small->second <= 0)
        BenchFailed("%s: no measurement of 100 and 100,000 lines", fn.c_str());
      printf("%s: 100,000 lines / 100 lines = %.2fx (goal <= 2x); lines scanned %.0f / %.0f\n",
             fn.c_str(), large->second / small->second, scanned_[fn]["100000"],
             scanned_[fn]["100"]);
      BenchGoal((fn + ": 100,000 lines (vs 100 lines)").c_str(), "us", large->second, small->second,
                true, 2.00);
    }
  }

 private:
  std::map<std::string, std::map<std::string, double>> times_, scanned_;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.Print();
  benchmark::Shutdown();
  return 0;
}
