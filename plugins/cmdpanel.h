// The command-line panel ("cmdline"): a prompt naming the command-line interpreter and a combo
// box. Enter (command 10004) runs the text: a registered plug-in command when its first word is
// one's name, else a shell command through the interpreter, in a new console, not waited for.
// Each text run goes to the front of the combo's list.
#pragma once
#include <windows.h>

LRESULT CALLBACK CmdlineWindowProc(HWND window, UINT msg, WPARAM wp, LPARAM lp);
// What command 10004 does with a text; true when something was started.
bool RunCommandLine(const char* text);
