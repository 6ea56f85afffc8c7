// Parse and evaluate of typical watch and guard texts against a made-up program in memory, in
// nanoseconds per evaluation, beside the budget of a guard condition (2 us, so that conditions
// never show in the guard-hit rate of about 270 us under Wine) and beside the symbolic address
// reader on the same kind of text.
#include <benchmark/benchmark.h>

#include "../tests/unit/expr/world.h"
#include "expr/expr.h"
#include "expr/exprval.h"

namespace {

constexpr double BUDGET_NS = 2000.0;

// ns per evaluation, and that time as a fraction of the budget (1.0 = 2 us).
void Figures(benchmark::State& state) {
  const auto per = benchmark::Counter::kIsRate | benchmark::Counter::kInvert;
  double n = (double)state.iterations();
  state.counters["ns_per_eval"] = benchmark::Counter(n * 1e-9, per);
  state.counters["of_budget"] = benchmark::Counter(n * 1e-9 * BUDGET_NS, per);
}

struct World {
  World() { world::start(); }
  ~World() { world::stop(); }
};

void Evaluate(benchmark::State& state, const char* text) {
  static World w;
  ExprValue v;
  if (!expr_evaluate(&v, text)) {
    state.SkipWithError(expr_error() ? expr_error() : "fails");
    return;
  }
  for (auto _ : state) {
    bool ok = expr_evaluate(&v, text);
    benchmark::DoNotOptimize(ok);
    benchmark::DoNotOptimize(v.number);
  }
  Figures(state);
}

// The peer: the symbol database's own reader of "<module>+/name" texts.
void ReadSymbolText(benchmark::State& state) {
  static World w;
  uint32_t address = 0;
  for (auto _ : state) {
    bool ok = sym_read_text("<kernel32.dll>+/CreateFileA", 0x401000, &address);
    benchmark::DoNotOptimize(ok);
  }
  Figures(state);
}

}  // namespace

BENCHMARK_CAPTURE(Evaluate, stack_argument, "[esp+4]");
BENCHMARK_CAPTURE(Evaluate, register_condition, "eax*2+ebx == 0x10");
BENCHMARK_CAPTURE(Evaluate, typed_local, "dword ptr [ebp-8]");
BENCHMARK_CAPTURE(Evaluate, module_symbol, "<kernel32.dll>+/CreateFileA");
BENCHMARK_CAPTURE(Evaluate, member_access, "s.a[3].b");
BENCHMARK(ReadSymbolText);

BENCHMARK_MAIN();
