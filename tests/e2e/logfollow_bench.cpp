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
// The number of the last "flood N" line in the log file itself, -1 for none.
long written_number(const std::string& path) {
  HANDLE f = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                         OPEN_EXISTING, 0, nullptr);
  if (f == INVALID_HANDLE_VALUE) return -1;
  LARGE_INTEGER size{}, at{};
  GetFileSizeEx(f, &size);
  at.QuadPart = size.QuadPart > 256 ? size.QuadPart - 256 : 0;
  SetFilePointerEx(f, at, nullptr, FILE_BEGIN);
  char tail[257] = "";
  DWORD got = 0;
  ReadFile(f, tail, 256, &got, nullptr);
  CloseHandle(f);
  tail[got] = 0;
  const char* last = nullptr;
  for (const char* p = strstr(tail, "flood "); p; p = strstr(p + 1, "flood ")) last = p;
  return last ? strtol(last + 6, nullptr, 10) : -1;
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
  double worst_ms = 0, total_ms = 0, behind = 0;
  int samples = 0;
  long file_first = -1, file_last = -1;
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
      long w = written_number(folder + "\\qk.log");
      if (w >= 0 && file_first < 0) file_first = w;
      if (w > file_last) file_last = w;
      behind += w > n ? double(w - n) : 0;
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
  double file_rate = double(file_last - file_first) / seconds;
  // The program cannot write faster than the debugger takes its strings (each one holds it
  // until the debugger goes on): the panel is judged against the log file's own growth.
  double keeps = file_rate > 0 ? shown_rate / file_rate : 0;
  printf(
      "goal log panel keeps up: lines shown advance at %.0f a second vs %.0f a second into "
      "the log file, ratio %.2f (goal >= 0.95), %.0f lines behind the file on average, %s\n",
      shown_rate, file_rate, keeps, behind / samples, keeps >= 0.95 ? "held" : "MISSED");
  printf(
      "goal strings reach the log: %.0f a second vs %ld written by the program, ratio %.2f "
      "(goal >= 1), %s\n",
      file_rate, rate, file_rate / double(rate), file_rate >= double(rate) ? "held" : "MISSED");
  printf(
      "goal window answers while following: worst %.1f ms (average %.1f ms over %d messages) "
      "vs the 100 ms limit, ratio %.2f (goal <= 1), %s\n",
      worst_ms, total_ms / samples, samples, worst_ms / 100.0,
      worst_ms <= 100.0 ? "held" : "MISSED");
  return 0;
}
