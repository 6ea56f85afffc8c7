// Shell commands: a command text run through the configured command-line interpreter, for the
// command-line panel (which does not wait) and QK_ShellCommand (which waits for the exit code).
#pragma once
#include <cstdint>

// Runs "<CommandLineInterpreter> <command>" in the loaded program's folder (none when no
// program is loaded) in a new console. With `exit_code` it waits for the command to end and
// gives its exit code. False when the command could not be started.
bool RunShellCommand(const char* command, int32_t* exit_code);
