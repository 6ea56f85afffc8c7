// Binds the views to the debug engine, the module list, the symbols and the dialogs: the view
// target the panels' models read the program through, the anchors of the code panel's
// alignment, the renderer's image loader, and the view positions and comment list as modules.
#pragma once
#include <windows.h>

void ViewHostInit();
void ViewHostDone();

// The test hook of the memory scan (WM_COPYDATA to the main window, tag 'QKSC'): the data is a
// byte pattern in hexadecimal ("DE AD BE EF", at most 64 bytes); it is searched for forward from
// the current view's address under the caption "Search: <text>", and a find moves the current
// view there (a push, then a set). Answers 1 when found, 0 otherwise (also for other tags).
LRESULT ViewHostCopyData(const COPYDATASTRUCT* data);
