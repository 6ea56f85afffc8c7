// The data panel's page and the CPU panel's document, built natively with the fake device: the
// goal is at most 0.5 ms each. Each is printed beside a peer measured in the same run: the same
// bytes (or register values) written as plain text with snprintf, without a document.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <string>

#include "core/index.h"
#include "expr/regtable.h"
#include "expr/sym.h"
#include "expr/type.h"
#include "ui/rendrec.h"
#include "views/cpu.h"
#include "views/data.h"

namespace {

// 64 KB of readable memory from 0x400000 in regions of 4 KB.
constexpr uint32_t kBase = 0x400000, kSize = 0x10000;
// Nothing writes to it, so the reads give zeros.
uint8_t memory[kSize];

// All or nothing: n when the whole range lies inside, otherwise 0 with out untouched. The sum is
// 64-bit because 0xFFFFFFF0 + 0x20 would wrap to 0x10 in 32 bits and pass the check.
uint32_t Read(uint32_t a, uint32_t n, void* out) {
  if (a < kBase || (uint64_t)a + n > kBase + kSize) return 0;
  memcpy(out, memory + (a - kBase), n);
  return n;
}
uint32_t RegionStart(uint32_t a) { return a & ~0xFFFu; }
// Bytes from a to the next 4 KB boundary, at most count: 0x400FF0 with count 32 gives 16, 0x400800
// with count 32 gives 32.
int32_t Distance(uint32_t a, int32_t count) {
  uint32_t next = (a | 0xFFF) + 1;
  return next - a < (uint32_t)count ? (int32_t)(next - a) : count;
}
bool Registers(RegisterSnapshot* out) {
  memset(out, 0, sizeof *out);
  out->esp = kBase + 0x100;
  return true;
}

// Shared by CpuRegs, which changes it, and the plain-text peer, which only reads it.
RegisterSnapshot regs;
// Filled by BM_CpuDocument; its peer reads code as it finds it, so the order of registration
// matters.
uint32_t code[20], frame[20];
bool Loaded() { return true; }
// The copy is taken before the change, so two calls in a row hand out different values of ecx.
bool CpuRegs(RegisterSnapshot* out) {
  *out = regs;
  regs.ecx++;  // every stop changes a register
  return true;
}
// Lends the static arrays without copying. The count returned must stay equal to their length.
uint32_t Frames(const uint32_t** c, const uint32_t** f) {
  *c = code, *f = frame;
  return 20;
}
bool Symbol(uint32_t, uint32_t a, bool, char* out) {
  snprintf(out, 260, "<app.exe>main+0x%X", a - kBase);
  return true;
}

// The panel gets its memory only through the four callbacks. Each iteration goes to the same
// address, half way into a region, so the work does not vary.
void BM_DataPage(benchmark::State& state) {
  RecReset();
  DataHost host = {};
  host.read = Read, host.region_start = RegionStart, host.distance_to_boundary = Distance;
  host.registers = Registers;
  DataFonts fonts = {2, 1, 4, 5};
  DataPanel p;
  DataInit(&p, &host, &fonts);
  p.width = 640, p.height = 480;
  uint32_t a = kBase + 0x800;
  for (auto _ : state) {
    DataGoTo(&p, a);
    benchmark::DoNotOptimize(p.page_length);
  }
  // Read before DataDone, while the panel is still up; it shows how many bytes the timed page
  // covered.
  state.counters["bytes"] = p.page_length;
  DataDone(&p);
}

// Writes 30 lines of 16 bytes, 480 in all. A line takes 9 + 16 * 3 = 57 characters and its
// terminator.
void BM_DataPagePeer(benchmark::State& state) {
  char text[64 * 40];
  for (auto _ : state) {
    char* o = text;
    for (uint32_t line = 0; line < 30; line++) {
      uint8_t b[16];
      Read(kBase + 0x800 + 16 * line, 16, b);
      o += sprintf(o, "%08X ", kBase + 0x800 + 16 * line);
      for (int i = 0; i < 16; i++) o += sprintf(o, "%2X ", b[i]);
      o = text;  // the peer writes each line over the last
    }
    benchmark::DoNotOptimize(text[0]);
  }
}

// Sets up the symbol tables itself and takes them down in reverse order once the panel is done.
// One iteration stands for one stop of the program.
void BM_CpuDocument(benchmark::State& state) {
  RecReset();
  pool_init();
  type_init();
  sym_init();
  for (int i = 0; i < 20; i++) code[i] = kBase + 0x100 * i, frame[i] = 0x12FF00 + 0x20 * i;
  CpuHost host = {};
  host.loaded = Loaded, host.registers = CpuRegs, host.frames = Frames, host.symbol_text = Symbol;
  CpuFonts fonts = {2, 5, 0};
  CpuPanel p;
  CpuInit(&p, &host, &fonts);
  for (auto _ : state) {
    CpuRegistersChanged(&p);
    benchmark::DoNotOptimize(Rend_DataLength(p.doc));
  }
  CpuDone(&p);
  sym_done();
  type_done();
  pool_done();
}

void BM_CpuDocumentPeer(benchmark::State& state) {
  char text[64];
  for (auto _ : state) {
    const uint32_t* d = (const uint32_t*)&regs;
    // Walks the snapshot as an array of 32-bit values: 58 = 3 * 18 + 4, so the first four are
    // written four times and the other fourteen three times.
    for (int i = 0; i < 58; i++) benchmark::DoNotOptimize(sprintf(text, "%X", d[i % 18]));
    for (int i = 0; i < 20; i++) benchmark::DoNotOptimize(Symbol(0, code[i], true, text));
  }
}

// The reporter pairs a benchmark with its peer by adding "Peer" to the name, and takes the times
// as microseconds; a change here must be made there too.
BENCHMARK(BM_DataPage)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DataPagePeer)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CpuDocument)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CpuDocumentPeer)->Unit(benchmark::kMicrosecond);

class LimitReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& r : runs)
      if (r.run_type == Run::RT_Iteration && r.iterations > 0)
        us_[r.run_name.function_name] = r.GetAdjustedRealTime();  // in the unit: microseconds
    ConsoleReporter::ReportRuns(runs);
  }
  // The result says whether both pairs were measured, not whether they kept the limit: 600 us
  // prints as 1.20 of it and still returns true.
  bool Print() {
    bool ok = true;
    for (const char* name : {"BM_DataPage", "BM_CpuDocument"}) {
      std::string peer = std::string(name) + "Peer";
      // The counts are tested first, so that the lookup by [] does not insert an empty entry; the
      // last test keeps the division below from a zero divisor.
      if (!us_.count(name) || !us_.count(peer) || us_[peer] <= 0) {
        printf("%s: not measured\n", name);
        ok = false;
        continue;
      }
      printf("%s: %.1f us = %.2f of the 500 us limit; %.1fx its plain-text peer (%.1f us)\n", name,
             us_[name], us_[name] / 500.0, us_[name] / us_[peer], us_[peer]);
    }
    return ok;
  }

 private:
  std::map<std::string, double> us_;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  LimitReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  bool ok = reporter.Print();
  benchmark::Shutdown();
  // The exit code is 1 when a figure is missing, for instance when a filter left out a peer.
  return ok ? 0 : 1;
}
