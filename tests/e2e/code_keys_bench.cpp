// The code panel in a real qk.exe under Wine: 100 "Line down" keys posted to it, handled and
// painted, beside the 3 s a key repeat of 30 per second takes; and the rate of "Step over" with
// the code panel on screen beside the rate with the debugger minimized (no panel painted), in
// one run, alternating. Goals: 100 lines within 3 s; stepping with the panel >= 80 %.
// Run: tools/with-display.sh tools/wine-run.sh build/win32/bin/code_keys_bench.exe
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "drive.h"

namespace {

struct Finder {
  DWORD pid;
  HWND found;
};
BOOL CALLBACK find_code(HWND hwnd, LPARAM lp) {
  Finder* f = (Finder*)lp;
  DWORD pid = 0;
  char cls[16];
  GetWindowThreadProcessId(hwnd, &pid);
  if (pid == f->pid && GetClassNameA(hwnd, cls, sizeof cls) && !strcmp(cls, "code"))
    f->found = hwnd;
  if (!f->found && !GetParent(hwnd)) EnumChildWindows(hwnd, find_code, lp);
  return !f->found;
}

double now() {
  LARGE_INTEGER f, c;
  QueryPerformanceFrequency(&f);
  QueryPerformanceCounter(&c);
  return (double)c.QuadPart / (double)f.QuadPart;
}

void put_clipboard(const char* text) {
  if (!OpenClipboard(nullptr)) return;
  EmptyClipboard();
  size_t n = strlen(text) + 1;
  HGLOBAL h = GlobalAlloc(GMEM_MOVEABLE, n);
  memcpy(GlobalLock(h), text, n);
  GlobalUnlock(h);
  SetClipboardData(CF_TEXT, h);
  CloseClipboard();
}
bool clipboard_is(const char* text) {
  bool same = false;
  if (!OpenClipboard(nullptr)) return false;
  if (HANDLE h = GetClipboardData(CF_TEXT)) {
    if (const char* t = (const char*)GlobalLock(h)) same = !strcmp(t, text);
    GlobalUnlock(h);
  }
  CloseClipboard();
  return same;
}

// Everything posted before is handled once the panel's copy of its empty selection lands.
bool drain(HWND code, double limit_s) {
  put_clipboard("pending");
  PostMessageA(code, WM_COMMAND, 10009, 0);
  for (double t0 = now(); now() - t0 < limit_s; Sleep(1))
    if (clipboard_is("")) return true;
  return false;
}

double steps(HWND main, HWND code, int n) {
  double t0 = now();
  for (int i = 0; i < n; i++)
    PostMessageA(main, WM_COMMAND, 10085, 0);  // Step over: in main's loop
  if (!drain(code, 60)) return -1;
  return (now() - t0) / n;
}

}  // namespace

int main() {
  QkProcess p;
  std::string folder = make_run_folder(QK_EXE, "codebench");
  if (!start_qk(&p, folder, "-quiet \"" + std::string(QK_TARGETS) + "\\codeview.exe\"")) {
    printf("code_keys_bench: cannot start qk.exe\n");
    return 1;
  }
  HWND main = find_main_window(p, 30000);
  bool stopped = false;
  for (DWORD t = GetTickCount(); main && !stopped && GetTickCount() - t < 30000; Sleep(50))
    for (const std::string& l : log_texts(read_text_file(folder + "\\qk.log"))) {
      unsigned a;
      if (sscanf(l.c_str(), "EVN_Pause at %X", &a) == 1 && a < 0x10000000) stopped = true;
    }
  Finder f{p.pi.dwProcessId, nullptr};
  EnumWindows(find_code, (LPARAM)&f);
  HWND code = f.found;
  int status = 1;
  if (stopped && code) {
    PostMessageA(main, WM_COMMAND, 10063, 0);  // the focus to the code panel
    Sleep(500);
    drain(code, 10);
    double t0 = now();
    for (int i = 0; i < 100; i++) PostMessageA(code, WM_KEYDOWN, VK_DOWN, 0);
    bool done = drain(code, 30);
    UpdateWindow(code);
    double lines = now() - t0;
    printf(
        "100 Line down handled and painted: %.3f s = %.2f of the 3 s goal (a 30/s key repeat "
        "takes 3.33 s)\n",
        lines, lines / 3.0);
    std::vector<double> shown, hidden;
    for (int round = 0; round < 3; round++) {
      ShowWindow(main, SW_RESTORE);
      Sleep(300);
      shown.push_back(steps(main, code, 30));
      ShowWindow(main, SW_MINIMIZE);
      Sleep(300);
      hidden.push_back(steps(main, code, 30));
    }
    ShowWindow(main, SW_RESTORE);
    std::sort(shown.begin(), shown.end());
    std::sort(hidden.begin(), hidden.end());
    double s = shown[1], h = hidden[1];
    bool measured = done && s > 0 && h > 0 && shown[0] > 0 && hidden[0] > 0;
    if (measured) {
      printf(
          "Step over: %.1f ms a step with the code panel shown, %.1f ms minimized: the rate "
          "with the panel is %.0f %% (goal >= 80 %%)\n",
          s * 1e3, h * 1e3, 100.0 * h / s);
      status = lines <= 3.0 && h / s >= 0.8 ? 0 : 1;
    } else {
      printf("code_keys_bench: a run did not measure\n");
    }
  } else {
    printf("code_keys_bench: the program did not stop or no code panel\n");
  }
  PostMessageA(main, WM_CLOSE, 0, 0);
  wait_exit(&p, 30000);
  close_process(&p);
  return status;
}
