// The source panel's window (class "source"): views/source drawn through the renderer's GDI
// device, with its gutter marks, the instruction-pointer arrow and the floating label.
#pragma once
#include <windows.h>

#include "ui/keyb.h"

LRESULT CALLBACK SourceWindowProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp);
extern const KeyEntry SourceKeyTable[];
// Carries out one of the panel's commands (through the command table).
void SourcePanelCommand(int id);
