// The symbol database at 20,000 and 200,000 entries (with n / 100 sources of 500 lines each:
// 2,000 sources at 200,000): the time to define everything, and 1,000,000 random lookups by
// address (nearest entry, symbolic text, source and line) and by name. After the runs it prints
// the define time per entry, the time per lookup, and how both grow from 20,000 to 200,000
// entries; n log n growth of the define time gives about 12.3x in total (1.23x per entry),
// logarithmic lookups about 1.2x per lookup.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "core/index.h"
#include "expr/modlookup.h"
#include "expr/sym.h"
#include "expr/type.h"

namespace {

// Builds made-up symbol tables, feeds them to the symbol database and times the defining and the
// searching. The data for a size is made once by load and shared by the benchmarks; define_all
// pushes it into the one global database, so a benchmark must drop its symbols before the next
// defines its own. Times and comparison counts go through the reporter into maps keyed by
// benchmark name and size, and the growth figures are printed from these after the last run.
constexpr uint32_t BASE = 0x400000;
constexpr int LINES = 500;
constexpr int LOOKUPS = 1000000;

// Parallel arrays: names[i] belongs to addresses[i], and lines[s][k] to line_addresses[s][k] of
// source s. A reordering must move both halves alike.
struct Load {
  std::vector<std::string> names;
  std::vector<uint32_t> addresses;  // of the entries, in definition order
  std::vector<std::vector<uint16_t>> lines;
  std::vector<std::vector<uint32_t>> line_addresses;
};

// n entries at random distinct addresses, 16 bytes apart on average, and n / 100 sources that
// split the same range, with lines in shuffled order as debug information gives them.
const Load& load(int n) {
  // Kept for the whole process, so making the data costs no benchmark time after the first call
  // for a size, and pointers into the names stay valid. The fixed seed gives the same data in each
  // run.
  static std::map<int, Load> made;
  Load& l = made[n];
  if (!l.names.empty()) return l;
  std::mt19937 rng(4242);
  std::set<uint32_t> used;
  while ((int)l.addresses.size() < n) {
    uint32_t a = BASE + 0x1000 + (uint32_t)(rng() % ((uint32_t)n * 16));
    // The set rejects an address drawn twice, so the loop runs until n distinct ones exist. The
    // range holds 16 n addresses, so fewer than one draw in 16 is wasted.
    if (used.insert(a).second) l.addresses.push_back(a);
  }
  for (int i = 0; i < n; i++) {
    char buf[48];
    // The index at the end keeps names distinct even when the random part repeats.
    snprintf(buf, sizeof buf, "fn_%08x_%d", (unsigned)rng(), i);
    l.names.push_back(buf);
  }
  // n must be at least 100: below that there are no sources and the next division has a zero
  // divisor.
  int sources = n / 100;
  uint32_t span = (uint32_t)n * 16 / (uint32_t)sources;
  for (int s = 0; s < sources; s++) {
    std::vector<uint16_t> numbers;
    std::vector<uint32_t> at;
    for (int k = 0; k < LINES; k++) {
      numbers.push_back((uint16_t)(k + 1));
      // With 20,000 entries span is 320,000 / 200 = 1600 and the step 1600 / 500 = 3, so the last
      // line lies at offset 499 * 3 = 1497 and the sources do not overlap.
      at.push_back(BASE + 0x1000 + (uint32_t)s * span + (uint32_t)k * (span / LINES));
    }
    std::vector<int> order(LINES);
    for (int k = 0; k < LINES; k++) order[k] = k;
    std::shuffle(order.begin(), order.end(), rng);
    std::vector<uint16_t> n2;
    std::vector<uint32_t> a2;
    // One permutation is applied to both arrays, so a line keeps its address while the order is
    // lost.
    for (int k : order) {
      n2.push_back(numbers[k]);
      a2.push_back(at[k]);
    }
    l.lines.push_back(n2);
    l.line_addresses.push_back(a2);
  }
  return l;
}

// Sources come first because an entry is defined with the handle of its source. Entries take the
// sources in turn, whatever their address: with 200 sources, entries 0 and 200 both get source 0.
void define_all(const Load& l) {
  std::vector<HSOURCE> sources;
  for (size_t s = 0; s < l.lines.size(); s++) {
    std::string name = "src\\file" + std::to_string(s) + ".c";
    sources.push_back(
        QK_DefineSource(name.c_str(), LINES, l.lines[s].data(), l.line_addresses[s].data()));
  }
  for (size_t i = 0; i < l.names.size(); i++)
    QK_DefineEntry(l.names[i].c_str(), l.addresses[i], nullptr, sources[i % sources.size()]);
}

void BM_Define(benchmark::State& state) {
  const Load& l = load((int)state.range(0));
  uint64_t before = sym_compare_count();
  for (auto _ : state) {
    define_all(l);
    state.PauseTiming();
    uint64_t paused = sym_compare_count();
    sym_drop_all();
    // Moves the baseline past the drop: from 100, a define up to 900 and a drop up to 950 make it
    // 150, and 950 - 150 leaves the 800 of the define. The drop is untimed too, and lets the next
    // iteration start from an empty database.
    before += sym_compare_count() - paused;  // the drops are not counted
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
  state.counters["compares/op"] = (double)(sym_compare_count() - before) /
                                  ((double)state.iterations() * (double)state.range(0));
}

// One operation here is one probe with its three queries, so compares/op is their sum. The probes
// are drawn before the timed loop, from the range load used, to keep the random generator out of
// the figure.
void BM_AddressLookup(benchmark::State& state) {
  const Load& l = load((int)state.range(0));
  define_all(l);
  std::mt19937 rng(7);
  std::vector<uint32_t> probes;
  uint32_t span = (uint32_t)state.range(0) * 16;
  for (int i = 0; i < LOOKUPS; i++) probes.push_back(BASE + 0x1000 + (uint32_t)(rng() % span));
  char text[SYM_TEXT_MAX];
  uint64_t before = sym_compare_count();
  for (auto _ : state) {
    uint32_t sum = 0;
    for (uint32_t a : probes) {
      sum += QK_GetEntryAddress(QK_FindNearestEntry(a));
      sum += sym_text(BASE, a, true, text);
      sum += src_line_rest(a);
    }
    benchmark::DoNotOptimize(sum);
  }
  state.counters["compares/op"] =
      (double)(sym_compare_count() - before) / ((double)state.iterations() * LOOKUPS);
  // Comes after the counter is computed, so that comparisons made by the drop stay out of it.
  sym_drop_all();
  state.SetItemsProcessed(state.iterations() * LOOKUPS);
}

void BM_NameLookup(benchmark::State& state) {
  const Load& l = load((int)state.range(0));
  define_all(l);
  std::mt19937 rng(8);
  std::vector<const char*> probes;
  // The pointers lead into the cached Load, which outlives the run. Each probe is a defined name,
  // so misses are not measured.
  for (int i = 0; i < LOOKUPS; i++) probes.push_back(l.names[rng() % l.names.size()].c_str());
  uint64_t before = sym_compare_count();
  for (auto _ : state) {
    uint32_t sum = 0;
    for (const char* name : probes) sum += QK_GetEntryAddress(QK_FindEntry(name));
    benchmark::DoNotOptimize(sum);
  }
  state.counters["compares/op"] =
      (double)(sym_compare_count() - before) / ((double)state.iterations() * LOOKUPS);
  sym_drop_all();
  state.SetItemsProcessed(state.iterations() * LOOKUPS);
}

// The reporter depends on these lines: it looks for the sizes as the texts "20000" and "200000"
// and converts from milliseconds.
BENCHMARK(BM_Define)->Arg(20000)->Arg(200000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AddressLookup)->Arg(20000)->Arg(200000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NameLookup)->Arg(20000)->Arg(200000)->Unit(benchmark::kMillisecond);

// Keeps the per-run times so the figures and ratios come from the same run.
class FigureReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& r : runs)
      if (r.run_type == Run::RT_Iteration && r.iterations > 0) {
        // Aggregate rows are passed over; with repetitions the last run overwrites the earlier
        // ones.
        ns_[r.run_name.function_name][r.run_name.args] =
            r.GetAdjustedRealTime() * 1e6;  // the unit is milliseconds
        auto c = r.counters.find("compares/op");
        if (c != r.counters.end()) cmp_[r.run_name.function_name][r.run_name.args] = c->second;
      }
    ConsoleReporter::ReportRuns(runs);
  }
  // Call it after the benchmarks have run. A figure is left out when either size is absent, for
  // example under a name filter.
  void Print() {
    auto& d = ns_["BM_Define"];
    if (d.count("20000") && d.count("200000")) {
      // For example 10 ms at 20,000 is 500 ns per entry and 123 ms at 200,000 is 615 ns: 12.3x in
      // total, 1.23x per entry.
      double small = d["20000"] / 20000, large = d["200000"] / 200000;
      printf(
          "define per entry (with its share of the sources): %.0f ns at 20,000, %.0f ns at "
          "200,000\n",
          small, large);
      printf(
          "define growth 20,000 -> 200,000 entries: %.1fx in total, %.2fx per entry "
          "(n log n: ~12.3x, ~1.23x)\n",
          large * 200000 / (small * 20000), large / small);
    }
    for (auto& [fn, by_arg] : cmp_)
      if (by_arg.count("20000") && by_arg.count("200000") && by_arg["20000"] > 0)
        printf("%s comparisons per operation: %.1f at 20,000, %.1f at 200,000: %.2fx\n", fn.c_str(),
               by_arg["20000"], by_arg["200000"], by_arg["200000"] / by_arg["20000"]);
    for (const char* fn : {"BM_AddressLookup", "BM_NameLookup"}) {
      auto& t = ns_[fn];
      if (!t.count("20000") || !t.count("200000")) continue;
      // Divided by the number of probes, not of entries: both sizes do the same 1,000,000 lookups.
      double small = t["20000"] / LOOKUPS, large = t["200000"] / LOOKUPS;
      printf(
          "%s per lookup: %.0f ns at 20,000, %.0f ns at 200,000 entries: %.2fx "
          "(log n: ~1.23x)\n",
          fn, small, large, large / small);
    }
  }

 private:
  std::map<std::string, std::map<std::string, double>> ns_;
  std::map<std::string, std::map<std::string, double>> cmp_;
};

}  // namespace

int main(int argc, char** argv) {
  // The benchmarks use these tables without setting them up themselves, so this must precede the
  // run; the teardown goes in reverse order.
  pool_init();
  type_init();
  sym_init();
  modtab_set_program("C:\\work\\app.exe");
  modtab_add(BASE, 0x10000000, "app.exe", "C:\\work\\app.exe", false, 0);
  benchmark::Initialize(&argc, argv);
  FigureReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.Print();
  benchmark::Shutdown();
  sym_done();
  type_done();
  pool_done();
  return 0;
}
