// Building an INDEX and a DICT of n names in random order, at 10,000 and 100,000 names. After
// the runs the growth ratio (time at 100,000 / time at 10,000) of each is printed: n log n
// growth gives about 12.5, quadratic growth 100.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "core/index.h"
#include "core/tab.h"

namespace {

// Random names in random order, the way a debug-information load delivers them.
const std::vector<std::string>& names(int n) {
  static std::map<int, std::vector<std::string>> made;
  auto& v = made[n];
  if (v.empty()) {
    std::mt19937 rng(12345);
    for (int i = 0; i < n; i++) {
      char buf[40];
      snprintf(buf, sizeof buf, "sym_%08x_%d", (unsigned)rng(), i);
      v.push_back(buf);
    }
    std::shuffle(v.begin(), v.end(), rng);
  }
  return v;
}

// An index of name records, ordered by name: the symbol database's name index.
struct NameRec {
  const char* name;
};
TABLE name_table;
uint64_t compares;  // calls of by_name: the index's work independent of memory speed

int by_name(const void* key, uintptr_t, uint32_t slot) {
  compares++;
  const NameRec* r = (const NameRec*)tab_record(&name_table, (int32_t)slot);
  int c = strcmp((const char*)key, r->name);
  return (c > 0) - (c < 0);
}

void BM_IndexBuild(benchmark::State& state) {
  const auto& v = names((int)state.range(0));
  compares = 0;
  for (auto _ : state) {
    tab_init_for<NameRec>(&name_table);
    INDEX ix;
    idx_init(&ix);
    idx_set_compare(&ix, by_name, 0);
    for (const std::string& s : v) {
      int32_t slot;
      tab_new(&name_table, &slot, nullptr);
      ((NameRec*)tab_record(&name_table, slot))->name = s.c_str();
      idx_insert(&ix, s.c_str(), (uint32_t)slot);
    }
    benchmark::DoNotOptimize(ix.num);
    idx_free(&ix);
    tab_free(&name_table);
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
  state.counters["compares/name"] =
      (double)compares / ((double)state.iterations() * (double)state.range(0));
}

void BM_DictBuild(benchmark::State& state) {
  const auto& v = names((int)state.range(0));
  for (auto _ : state) {
    DICT d;
    dict_init(&d);
    uint32_t i = 0;
    for (const std::string& s : v) dict_add(&d, s.c_str(), i++, 0);
    benchmark::DoNotOptimize(d.count);
    dict_free(&d);
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

BENCHMARK(BM_IndexBuild)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DictBuild)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

// Keeps the per-run times so the ratios come from the same run.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& r : runs)
      if (r.run_type == Run::RT_Iteration && r.iterations > 0) {
        times_[r.run_name.function_name][r.run_name.args] = r.GetAdjustedRealTime();
        auto c = r.counters.find("compares/name");
        if (c != r.counters.end())
          compares_[r.run_name.function_name][r.run_name.args] = c->second.value;
      }
    ConsoleReporter::ReportRuns(runs);
  }
  void Print() {
    for (auto& [fn, by_arg] : times_) {
      auto small = by_arg.find("10000"), large = by_arg.find("100000");
      if (small == by_arg.end() || large == by_arg.end() || small->second <= 0) continue;
      printf("%s growth 10,000 -> 100,000 names: %.1fx (n log n: ~12.5x)\n", fn.c_str(),
             large->second / small->second);
      auto& cmp = compares_[fn];
      if (cmp.count("10000") && cmp.count("100000") && cmp["10000"] > 0)
        printf("%s comparisons 10,000 -> 100,000 names: %.1fx\n", fn.c_str(),
               cmp["100000"] * 10 / cmp["10000"]);
    }
  }

 private:
  std::map<std::string, std::map<std::string, double>> times_;
  std::map<std::string, std::map<std::string, double>> compares_;
};

}  // namespace

int main(int argc, char** argv) {
  pool_init();
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.Print();
  benchmark::Shutdown();
  pool_done();
  return 0;
}
