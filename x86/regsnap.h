// The register snapshot of a debugged thread: the record the engine reads and writes, the
// expression language's register table loads from and stores into, and plug-ins and the CPU
// panel see. Only the record lives here, below both.
#pragma once
#include <cstdint>

// Eighteen dwords, the FPU register area and the FPU status word.
struct RegisterSnapshot {
  uint32_t eax, ebx, ecx, edx, edi, esi;
  uint32_t gs, fs, es, ds;
  uint32_t ebp, eip, cs, eflags, esp, ss;
  uint32_t tib;         // linear address of the thread information block (its Self field)
  uint32_t last_error;  // the information block's LastErrorValue
  uint8_t fpu[80];      // ST0..ST7, ten bytes each (FloatSave.RegisterArea)
  // FloatSave.StatusWord: its TOP field (bits 11-13) names the physical register that ST0 is,
  // which the MMX registers are. Read only; a write of the snapshot leaves it as it is.
  uint32_t fpu_status;
};
static_assert(sizeof(RegisterSnapshot) == 156,
              "RegisterSnapshot is 18 dwords, 80 FPU bytes and the FPU status");

// The SSE registers of the thread's extended context (the FXSAVE image): read apart from the
// snapshot and only when asked, since the extended context costs a larger system call.
struct SseSnapshot {
  uint8_t xmm[8][16];  // XMM0..XMM7, least significant byte first
  uint32_t mxcsr;
  uint32_t valid;  // 1 when read from a thread
};
static_assert(sizeof(SseSnapshot) == 136, "SseSnapshot is 8 XMM registers, MXCSR and a flag");
