// Running to an address with the temporary breakpoint: what carries a fresh program from its
// loader breakpoint to its entry point. The stepping module builds on the same breakpoint.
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

// Only when paused and with a target other than 0: set the temporary breakpoint there and run.
bool RunTo(uint32_t target);
bool RunToActive();
// Ends a run-until at its stop: false when none is in progress.
bool FinishRunTo();
// Drops any run-until and the temporary breakpoint (unload).
void ClearRunTo();
