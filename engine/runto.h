// The temporary breakpoint: one address with 0xCC over the program's byte, shared by run-until
// and stepping (engine/step.h, which also holds RunTo and FinishRunTo).
#pragma once
#include <cstdint>

// Address of the temporary breakpoint, 0 when none, and the program byte under it.
uint32_t TemporaryBreakpoint();
uint8_t TemporaryBreakpointByte();
// Saves the byte at the address and writes 0xCC there; false when memory cannot be changed.
bool SetTemporaryBreakpoint(uint32_t address);
void RemoveTemporaryBreakpoint();
// Puts the program's byte back for a moment (another thread steps over it) and arms it again.
void LiftTemporaryBreakpoint();
void ArmTemporaryBreakpoint();
// Takes the program's byte from `byte` (a write over the breakpoint) and re-arms it.
void RearmTemporaryBreakpoint(uint8_t byte);

#include "engine/step.h"
