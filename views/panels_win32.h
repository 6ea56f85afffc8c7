// The windows of the log panel, the function-key bar, the console, the status bar, the cover page
// and the animation panel (Win32). Their logic is in the platform-free models beside them
// (logtail, conbar, statusmodel, recent, particles).
#pragma once
#include <windows.h>

#include <cstddef>

#include "ui/keyb.h"

// The key tables of the panels that have one; each window registers its own while it has the
// focus (the cover page: while its list or its information box has it).
extern const KeyEntry LogKeys[];
extern const KeyEntry CoverKeys[];
extern const KeyEntry AnimatorKeys[];

LRESULT CALLBACK LogWindowProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp);
LRESULT CALLBACK MenuBarWindowProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp);
LRESULT CALLBACK ConsoleWindowProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp);
LRESULT CALLBACK StatusWindowProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp);
LRESULT CALLBACK CoverWindowProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp);
LRESULT CALLBACK AnimatorWindowProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp);

// Log panel: follow the LogFilename file again (a program was loaded, the setting changed).
void Log_Reopen();

// Function-key bar: the key tables' modifier state or registrations changed; enable or disable.
void MenuBar_Refresh();
void MenuBar_Enable(bool on);

// Console: text appended (and written to the diagnostic log first); shown or hidden.
void Console_Append(const char* text);
void Console_Print(const char* format, ...) __attribute__((format(printf, 1, 2)));
void Console_Toggle();

// Status bar: the hint shown while no help text is set, and the help text.
void Status_SetHint(const char* text);
void Status_SetHelp(const char* text);
void Status_SetHelpId(int id);

// Cover page: a loaded program joins the top of the recent list; the selection and the newest
// executable of the current directory preset the open dialog (buffers of 260 bytes). The
// loader is the shell's "Open executable" end: unload, then start the program.
void Cover_AddRecent(const char* path);
bool Cover_SelectedRecent(char* buffer);
bool Cover_NewestExe(char* buffer);
using CoverLoader = bool (*)(const char* path);
using CoverOpen = void (*)();
void Cover_SetActions(CoverLoader load, CoverOpen open);
