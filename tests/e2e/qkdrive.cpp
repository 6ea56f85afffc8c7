// A small driver for a real qk.exe, for scripts and `make run`:
//   qkdrive <qk.exe> <milliseconds> [message [wparam]] [-- arguments for qk.exe]
// starts qk.exe in its own folder, waits for its main window, waits the given time (during which
// a screenshot can be taken), posts the message (default WM_CLOSE; "command" sends WM_COMMAND with
// wparam), waits for the process and exits with its exit code. Prints the folder and exit code.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "drive.h"

int main(int argc, char** argv) {
  if (argc < 3) {
    fprintf(stderr, "usage: qkdrive <qk.exe> <ms> [close|command <id>] [-- args]\n");
    return 2;
  }
  std::string args;
  UINT msg = WM_CLOSE;
  WPARAM wp = 0;
  for (int i = 3; i < argc; i++) {
    if (!strcmp(argv[i], "--")) {
      for (int j = i + 1; j < argc; j++) args += std::string(j > i + 1 ? " " : "") + argv[j];
      break;
    }
    if (!strcmp(argv[i], "command") && i + 1 < argc) {
      msg = WM_COMMAND;
      wp = (WPARAM)atoi(argv[++i]);
    }
  }
  QkProcess p;
  std::string folder = make_run_folder(argv[1], "drive");
  if (!start_qk(&p, folder, args)) {
    fprintf(stderr, "cannot start %s\n", argv[1]);
    return 2;
  }
  printf("folder %s\n", folder.c_str());
  fflush(stdout);
  HWND main = find_main_window(p, 30000);
  if (!main) {
    fprintf(stderr, "no main window\n");
    close_process(&p);
    return 3;
  }
  Sleep((DWORD)atoi(argv[2]));
  PostMessageA(main, msg, wp, 0);
  DWORD code = wait_exit(&p, 30000);
  printf("exit code %lu\n", code);
  close_process(&p);
  return (int)code;
}
