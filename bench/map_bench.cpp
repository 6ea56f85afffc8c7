// A move of the code view (Pos_Set) with the map's rebuild hung on it and its drawing, over a
// module of 64 sections with 200 breakpoints and 200 comments, against the 20 ms tick in which
// the shell delivers it: the figure is printed as a share of the tick (goal: well under it,
// below 1 %). Exits 1 when nothing was measured.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

#include "core/notify.h"
#include "ui/rendrec.h"
#include "views/comments.h"
#include "views/map.h"
#include "views/pos.h"
#include "views/viewfake.h"

namespace {

double measured_ns = 0;

void BM_PosSetAndMapRebuild(benchmark::State& state) {
  notify_init();
  FakeProgram p;
  p.regions = {{0x400000, 0x400000, true, true, {}}};
  FakeModule m{"app.exe", 0x400000, 0x800000, {}};
  for (uint32_t i = 0; i < 64; i++)
    m.sections.push_back({"s" + std::to_string(i), 0x401000 + i * 0x10000, 0x8000,
                          i % 3 ? 0xC0000040u : 0x60000020u});
  p.modules = {m};
  for (uint32_t i = 0; i < 200; i++) p.breakpoints.push_back(0x401000 + i * 0x4000);
  FakeInstall(&p);
  Pos_Init();
  InitComments();
  for (uint32_t i = 0; i < 200; i++)
    AddComment(std::to_string(0x402000 + i * 0x4000).c_str(), "comment");
  static RecTarget target;
  MapInit([] {
    // The window's repaint: the column drawn again.
    target.ops.clear();
    Map_Draw(&target.target);
  });
  RecTargetInit(&target, RendRect{0, 0, 200, 800});
  Map_Layout(200, 800);
  uint32_t a = 0x401000;
  for (auto _ : state) {
    a = a == 0x401000 ? 0x500000 : 0x401000;
    Pos_Set(POS_CODE, a);
    benchmark::DoNotOptimize(target.ops.size());
  }
  MapDone();
  ShutdownComments();
  Pos_Done();
  FakeUninstall();
  notify_done();
}
BENCHMARK(BM_PosSetAndMapRebuild);

class TickReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& r : runs) measured_ns = r.GetAdjustedRealTime();  // in ns (the default unit)
    ConsoleReporter::ReportRuns(runs);
  }
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  TickReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  if (measured_ns <= 0) {
    printf("map_bench: nothing measured\n");
    return 1;
  }
  printf("Pos_Set + map rebuild + drawing: %.1f us against the 20 ms tick = %.3f%% (goal < 1%%)\n",
         measured_ns / 1000, measured_ns / 20e6 * 100);
  return 0;
}
