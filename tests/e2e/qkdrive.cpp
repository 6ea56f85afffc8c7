// A small driver for a real qk.exe, for scripts and `make run`:
//   qkdrive <qk.exe> <milliseconds> [until <file>] [command <id>] [-- arguments for qk.exe]
// starts qk.exe where it lies (its log is written beside it), waits for its main window, waits
// the given time (during which a screenshot can be taken), posts the message (default WM_CLOSE;
// "command" sends WM_COMMAND with wparam), waits for the process and exits with its exit code.
// With "until", the wait ends early once the file exists (a screenshot taken meanwhile).
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "drive.h"

int main(int argc, char** argv) {
  if (argc < 3) {
    fprintf(stderr, "usage: qkdrive <qk.exe> <ms> [until <file>] [command <id>] [-- args]\n");
    return 2;
  }
  std::string args;
  UINT msg = WM_CLOSE;
  WPARAM wp = 0;
  const char* until = nullptr;
  for (int i = 3; i < argc; i++) {
    if (!strcmp(argv[i], "--")) {
      for (int j = i + 1; j < argc; j++) args += std::string(j > i + 1 ? " " : "") + argv[j];
      break;
    }
    if (!strcmp(argv[i], "until") && i + 1 < argc) until = argv[++i];
    if (!strcmp(argv[i], "command") && i + 1 < argc) {
      msg = WM_COMMAND;
      wp = (WPARAM)atoi(argv[++i]);
    }
  }
  QkProcess p;
  // Run in place: a copy per run would pile up, and its log would be hard to find.
  std::string exe = argv[1];
  size_t slash = exe.find_last_of("\\/");
  std::string folder = slash == std::string::npos ? "." : exe.substr(0, slash);
  if (!start_qk(&p, folder, args)) {
    fprintf(stderr, "cannot start %s\n", argv[1]);
    return 2;
  }
  HWND main = find_main_window(p, 30000);
  if (!main) {
    fprintf(stderr, "no main window\n");
    close_process(&p);
    return 3;
  }
  DWORD start = GetTickCount(), wait = (DWORD)atoi(argv[2]);
  while (GetTickCount() - start < wait) {
    if (until && GetFileAttributesA(until) != INVALID_FILE_ATTRIBUTES) break;
    Sleep(until ? 50 : wait);
  }
  PostMessageA(main, msg, wp, 0);
  DWORD code = wait_exit(&p, 30000);
  if (code == STILL_ACTIVE) fprintf(stderr, "qk.exe did not end\n");
  close_process(&p);
  return (int)code;
}
