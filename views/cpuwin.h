// The CPU panel's window (class "reg"): views/cpu over the engine.
#pragma once
#include <windows.h>

LRESULT CALLBACK CpuWindowProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp);
