// The temporary breakpoint: one address with 0xCC written over the program's byte, shared by
// run-until and stepping (engine/step.h), which set and remove it.
#pragma once
#include <cstdint>

// Address of the temporary breakpoint, 0 when none, and the program byte under it.
uint32_t TemporaryBreakpoint();
uint8_t TemporaryBreakpointByte();
// Saves the byte at the address and writes 0xCC there; false when memory cannot be changed.
bool SetTemporaryBreakpoint(uint32_t address);
void RemoveTemporaryBreakpoint();
// Takes the program's byte from `byte` (a write over the breakpoint) and re-arms it.
void RearmTemporaryBreakpoint(uint8_t byte);

// Run-until and its end live with stepping.
#include "engine/step.h"
