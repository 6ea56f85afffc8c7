// The register snapshot of a debugged thread: the record the engine reads and writes, the
// expression language's register table loads from and stores into, and plug-ins and the CPU
// panel see. Only the record lives here, below both.
#pragma once
#include <cstdint>

// Eighteen dwords and the FPU register area.
struct RegisterSnapshot {
  uint32_t eax, ebx, ecx, edx, edi, esi;
  uint32_t gs, fs, es, ds;
  uint32_t ebp, eip, cs, eflags, esp, ss;
  uint32_t tib;         // linear address of the thread information block (its Self field)
  uint32_t last_error;  // the information block's LastErrorValue
  uint8_t fpu[80];      // ST0..ST7, ten bytes each (FloatSave.RegisterArea)
};
static_assert(sizeof(RegisterSnapshot) == 152, "RegisterSnapshot is 18 dwords and 80 FPU bytes");
