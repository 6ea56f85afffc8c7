// The command-line panel's window ("cmdline"): the command-line interpreter's text as a prompt
// and a combo box; Enter runs the text (views/cmdline) and clears it.
#pragma once
#include <windows.h>

LRESULT CALLBACK CmdlineWindowProc(HWND window, UINT msg, WPARAM wp, LPARAM lp);
