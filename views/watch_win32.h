// The watch panel's window (class "watch"): an owner-drawn list box over views/watch.
#pragma once
#include <windows.h>

#include "ui/keyb.h"

LRESULT CALLBACK WatchWindowProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp);
extern const KeyEntry WatchKeyTable[];
// Carries out one of the panel's commands (the Variables menu's, through the command table).
void WatchPanelCommand(int id);
