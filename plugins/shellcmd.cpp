#include "plugins/shellcmd.h"

#include <windows.h>

#include <cstring>

#include "core/log.h"
#include "core/zone.h"
#include "engine/program.h"
#include "settings/settings.h"

bool RunShellCommand(const char* command, int32_t* exit_code) {
  if (!command) return false;
  // The interpreter, a space and the command: as long as they are, on the heap (a command of
  // any length must not overrun a path-sized buffer).
  const size_t interpreter = strnlen(CommandLineInterpreter, sizeof CommandLineInterpreter);
  const size_t length = interpreter + 1 + strlen(command);
  char* line = (char*)zone_alloc(length + 1);
  memcpy(line, CommandLineInterpreter, interpreter);
  line[interpreter] = ' ';
  memcpy(line + interpreter + 1, command, length - interpreter - 1);
  line[length] = 0;
  // The program's folder with its backslash; an empty folder is passed as none (an empty text
  // makes the system refuse to start the process).
  char folder[260] = "";
  if (ProgramPath(folder)) {
    char* slash = strrchr(folder, '\\');
    if (slash)
      slash[1] = 0;
    else
      folder[0] = 0;
  }
  STARTUPINFOA si;
  memset(&si, 0, sizeof si);
  si.cb = sizeof si;
  si.dwFlags = STARTF_USESHOWWINDOW;
  si.wShowWindow = SW_SHOWNORMAL;
  PROCESS_INFORMATION pi;
  const BOOL started = CreateProcessA(nullptr, line, nullptr, nullptr, FALSE, CREATE_NEW_CONSOLE,
                                      nullptr, folder[0] ? folder : nullptr, &si, &pi);
  zone_free(line);
  if (!started) {
    log_printf("Fail to execute '%s'\n", command);
    log_line("CreateProcess failed with error %lu", GetLastError());
    return false;
  }
  if (exit_code) {
    WaitForSingleObject(pi.hProcess, INFINITE);
    DWORD code = 0;
    GetExitCodeProcess(pi.hProcess, &code);
    *exit_code = static_cast<int32_t>(code);
    log_printf("Executed '%s' with exitcode %i\n", command, static_cast<int>(code));
  }
  CloseHandle(pi.hThread);
  CloseHandle(pi.hProcess);
  return true;
}
