// The key help balloon's window (class "balloon", made by the shell): shown beside the focused
// window while SHIFT, CTRL or ALT is held, listing the movement, editing and character keys of
// the registered tables; a click on an entry runs its command.
#pragma once
#include <windows.h>

// The delay in milliseconds before a newly prepared balloon shows (the ContextHelpDelay setting).
extern int BalloonDelay;

LRESULT CALLBACK BalloonWindowProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp);
// The focused window or the modifier state changed.
void Balloon_Update(HWND window);
void Balloon_Hide();
// Shows the keys of the window for the modifiers held now (also with none held) at once.
void Balloon_ShowList(HWND window);
// For tests: the balloon window, its title and its number of entries.
HWND Balloon_Window();
const char* Balloon_Title();
int Balloon_EntryCount();
