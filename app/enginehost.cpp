/*
 * Hands the engine a table of callbacks through which it reads the shell's settings and asks
 * before writing to a read-only section. The getters look the settings up at the time of the call,
 * so a changed setting needs no new installation. The words from the command line wait in static
 * buffers until arguments are requested for a matching path.
 */
#include "app/enginehost.h"

#include <windows.h>

#include <cstdio>

#include "app/cmdline.h"
#include "engine/host.h"
#include "settings/settings.h"

namespace {
char words_path[260];         // the program the command line named (full path)
char words[MAXCMDLINE + 1];   // what followed its path there
char line[MAXCMDLINE + 300];  // the command line made of them

const char* ArgumentsSetting(const char* path) {
  const SettingRecord* s = setting_of(Arguments);
  bool from_file = s && s->from_file;
  // Paths are compared without regard to case; a program other than the named one gets plain
  // Arguments.
  if (!words[0] || from_file || !path || lstrcmpiA(path, words_path) != 0) return Arguments;
  snprintf(line, sizeof line, "\"%s\" %s", path, words);
  return line;
}
bool WriteReadOnlySetting() { return WriteReadOnly != 0; }
bool CpuViewModeSetting() { return CpuViewMode != 0; }
bool TraceOverLibraryCallsSetting() { return TraceOverLibraryCalls != 0; }

bool AskReadOnlyWrite() {
  return MessageBoxA(GetActiveWindow(),
                     "This is a read-only section.\nDo you want to write it anyway ?",
                     "Write protection enabled", MB_OKCANCEL | MB_ICONEXCLAMATION) == IDOK;
}
}  // namespace

void SetCommandLineWords(const char* full_path, const char* text) {
  snprintf(words_path, sizeof words_path, "%s", full_path ? full_path : "");
  snprintf(words, sizeof words, "%s", text ? text : "");
}

void InstallEngineHost() {
  EngineHost host = {ArgumentsSetting, WriteReadOnlySetting, AskReadOnlyWrite, CpuViewModeSetting,
                     TraceOverLibraryCallsSetting};
  SetEngineHost(&host);
}
