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
  RP_MM,     // the 64-bit mantissa of an FPU register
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

// The 80-bit extended FPU format and double.
double fpu_to_double(const uint8_t* ten);
void fpu_from_double(double value, uint8_t* ten);
