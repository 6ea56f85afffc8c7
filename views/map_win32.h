// The map panel's window (class "map", made by the shell): the model of views/map drawn with the
// face colour, a sunken edge and the views' markers, the up-down control that steps the current
// view through its history, and the pointer turned into presses and drags of the model.
#pragma once
#include <windows.h>

LRESULT CALLBACK MapWindowProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp);
// Where the section help goes (the status bar's help text); none drops it.
void MapWin_SetHelpSink(void (*sink)(const char* text));
