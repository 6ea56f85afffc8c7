// The code panel's window (class "code").
#pragma once
#include <windows.h>

#include <cstdint>

LRESULT CALLBACK CodeWindowProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp);
// For the exported interface: the cursor line's address (0 without lines) and the selection
// (lower and higher end; answers their difference).
uint32_t CodePanelPosition();
uint32_t CodePanelSelection(uint32_t* lower, uint32_t* higher);
// Carries out one of the panel's commands (the menu's, through the command table).
void CodePanelCommand(int id);
