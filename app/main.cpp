// Program entry: the log first, then the toolkit's resources and the debugger itself under the
// crash reporter's protection, then the global resources and the leak list, and "Bye!".
#include <windows.h>

#include <cstring>

#include "app/shell.h"
#include "app/visor.h"
#include "core/callstack.h"
#include "core/index.h"
#include "core/log.h"
#include "core/zone.h"
#include "ui/glob.h"

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int) {
  pool_init();
  log_open();
  DWORD n = GetCurrentDirectoryA(sizeof HomeDirectory, HomeDirectory);
  if (n == 0 || n >= sizeof HomeDirectory) HomeDirectory[0] = 0;
  log_line("Allocating global resources...");
  AppInstance = instance;
  InStack(0);  // takes (and logs) the stack region before the first call history needs it
  Guarded(GlobPreinit);
  log_line("Loading primary mapfile...");
  LoadSymbolMap(instance);
  Guarded(RunDebugger);
  log_line("Freeing global resources...");
  GlobRelease();
  pool_done();  // before the leak list, so pooled names do not show as leaks
  zone_dump_blocks();
  zone_status();
  log_close();
  return ShellExitCode();
}
