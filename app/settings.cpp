// Settings: defaults only so far. The registry and options-file stores, the rest of the table
// and the change detector are still to come; nothing is read or written yet.
#include "app/settings.h"

#include <windows.h>

#include <cstring>

#include "core/log.h"

SettingRect Position;
char HotKey[260];
uint8_t ShowStdMenu;
uint8_t MasterMode;

void settings_init() {
  // The main window takes the middle of the desktop, with a margin of a tenth on each side.
  int w = GetSystemMetrics(SM_CXSCREEN), h = GetSystemMetrics(SM_CYSCREEN);
  Position = {w / 10, h / 10, w - w / 10, h - h / 10};
  strcpy(HotKey, "CTRL+ADD");
  ShowStdMenu = 1;
  MasterMode = 0;
  log_caller("OK\n");
}

void settings_done() { log_caller("OK\n"); }

bool SettingChanged(const void*) { return false; }
void TakeSettingsSnapshot(bool) {}
