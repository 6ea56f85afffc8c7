// Driving the source and watch panels of a real qk.exe over srcstep.exe: starting it with the
// DWARF plug-in and running to the program's int3, finding panel windows, reading their texts,
// adding a watch through its dialog. Shared by the e2e test and the stepping benchmark.
#pragma once
#include <windows.h>

#include <string>

#include "drive.h"

// Lines of the log that start with the prefix.
int CountLines(const std::string& log, const std::string& prefix);
bool WaitLines(const std::string& log, const std::string& prefix, int count, DWORD ms = 20000);
// A window of the process with the class, top level or below; waits up to `ms`.
HWND WindowOf(const QkProcess& p, const char* cls, DWORD ms = 10000);
std::string TextOf(HWND h);
// Polls until the condition holds or `ms` passed; answers the condition.
bool WaitUntil(bool (*done)(void*), void* arg, DWORD ms = 10000);
// The screen under the window as a BMP file in `folder`.
void Shoot(HWND w, const std::string& folder, const char* name);
// Types the expression into the watch list: its first letter opens the add dialog, whose edit
// box then takes the whole text.
bool AddWatchByTyping(const QkProcess& p, HWND list, const char* expression);

// qk.exe debugging a copy of srcstep.exe in a run folder with the DWARF plug-in, stopped at the
// int3 of steps(); the plug-in folder setting goes back to its default when it ends.
struct SrcStepRun {
  QkProcess p;
  std::string folder, log;
  HWND main = nullptr, source = nullptr, watch = nullptr, list = nullptr;
  int pauses = 0;  // EVN_Pause lines at the int3
  ~SrcStepRun();
};
// False (with the reason in *why) when any step of it fails.
bool StartSrcStep(SrcStepRun* run, const char* qk_exe, const char* target, const char* dwarf,
                  const char* tag, std::string* why);
// Ends qk.exe through WM_CLOSE; its exit code.
DWORD CloseSrcStep(SrcStepRun* run);
