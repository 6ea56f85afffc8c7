// The register snapshot of the debugged thread and its reads and writes. The snapshot itself is
// platform-free; the reads and writes go through the target I/O seam.
#pragma once
#include <cstdint>

// Eighteen dwords and the FPU register area, the layout plug-ins and the CPU panel see.
struct RegisterSnapshot {
  uint32_t eax, ebx, ecx, edx, edi, esi;
  uint32_t gs, fs, es, ds;
  uint32_t ebp, eip, cs, eflags, esp, ss;
  uint32_t tib;         // linear address of the thread information block (its Self field)
  uint32_t last_error;  // the information block's LastErrorValue
  uint8_t fpu[80];      // ST0..ST7, ten bytes each (FloatSave.RegisterArea)
};
static_assert(sizeof(RegisterSnapshot) == 152, "RegisterSnapshot is 18 dwords and 80 FPU bytes");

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
