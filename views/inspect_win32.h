// Inspector windows (class "inspector"): free-floating tool windows over views/inspect.
#pragma once
#include <windows.h>

#include "ui/keyb.h"

// Opens a new inspector window on the path, at the remembered rectangle moved by (60, 10).
bool inspector_open(const char* path);
// Closes every inspector window (at shutdown).
void inspector_close_all();
extern const KeyEntry InspectorKeyTable[];
