// The register table: every register name the debugger knows, where its value sits in the
// register snapshot, its type and its size. The expression language, the CPU panel and the
// assembler all read registers through this table and nowhere else.
#pragma once
#include <cstdint>

#include "expr/exprval.h"
#include "x86/regsnap.h"

// In the order the CPU panel shows them.
enum RegisterId : int32_t {
  RG_EAX,
  RG_EBX,
  RG_ECX,
  RG_EDX,
  RG_ESI,
  RG_EDI,
  RG_EBP,
  RG_ESP,
  RG_EIP,
  RG_AX,
  RG_BX,
  RG_CX,
  RG_DX,
  RG_SI,
  RG_DI,
  RG_BP,
  RG_SP,
  RG_AL,
  RG_AH,
  RG_BL,
  RG_BH,
  RG_CL,
  RG_CH,
  RG_DL,
  RG_DH,
  RG_FC,
  RG_FP,
  RG_FA,
  RG_FZ,
  RG_FS,
  RG_FI,
  RG_FD,
  RG_FO,
  RG_FT,
  RG_CS,
  RG_DS,
  RG_SS,
  RG_ES,
  RG_FS_SEG,
  RG_GS,
  RG_ST0,
  RG_ST1,
  RG_ST2,
  RG_ST3,
  RG_ST4,
  RG_ST5,
  RG_ST6,
  RG_ST7,
  RG_MM0,
  RG_MM1,
  RG_MM2,
  RG_MM3,
  RG_MM4,
  RG_MM5,
  RG_MM6,
  RG_MM7,
  RG_TIB,
  RG_ERR,
  RG_COUNT,
};
static_assert(RG_COUNT == 58, "the CPU panel numbers 58 registers");

// Where a register's value comes from.
enum RegisterPart : uint8_t {
  RP_DWORD,  // a whole snapshot dword
  RP_LOW16,  // bits 0-15 of a dword
  RP_LOW8,   // bits 0-7
  RP_HIGH8,  // bits 8-15
  RP_FLAG,   // one bit of EFLAGS, as 0 or 1
  RP_ST,     // an FPU register as double
  RP_MM,     // the 64-bit mantissa of a physical FPU register (ST slot found through TOP)
  RP_XMM,    // an SSE register's 16 bytes, as a byte string
  RP_MXCSR,  // the SSE control and status register
};

struct RegisterInfo {
  const char* name;  // upper case, as the expression language matches it
  uint8_t part;      // RegisterPart
  uint8_t slot;      // dword of the snapshot; the FPU register number for RP_ST and RP_MM
  uint8_t bit;       // EFLAGS bit of RP_FLAG
  uint8_t type;      // BaseType of its value
  uint8_t size;      // bytes of its value
};

const RegisterInfo* reg_info(int32_t reg);  // none outside 0..RG_COUNT-1
// The register of exactly this (upper-case) name, or -1.
int32_t reg_find(const char* name);
// The register's value: its type, no address.
void reg_load(const RegisterSnapshot* s, int32_t reg, ExprValue* out);
// Converts the value to the register's type and stores it into the snapshot (the other bits of
// a partial register unchanged; a flag set when the value as "word" is not 0). False when the
// value does not convert.
bool reg_store(RegisterSnapshot* s, int32_t reg, const ExprValue* value);

// The SSE registers, numbered after the 58 of the snapshot. Their values live in the
// SseSnapshot of the extended context, which only the panels that show them read, so the
// expression language's names stay the 58 above.
enum SseRegisterId : int32_t {
  RG_XMM0 = RG_COUNT,
  RG_XMM1,
  RG_XMM2,
  RG_XMM3,
  RG_XMM4,
  RG_XMM5,
  RG_XMM6,
  RG_XMM7,
  RG_MXCSR,
  RG_SSE_END,
};

const RegisterInfo* sse_reg_info(int32_t reg);  // none outside RG_XMM0..RG_MXCSR
int32_t sse_reg_find(const char* name);         // -1 for none
// XMMi is a "tp_variant" byte string of 16 bytes, least significant first; MXCSR a "dword".
void sse_reg_load(const SseSnapshot* s, int32_t reg, ExprValue* out);
// XMMi takes the value's bytes (a number: its type's size, zero-extended to 16 bytes; a byte
// string: at most 16, the rest zero); MXCSR the value as "dword".
bool sse_reg_store(SseSnapshot* s, int32_t reg, const ExprValue* value);

// The physical FPU register behind ST slot `st` and back: TOP of the status word rotates them.
inline int32_t fpu_physical(uint32_t status, int32_t st) {
  return (int32_t)((st + ((status >> 11) & 7)) & 7);
}
inline int32_t fpu_st_slot(uint32_t status, int32_t physical) {
  return (int32_t)((physical - (int32_t)((status >> 11) & 7)) & 7);
}

// The 80-bit extended FPU format and double: rounded once, to nearest even, as the x87's own
// store of a double does (subnormal results included); unnormals and pseudo-NaNs, which the
// x87 refuses, give its default NaN.
double fpu_to_double(const uint8_t* ten);
void fpu_from_double(double value, uint8_t* ten);
