// The data panel's window (class "data"): views/data over the engine.
#pragma once
#include <windows.h>

#include <cstdint>

LRESULT CALLBACK DataWindowProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp);
// The selection's lower and higher end and their difference (QK_GetSelection).
uint32_t DataPanelSelection(uint32_t* lower, uint32_t* higher);
