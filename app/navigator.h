// Navigators: modeless tabbed dialogs that list what the debugger knows and act on a row. The
// "Workspace navigator" lists comments, breakpoints, symbols, modules, windows, threads and
// processes; "Plugin control" the registered commands, the plug-in files and the interface.
// Each frame is one window, reused: opening it again only switches the page.
#pragma once

enum NavigatorFrameId : int { NAV_Workspace = 0, NAV_Plugins = 1 };
enum WorkspacePage : int {
  NAVPAGE_Comment = 0,
  NAVPAGE_Break = 1,
  NAVPAGE_Symbol = 2,
  NAVPAGE_Module = 3,
  NAVPAGE_Window = 4,
  NAVPAGE_Thread = 5,
  NAVPAGE_Process = 6,
};

void OpenNavigator(int frame, int page);
void OpenPluginControl(int page);
// The message loop's hook: a key message for an open navigator goes through its dialog
// handling (Tab, Enter, Escape). True when it was taken. `msg` is a MSG.
bool NavigatorDialogMessage(void* msg);
// The open frames, closed (the main window goes).
void CloseNavigators();
// The frame's window, none while closed (for tests and the shell).
void* NavigatorWindow(int frame);
