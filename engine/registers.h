// The debugged thread's current register snapshot (the record is x86/regsnap.h) and its reads
// and writes, which go through the target I/O seam.
#pragma once
#include <cstdint>

#include "x86/regsnap.h"

// The current snapshot; all zero when no program is loaded.
extern RegisterSnapshot Registers;

// Zeroes `out`, then fills it from the debugged thread; false when there is none or the context
// cannot be read.
bool ReadRegisters(RegisterSnapshot* out);
// Writes the sixteen registers, the FPU area and the information block's Self and last error,
// then reads the current snapshot again and raises NTF_Registers.
bool WriteRegisters(const RegisterSnapshot* in);
uint32_t CurrentEip();
void SetEip(uint32_t address);
// EIP of a held (suspended) debugged thread, in the thread and in the current snapshot, without
// reading everything again: the pump's step back onto a breakpoint. Raises NTF_Registers.
bool SetHeldEip(uint32_t address);
// EIP and EFLAGS of the held debugged thread from the current snapshot, in one write.
bool SetHeldControl(uint32_t eip, uint32_t eflags);
