// The debugger's own command line: the requests the just-in-time hook and the user pass at
// start-up. Parameters start with "-" or "/" (pid, event, file, run, maximize, quiet, each value
// after "=" or ":"); a bare token is the program to load, and everything after it is the
// program's own command line (its arguments), not the debugger's.
#pragma once
#include <cstdint>

constexpr int MAXCMDLINE = 784;              // bytes of the command line looked at
constexpr uint32_t NO_PROCESS = 0xFFFFFFFF;  // process id when none is to be attached

struct CommandLineState {
  char program_path[260];  // program to load; empty when none
  uint32_t pid;            // process to attach to; NO_PROCESS when none
  uint32_t event;          // event handle to signal after attaching; 0 when none
  uint8_t run;             // run the loaded program to the run target
  char run_target[260];    // expression of the first stop
  uint8_t maximize;        // show the main window maximized
  uint8_t quiet;           // no message boxes for errors: the log alone tells (for scripts)
  uint8_t path_too_long;   // a program path was given that does not fit program_path
  char program_arguments[MAXCMDLINE + 1];  // what followed the program path, as written
};

// The shell's start-up requests, parsed before the message loop. The event handle and the run
// request are forgotten when the program is unloaded.
extern CommandLineState CmdLine;

// Parses a command line (as GetCommandLineA gives it, the debugger's own name first) into
// `out`, logging every parameter. Every token is bounded: one too long for its buffer is
// logged and ignored. Text past MAXCMDLINE bytes is not parsed; a warning names it.
void ParseCommandLine(const char* text, CommandLineState* out);
