// The source panel and the watch panel at the stops of a stepping program.
//
// Source page: going to a line near the end of a file and laying out and drawing that page, for
// a 100-line and a 100,000-line file. Nothing on the way scans the file (the page step walks
// the window's lines, the line index is searched), so the goal is at most 2x.
// Watches: 100 watch expressions re-evaluated and measured as at a stop, beside the bare
// evaluation of the same expressions; the goal is at most 1 ms.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>

#include "expr/expr.h"
#include "expr/exprval.h"
#include "tests/unit/variables/support.h"
#include "ui/rendrec.h"

namespace {

void BM_SourcePage(benchmark::State& state) {
  fixture::start();
  RecReset();
  src_panel_init();
  int32_t n = (int32_t)state.range(0);
  std::string text;
  std::vector<LineRecord> lines;
  for (int32_t i = 1; i <= n; i++) {
    text += "  counter = counter + " + std::to_string(i) + "; /* step */ x++;\n";
    lines.push_back({i, 0x401000u + 4u * (uint32_t)i});
  }
  src_load_text("big.c", text.c_str(), (uint32_t)text.size(), lines.data(), (int32_t)lines.size(),
                false);
  src_set_client(600, 600);
  SourcePanel* p = src_panel();
  RecTarget t;
  int32_t k = 0;
  for (auto _ : state) {
    // Two lines 30 apart near the end, so every step moves the page.
    src_goto_line(n - 10 - (k++ & 1) * 30);
    RecTargetInit(&t, {0, 0, 600, 600});
    Rend_Align(p->gutter, 0, 0, 80, 600, 0, 0);
    Rend_Align(p->text_doc, 0, 0, 600, 600, 0, 0);
    src_layout();
    Rend_Draw(p->gutter, &t.target);
    Rend_Draw(p->text_doc, &t.target);
    benchmark::DoNotOptimize(t.ops.size());
  }
  src_panel_done();
  fixture::stop();
}
BENCHMARK(BM_SourcePage)->Arg(100)->Arg(100000)->Unit(benchmark::kMicrosecond);

const char* kWatchSet[] = {"counter", "p[3]", "s.in.b", "grid[2]", "eax+1",
                           "nosuch",  "*ps",  "hue",    "s.name",  "main"};

void fill_watches() {
  for (int32_t i = 0; i < 100; i++) {
    // Each text its own (the list keeps one of each): a different offset per copy.
    std::string e = std::string(kWatchSet[i % 10]) + " + " + std::to_string(i / 10);
    if (i % 10 == 5) e = "nosuch" + std::to_string(i);
    watch_add(-1, e.c_str());
  }
}

void BM_Watches100(benchmark::State& state) {
  fixture::start();
  fill_watches();
  if (watch_count() != 100) state.SkipWithError("the watch list did not take 100 expressions");
  for (auto _ : state) watch_refresh_all();
  fixture::stop();
}
BENCHMARK(BM_Watches100)->Unit(benchmark::kMicrosecond);

void BM_BareEvaluation100(benchmark::State& state) {
  fixture::start();
  fill_watches();
  for (auto _ : state)
    for (int32_t i = 0; i < watch_count(); i++) {
      ExprValue v;
      char text[WATCH_VALUE_SIZE];
      if (expr_evaluate(&v, watch_expression(i))) val_format(&v, text, WATCH_VALUE_SIZE);
      benchmark::DoNotOptimize(text[0]);
    }
  fixture::stop();
}
BENCHMARK(BM_BareEvaluation100)->Unit(benchmark::kMicrosecond);

class Reporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& r : runs)
      if (r.run_type == Run::RT_Iteration && r.iterations > 0 && !r.error_occurred)
        times[r.benchmark_name()] = r.GetAdjustedRealTime();  // microseconds
    ConsoleReporter::ReportRuns(runs);
  }
  std::map<std::string, double> times;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  Reporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  auto& t = reporter.times;
  auto small = t.find("BM_SourcePage/100"), large = t.find("BM_SourcePage/100000");
  auto watches = t.find("BM_Watches100"), bare = t.find("BM_BareEvaluation100");
  bool ok = true;
  if (small != t.end() && large != t.end() && small->second > 0) {
    printf("source page: 100,000 lines %.2f us / 100 lines %.2f us = %.2fx (goal <= 2x)\n",
           large->second, small->second, large->second / small->second);
  } else {
    printf("source page: not measured\n");
    ok = false;
  }
  if (watches != t.end() && bare != t.end()) {
    printf(
        "100 watches re-evaluated: %.1f us = %.2f of the 1000 us limit; bare evaluation of "
        "the same: %.1f us (%.2fx)\n",
        watches->second, watches->second / 1000.0, bare->second,
        bare->second > 0 ? watches->second / bare->second : 0.0);
  } else {
    printf("watches: not measured\n");
    ok = false;
  }
  return ok ? 0 : 1;
}
