// Stepping by source line in qk.exe with the source and watch panels shown (four watches, the
// source panel focused) against the same steps with neither shown (the blank log panel zoomed
// alone, the steps still by source line), in one run, alternating rounds; the goal is at least
// 70 % of the rate without the panels. (A minimised debugger comes back at every stop.)
// Run: tools/with-display.sh tools/wine-run.sh build/win32/bin/srcstep_bench.exe
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "srcdrive.h"

namespace {

constexpr int kPairs = 10;  // rounds shown and hidden, side by side
constexpr int kSteps = 40;  // steps per round

// The log read as it grows: the "EVN_Pause at" lines that arrived since the last call.
struct LogTail {
  std::string path;
  LONG offset = 0;
  std::string rest;  // an unfinished last line
  int Pauses() {
    HANDLE h = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                           OPEN_EXISTING, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE) return 0;
    SetFilePointer(h, offset, nullptr, FILE_BEGIN);
    char buffer[65536];
    DWORD got = 0;
    int n = 0;
    while (ReadFile(h, buffer, sizeof buffer, &got, nullptr) && got) {
      offset += (LONG)got;
      rest.append(buffer, got);
      size_t at;
      while ((at = rest.find('\n')) != std::string::npos) {
        n += rest.compare(0, at, "EVN_Pause at ") == 0 || rest.find("\tEVN_Pause at ") < at;
        rest.erase(0, at + 1);
      }
    }
    CloseHandle(h);
    return n;
  }
};

// Steps over one line kSteps times, each finished when its EVN_Pause is in the log; the rate
// in steps per second, 0 when a step did not finish.
double StepRound(SrcStepRun* run, LogTail* tail) {
  LARGE_INTEGER f, a, b;
  QueryPerformanceFrequency(&f);
  tail->Pauses();
  QueryPerformanceCounter(&a);
  for (int i = 0; i < kSteps; i++) {
    SendMessageA(run->main, WM_COMMAND, 10085, 0);
    DWORD start = GetTickCount();
    while (!tail->Pauses()) {
      if (GetTickCount() - start > 10000) return 0;
      Sleep(0);
    }
  }
  QueryPerformanceCounter(&b);
  return kSteps * (double)f.QuadPart / (double)(b.QuadPart - a.QuadPart);
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

}  // namespace

int main() {
  SrcStepRun run;
  std::string why;
  if (!StartSrcStep(&run, QK_EXE, QK_TARGETS "\\srcstep.exe", QK_DWARF, "srcstep-bench", &why)) {
    printf("step rate: not measured: %s\n", why.c_str());
    return 1;
  }
  for (const char* e : {"counter", "total", "counter * 2", "total - counter"})
    if (!AddWatchByTyping(run.p, run.list, e)) {
      printf("step rate: not measured: the watch %s was not added\n", e);
      return 1;
    }
  SendMessageA(run.main, WM_COMMAND, 10067, 0);  // the source panel focused: steps by line
  LogTail tail{run.log};
  std::vector<double> shown, hidden, ratios;
  for (int r = 0; r < 2 * kPairs; r++) {
    bool show = r % 2 == 0;
    // Zoom (10099) shows the active panel alone and back; 10067 focuses the source panel,
    // 10065 the log panel (still blank: it paints nothing at a stop).
    if (show && r > 0) SendMessageA(run.main, WM_COMMAND, 10099, 0);
    SendMessageA(run.main, WM_COMMAND, show ? 10067 : 10065, 0);
    if (!show) SendMessageA(run.main, WM_COMMAND, 10099, 0);
    Sleep(300);
    if (show != (IsWindowVisible(run.source) && IsWindowVisible(run.watch))) {
      printf("step rate: not measured: the panels are %s\n", show ? "hidden" : "shown");
      return 1;
    }
    double rate = StepRound(&run, &tail);
    if (rate <= 0) {
      printf("step rate: not measured: a step did not finish (%s)\n", TextOf(run.source).c_str());
      return 1;
    }
    (show ? shown : hidden).push_back(rate);
    if (!show) ratios.push_back(shown.back() / rate);
  }
  // The machine's load moves both alike within a pair: the median of the pairs' ratios.
  printf(
      "steps by source line: %.1f/s with the source and watch panels shown, %.1f/s with no "
      "panel shown (medians); median ratio of %d pairs %.0f %% (goal >= 70 %%)\n",
      Median(shown), Median(hidden), kPairs, 100.0 * Median(ratios));
  CloseSrcStep(&run);
  return 0;
}
