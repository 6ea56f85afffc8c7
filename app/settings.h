// Settings the shell reads. The full setting table, its registry and options-file stores and the
// change detector live in settings.cpp.
#pragma once
#include <cstdint>

struct SettingRect {
  int32_t left, top, right, bottom;
};

extern SettingRect Position;  // main window rectangle
extern char HotKey[260];      // global hot key, key names of the keyboard tables
extern uint8_t ShowStdMenu;   // menu bar shown
extern uint8_t MasterMode;    // debug privilege switched on

void settings_init();
void settings_done();
// True when the named setting changed since the last snapshot.
bool SettingChanged(const void* variable);
void TakeSettingsSnapshot(bool mark);
