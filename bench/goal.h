// The closing lines of the native benchmarks, in the form the Win32 ones print and `make bench`
// gathers at its end:
//   "goal <name>: <figure> vs <peer figure> <unit>, ratio <r> (goal <= or >= <g>): held|MISSED"
// A benchmark that could not measure says so ("FAILED: ...") and exits with status 1.
#pragma once
#include <cstdarg>
#include <cstdio>
#include <cstdlib>

[[noreturn]] inline void BenchFailed(const char* format, ...) __attribute__((format(printf, 1, 2)));
inline void BenchFailed(const char* format, ...) {
  va_list ap;
  va_start(ap, format);
  printf("FAILED: ");
  vprintf(format, ap);
  printf("\n");
  va_end(ap);
  fflush(stdout);
  exit(1);
}

// The ratio is figure / peer; `at_most` says which side of the goal holds. A figure or peer of 0
// (or less) is no measurement.
inline void BenchGoal(const char* name, const char* unit, double figure, double peer, bool at_most,
                      double goal) {
  if (!(figure > 0) || !(peer > 0))
    BenchFailed("%s: no measurement (figure %.3g, peer %.3g %s)", name, figure, peer, unit);
  double ratio = figure / peer;
  bool held = at_most ? ratio <= goal : ratio >= goal;
  printf("goal %s: %.4g vs %.4g %s, ratio %.3f (goal %s %.2f): %s\n", name, figure, peer, unit,
         ratio, at_most ? "<=" : ">=", goal, held ? "held" : "MISSED");
  fflush(stdout);
}
