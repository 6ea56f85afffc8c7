// The toolkit's native figures, each beside its peer or limit measured in the same run:
//   relayout   Holder_Relayout of the largest shipped holder (a drag does one per mouse move)
//              against the 20 us a move may take
//   gif        GIF_Decode of ImageMagick-made files against one `convert` process turning the
//              same file into raw RGBA (what a program without its own decoder would pay)
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "core/notify.h"
#include "goal.h"
#include "ui/gif.h"
#include "ui/layoutgeo.h"
#include "ui/layoutwin_fake.h"

namespace {

// The lambda runs on the first call and its result is kept, so the layout is loaded once per
// process. The panels are added before Layout_Load reads the file. The strict > keeps the first of
// several holders that tie for the highest secnum.
Holder* largest_holder() {
  static Holder* h = [] {
    notify_init();
    FakeWin_Reset(1278, 900);
    for (const char* p :
         {"cover", "animator", "cmdline", "reg", "map", "log", "source", "code", "data", "watch"})
      FakeWin_AddPanel(p);
    LayoutInit();
    Layout_Load(QK_SOURCE_DIR "/res/panels.layout");
    Holder* best = nullptr;
    for (int i = 0; i < Layout_HolderCount(); i++)
      if (!best || Layout_HolderAt(i)->secnum > best->secnum) best = Layout_HolderAt(i);
    Holder_ActivateFirst(best);
    // The timed loop never changes this size, so each relayout it measures works on 1278 x 900.
    FakeWin_SetSize(best->window, 1278, 900);
    return best;
  }();
  return h;
}

void BM_RelayoutLargestShippedHolder(benchmark::State& state) {
  Holder* h = largest_holder();
  for (auto _ : state) {
    Holder_Relayout(h);
    // Makes the compiler treat memory as read here, so it cannot drop the relayout's stores as
    // unused.
    benchmark::ClobberMemory();
  }
  state.SetLabel(std::to_string(h->secnum) + " sections");
}
BENCHMARK(BM_RelayoutLargestShippedHolder);

const char* kConvert = "/usr/bin/convert";

// The decoder gets `bytes`, so its timing holds no file reading; the convert process gets `path`.
struct GifFile {
  std::string name, path, bytes;
};

// Built once and shared by both GIF benchmarks, so an index means the same file in each. The list
// is empty without an executable convert. A file that could not be made is left out and later ones
// move up: without icon40, index 0 is cover250.
std::vector<GifFile>& gif_files() {
  static std::vector<GifFile> files = [] {
    std::vector<GifFile> v;
    if (access(kConvert, X_OK) != 0) return v;
    const std::pair<const char*, const char*> made[] = {
        {"icon40", "-size 40x40 plasma:fractal -seed 5 -colors 32"},
        {"cover250", "-size 250x123 gradient:navy-gold -colors 128"},
        {"plasma640", "-size 640x480 plasma:fractal -seed 3 -colors 256"}};
    for (const auto& [name, args] : made) {
      std::string path = std::string("/tmp/qk-bench-") + name + ".gif";
      if (system((std::string(kConvert) + " " + args + " " + path).c_str()) != 0) continue;
      std::ifstream in(path, std::ios::binary);
      std::stringstream ss;
      ss << in.rdbuf();
      v.push_back({name, path, ss.str()});
    }
    return v;
  }();
  return files;
}

void BM_GifDecode(benchmark::State& state) {
  std::vector<GifFile>& files = gif_files();
  if ((size_t)state.range(0) >= files.size()) {
    state.SkipWithError("ImageMagick is not installed");
    return;
  }
  const GifFile& f = files[state.range(0)];
  for (auto _ : state) {
    // Freeing is part of the timed work, and keeps memory from growing with the iteration count.
    GifFrame* frames = GIF_Decode((const uint8_t*)f.bytes.data(), f.bytes.size());
    benchmark::DoNotOptimize(frames);
    GIF_FreeFrames(frames);
  }
  state.SetLabel(f.name);
}
BENCHMARK(BM_GifDecode)->Arg(0)->Arg(1)->Arg(2);

void BM_ConvertProcess(benchmark::State& state) {
  std::vector<GifFile>& files = gif_files();
  if ((size_t)state.range(0) >= files.size()) {
    state.SkipWithError("ImageMagick is not installed");
    return;
  }
  const GifFile& f = files[state.range(0)];
  // [0] picks the first frame. The single quotes stop the shell from reading the brackets as a
  // file pattern.
  std::string cmd = std::string(kConvert) + " '" + f.path + "[0]' -depth 8 rgba:/dev/null";
  // system() waits for the shell and its child, so the real time covers process start, decoding
  // and output.
  for (auto _ : state) benchmark::DoNotOptimize(system(cmd.c_str()));
  state.SetLabel(f.name);
}
// The library sizes runs by this process's own CPU time, which is tiny while it waits for a child.
// The fixed count keeps it from starting a great many processes.
BENCHMARK(BM_ConvertProcess)->Arg(0)->Arg(1)->Arg(2)->Iterations(10)->Unit(benchmark::kMillisecond);

// Prints each figure as a ratio to its peer or limit after the runs.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& r : runs) {
      // Times arrive in the benchmark's own unit: 25 ms becomes 25e6 ns. Units other than
      // milliseconds are taken as ns already, so a benchmark registered in microseconds would need
      // its own factor here.
      double ns = r.GetAdjustedRealTime() * (r.time_unit == benchmark::kMillisecond ? 1e6 : 1.0);
      std::string name = r.benchmark_name();
      if (name.find("Relayout") != std::string::npos) relayout_ns = ns;
      if (name.find("GifDecode") != std::string::npos) decode_ns.push_back(ns);
      if (name.find("ConvertProcess") != std::string::npos) convert_ns.push_back(ns);
    }
    ConsoleReporter::ReportRuns(runs);
  }
  // The library calls this after the last benchmark, so main needs no print step of its own.
  void Finalize() override {
    ConsoleReporter::Finalize();
    // A filter that leaves out the relayout benchmark ends the program here with status 1, before
    // the GIF lines.
    if (relayout_ns <= 0) BenchFailed("relayout: no measurement");
    printf("relayout of the largest shipped holder: %.2f us = %.3f of the 20 us goal\n",
           relayout_ns / 1000, relayout_ns / 20000);
    // Both sides are in microseconds: 5000 ns gives 5 against 20, ratio 0.25, held. A missed goal
    // is printed but leaves the exit status at 0.
    BenchGoal("relayout of the largest shipped holder (vs 20 us)", "us", relayout_ns / 1000, 20,
              true, 1.00);
    for (size_t i = 0; i < decode_ns.size() && i < convert_ns.size(); i++)
      printf("gif %s: decode %.1f us, convert process %.1f ms: decode takes %.5f of its time\n",
             gif_files()[i].name.c_str(), decode_ns[i] / 1000, convert_ns[i] / 1e6,
             decode_ns[i] / convert_ns[i]);
  }

 private:
  double relayout_ns = 0;
  // Filled in run order. Both benchmarks are registered with arguments 0, 1, 2, so in a full run
  // equal positions belong to the same file.
  std::vector<double> decode_ns, convert_ns;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
