// The expression language through the engine against a real paused program under Wine: parse
// and evaluation of five typical texts, in microseconds per evaluation, beside the budget of a
// guard condition (2 us natively), the guard-hit time it must not show in (about 270 us), and
// the engine's own cost of what an evaluation asks for (one register read and one memory read).
// "cold" empties the page cache before each evaluation, as a new tick or a guard hit does.
// Two register sources: the engine's ReadRegisters, and the current snapshot the shell hands
// over while the program is paused.
// Run: tools/with-display.sh tools/wine-run.sh build/win32/bin/expr_wine_bench.exe
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <vector>

#include "engine/memory.h"
#include "engine/program.h"
#include "engine/registers.h"
#include "expr/expr.h"
#include "expr/exprtarget.h"
#include "expr/exprval.h"
#include "paused.h"

#include "../engine/harness.h"

namespace {


// Median microseconds of one call of `body`, over rounds of `n` calls.
template <typename Body>
double Micros(int n, bool cold, Body body) {
  std::vector<double> rounds;
  for (int r = 0; r < 15; r++) {
    double t0 = Now();
    for (int i = 0; i < n; i++) {
      if (cold) InvalidateMemoryCache();
      body();
    }
    rounds.push_back((Now() - t0) * 1e6 / n);
  }
  std::sort(rounds.begin(), rounds.end());
  return rounds[rounds.size() / 2];
}

}  // namespace

int main() {
  PausedStart();
  RegisterSnapshot r;
  if (!PausedExprs(&r)) {
    printf("cannot bring exprs.exe to its stop\n");
    PausedStop();
    return 1;
  }
  const ExprTarget engine = {ReadMemory, WriteMemory, ReadRegisters, WriteRegisters, nullptr};
  const ExprTarget snapshot = {ReadMemory, WriteMemory,
                               [](RegisterSnapshot* out) {
                                 if (RunState() != RUN_Paused) return ReadRegisters(out);
                                 *out = Registers;
                                 return true;
                               },
                               WriteRegisters, nullptr};
  const char* texts[] = {"[esp+4]", "eax*2+ebx == 0x10", "dword ptr [ebp-8]",
                         "<kernel32.dll>+/CreateFileA", "Record.items[3].value"};
  const int n = 400;
  double peer_warm = Micros(n, false, [&] {
    RegisterSnapshot s;
    uint32_t v;
    ReadRegisters(&s);
    ReadMemory(s.esp + 4, 4, &v);
  });
  double peer_cold = Micros(n, true, [&] {
    RegisterSnapshot s;
    uint32_t v;
    ReadRegisters(&s);
    ReadMemory(s.esp + 4, 4, &v);
  });
  for (const ExprTarget* t : {&engine, &snapshot}) {
    expr_install_target(t);
    printf("\nregisters from %s\n", t == &engine ? "ReadRegisters" : "the paused snapshot");
    printf("%-30s %9s %9s %10s %10s %9s\n", "text", "warm us", "cold us", "cold/2us", "cold/270us",
           "cold/peer");
    for (const char* text : texts) {
      ExprValue v;
      if (!expr_evaluate(&v, text)) {
        printf("%-30s fails: %s\n", text, expr_error() ? expr_error() : "");
        continue;
      }
      double warm = Micros(n, false, [&] { expr_evaluate(&v, text); });
      double cold = Micros(n, true, [&] { expr_evaluate(&v, text); });
      printf("%-30s %9.2f %9.2f %10.2f %10.3f %9.2f\n", text, warm, cold, cold / 2.0, cold / 270.0,
             cold / peer_cold);
    }
  }
  printf("%-30s %9.2f %9.2f\n", "peer: registers + 4 bytes", peer_warm, peer_cold);
  PausedStop();
  return 0;
}
