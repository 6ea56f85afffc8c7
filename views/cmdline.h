// The command-line panel's model: what Enter (command CM_ExecuteCommand) does with the text, and
// the list of texts run before, newest first. A text whose first word is the name of a command
// a plug-in registered runs that command with the rest as its parameters; any other text is a
// shell command, run through the command-line interpreter in a new console and not waited for.
#pragma once
#include <cstdint>

constexpr int CMDLINE_TEXT_SIZE = 261;  // 260 characters and the NUL
constexpr int CMDLINE_HISTORY = 32;     // texts kept

enum CmdlineKind : int { CMDLINE_None = 0, CMDLINE_Plugin = 1, CMDLINE_Shell = 2 };

// The shell command runner (the Win32 window installs RunShellCommand without an exit code).
using ShellRunner = bool (*)(const char* command);
void Cmdline_SetShellRunner(ShellRunner runner);

void CmdlineInit();
void CmdlineDone();
// How the text would run: a registered command's name (copied into `name`, CMDLINE_TEXT_SIZE
// bytes, with *parameters the rest), a shell command, or nothing for an empty text.
int Cmdline_Classify(const char* text, char* name, const char** parameters);
// Runs the text (cut to 260 characters) and puts it in front of the history. The kind it ran
// as; CMDLINE_None when nothing ran.
int Cmdline_Execute(const char* text);
int32_t Cmdline_HistoryCount();
const char* Cmdline_HistoryAt(int32_t index);  // 0 is the newest
