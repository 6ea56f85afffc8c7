// The log panel following a program that writes 10,000 debug strings a second, on a real qk.exe:
// how fast the lines it shows advance against the rate they are written, and how long the main
// window takes to answer a message meanwhile, against the 100 ms a user notices. Prints both
// figures; exits 1 when nothing was measured.
//   logfollow_bench [strings] [rate]      defaults 30000 strings at 10000 a second
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "drive.h"

namespace {
std::string caption(HWND w) {
  char text[300] = "";
  GetWindowTextA(w, text, sizeof text);
  return text;
}
// The number of the "flood N" line the log panel shows last, -1 for none.
long shown_number(HWND log) {
  std::string c = caption(log);
  size_t at = c.find("flood ");
  return at == std::string::npos ? -1 : strtol(c.c_str() + at + 6, nullptr, 10);
}
}  // namespace

int main(int argc, char** argv) {
  long count = argc > 1 ? atol(argv[1]) : 30000, rate = argc > 2 ? atol(argv[2]) : 10000;
  std::string strings = std::string(QK_TARGETS) + "\\strings.exe";
  std::string folder = make_run_folder(QK_EXE, "logfollow");
  char line[400];
  snprintf(line, sizeof line, "\"%s\" %ld %ld", strings.c_str(), count, rate);
  set_arguments_setting(line);
  set_setting("LogFilename", folder + "\\qk.log");
  QkProcess p;
  if (!start_qk(&p, folder, "\"" + strings + "\"")) {
    printf("logfollow: cannot start qk.exe: nothing measured\n");
    return 1;
  }
  HWND main = find_main_window(p, 30000);
  HWND status = main ? find_window(p, "status") : nullptr;
  HWND log = main ? find_window(p, "log") : nullptr;
  bool stopped = false;
  for (DWORD t0 = GetTickCount(); status && GetTickCount() - t0 < 20000 && !stopped; Sleep(20)) {
    std::string c = caption(status);
    stopped = !c.empty() && c != "Not loaded" && c != "Loading..." && c != "Running...";
  }
  long first = -1, last = -1;
  LARGE_INTEGER freq, t_first{}, t_last{}, a, b;
  QueryPerformanceFrequency(&freq);
  double worst_ms = 0, total_ms = 0;
  int samples = 0;
  if (stopped && log) {
    PostMessageA(main, WM_COMMAND, 10077, 0);  // run
    for (DWORD t0 = GetTickCount(); GetTickCount() - t0 < 60000 && last < count - 1; Sleep(20)) {
      DWORD_PTR result;
      QueryPerformanceCounter(&a);
      bool answered =
          SendMessageTimeoutA(main, WM_NULL, 0, 0, SMTO_ABORTIFHUNG, 5000, &result) != 0;
      QueryPerformanceCounter(&b);
      double ms = double(b.QuadPart - a.QuadPart) * 1000.0 / double(freq.QuadPart);
      if (!answered) ms = 5000;
      long n = shown_number(log);
      if (n < 0) continue;
      // Answers count while the panel follows: from the first flood line shown to the last.
      if (first < 0) first = n, t_first = b;
      if (n > last) last = n, t_last = b;
      worst_ms = ms > worst_ms ? ms : worst_ms;
      total_ms += ms;
      samples++;
    }
  }
  PostMessageA(main, WM_CLOSE, 0, 0);
  if (wait_exit(&p, 30000) == STILL_ACTIVE) TerminateProcess(p.pi.hProcess, 1);
  close_process(&p);
  set_arguments_setting("");
  double seconds = double(t_last.QuadPart - t_first.QuadPart) / double(freq.QuadPart);
  if (samples < 2 || last <= first || seconds <= 0) {
    printf("logfollow: the log panel showed no advancing flood lines: nothing measured\n");
    return 1;
  }
  double shown_rate = double(last - first) / seconds;
  printf("logfollow: lines shown advance at %.0f a second while written at %ld (ratio %.2f); "
         "last shown %ld of %ld\n",
         shown_rate, rate, shown_rate / double(rate), last, count - 1);
  printf("logfollow: the window answers in %.1f ms at worst, %.1f ms on average over %d "
         "messages while the panel follows (limit 100 ms, worst/limit %.2f)\n",
         worst_ms, total_ms / samples, samples, worst_ms / 100.0);
  return 0;
}
