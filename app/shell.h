// The application shell: start-up and shutdown order, the main window and its panels, the 20 ms
// tick, command dispatch and the debug engine's state events.
#pragma once
#include <windows.h>

#include <cstdint>

#include "engine/events.h"

// The state event codes (EVN_*) are the debug engine's, which sends them.

// The panel windows, in creation order.
enum Panel : int {
  PANEL_Cover,
  PANEL_Balloon,
  PANEL_Console,
  PANEL_Menu,
  PANEL_Status,
  PANEL_Animator,
  PANEL_Cmdline,
  PANEL_Reg,
  PANEL_Map,
  PANEL_Log,
  PANEL_Source,
  PANEL_Code,
  PANEL_Data,
  PANEL_Watch,
  PANEL_COUNT
};

constexpr const char* MAIN_WINDOW_CLASS = "Vexa Debugger";

extern HWND MainWindow;
extern HWND PanelWindows[PANEL_COUNT];
extern char HomeDirectory[260];

// The whole debugger: module start-up, main window, start-up requests, message loop, shutdown.
void RunDebugger();

// 0, or 1 when the debugger could not make its main window.
int ShellExitCode();
void PostStateEvent(int event);
bool DispatchCommand(int id);
// Run asked for before the program's first stop: carried out at that stop (it runs on).
void RunAtFirstStop();
// The product banner: name, version, release date.
const char* ProductBanner();
