// The exprs target stopped at its int3 under the engine, with what the expression language
// needs around it: the module table (the program and kernel32), the program's exports as
// entries, CreateFileA, and the structures Item and Rec described through the QK_ type
// functions with Record typed by them.
#pragma once
#include <cstdint>

#include "engine/registers.h"

// Reads a dword of the program (0 when unreadable).
uint32_t Read32(uint32_t address);
// Starts the harness, the type and symbol modules and the expression seam; stops them.
void PausedStart();
void PausedStop();
// Runs exprs.exe to its stop and describes it; false when it does not get there. *r holds the
// registers at the stop.
bool PausedExprs(RegisterSnapshot* r);
