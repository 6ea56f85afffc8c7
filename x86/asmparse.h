// asmparse.h - the assembler's reader: one line of assembly text into a statement.
//
// The dialect is the one the decoder writes (x86/disasm.h), so a listed line can be edited and
// read back: case does not matter, numbers are hexadecimal unless they end in "." (decimal),
// "ptr" and the size words are optional where the operands give the size, and names stand for
// their addresses through the name resolver below.
//
// AsmScan cuts the line into tokens, ParseAsmOperand reads one operand, asm_read_statement the
// whole line (prefixes, mnemonic, up to three operands). The scanner keeps its state in module
// variables, one line at a time: like the decoder it is not reentrant.
#pragma once

#include <cstdint>

#include "x86/x86table.h"

constexpr uint32_t ASM_IDENT_MAX = 255;    // characters of an identifier
constexpr uint32_t ASM_MNEMONIC_MAX = 16;  // characters of a mnemonic
constexpr uint32_t ASM_LINE_MAX = 1023;    // characters of a line
constexpr uint32_t ASM_ERROR_SIZE = 256;   // error text buffers: 255 characters and a NUL
constexpr int ASM_MAX_OPERANDS = 3;
// "REPNE " and the mnemonic.
constexpr uint32_t ASM_STATEMENT_NAME_SIZE = 6 + ASM_MNEMONIC_MAX + 1;

enum AsmTokenType : uint8_t {
  TOK_END,   // end of text, or ";" (the rest is a comment)
  TOK_REG8,  // value: register number 0-8 (8 is the wildcard)
  TOK_REG16,
  TOK_REG32,
  TOK_SEGREG,   // 0-5
  TOK_FPUREG,   // 0-8
  TOK_MMXREG,   // 0-8
  TOK_XMMREG,   // 0-8
  TOK_CRREG,    // 0-8
  TOK_DRREG,    // 0-8
  TOK_SIZE,     // size in bytes; a following PTR is taken with it
  TOK_JUMPMOD,  // ASM_SHORT, ASM_LONG, ASM_NEAR, ASM_FAR
  TOK_LOCAL,    // LOCAL.n: n
  TOK_ARG,      // ARG.n: n
  TOK_PTR,      // PTR on its own
  TOK_REP,
  TOK_REPE,   // REPE or REPZ
  TOK_REPNE,  // REPNE or REPNZ
  TOK_LOCK,
  TOK_IDENT,     // an identifier at the mnemonic position; value: its length
  TOK_INTEGER,   // hexadecimal number, character constant or resolved name
  TOK_DECIMAL,   // decimal number with a trailing "."
  TOK_ANYCONST,  // CONST or OFFSET: stands for any value
  TOK_FLOAT,     // a number with a fraction or an exponent
  TOK_RESERVED,  // EIP, SIGNED, ... : recognised, but no statement has a place for them
  TOK_PUNCT,     // value: the character, or two characters (first in bits 8-15) for a pair
  TOK_ERROR,     // message in AsmToken::error
};

// Where AsmScan is reading: names are IDENT at the mnemonic, resolved to numbers elsewhere.
// After the colon of a far address the decoder writes the offset as eight hexadecimal digits
// without "0x" (jmp far 0x001B:CCCCCCCC), so there a word of hexadecimal digits is a number.
enum AsmScanMode : uint8_t { SCAN_MNEMONIC, SCAN_OPERAND, SCAN_FAR_OFFSET };

// Jump modifier bits (TOK_JUMPMOD values and AsmOperand::jump_modifiers).
enum AsmJumpModifier : uint8_t { ASM_SHORT = 1, ASM_LONG = 2, ASM_NEAR = 4, ASM_FAR = 8 };

constexpr uint32_t asm_pair(char a, char b) {
  return (static_cast<uint32_t>(static_cast<uint8_t>(a)) << 8) | static_cast<uint8_t>(b);
}

struct AsmToken {
  AsmTokenType type;
  uint32_t value;
  char text[ASM_IDENT_MAX + 1];  // the identifier as written (IDENT, resolved names)
  const char* error;             // message of an ERROR token
};

// Operand types: the values of the operand kinds that stand for them in the table.
enum AsmOperandType : uint8_t {
  OPND_NONE = 0,
  OPND_REG = R_MODRM,
  OPND_FPU = ST_LOW3,
  OPND_MMX = MM_MODRM,
  OPND_XMM = XMM_MODRM,
  OPND_MEM = RM,
  OPND_XLAT = XLAT_TABLE,
  OPND_IMM = IMM,
  OPND_FAR = FAR_IMM,
  OPND_SEG = SEG_MODRM,
  OPND_CR = CR_MODRM,
  OPND_DR = DR_MODRM,
};

constexpr int ASM_WILDCARD = 8;  // register number of R8, R16, R32, FPU, MMX, XMM, CRX, DRX

struct AsmOperand {
  uint8_t type;            // AsmOperandType
  uint32_t size;           // 0 not given; 1, 2, 4 from a register; the size word for memory
  int32_t index;           // index register, -1 none; for registers the register number
  uint32_t scale;          // 1, 2, 4 or 8
  int32_t base;            // base register, -1 none
  uint32_t offset;         // displacement or immediate value (wraps at 32 bits)
  bool any_offset;         // the constant was written as CONST or OFFSET
  int32_t segment;         // segment override 0-5, -1 none; the selector of a far address
  uint8_t jump_modifiers;  // AsmJumpModifier bits, 0 when none was written
};

enum AsmRepPrefix : uint8_t { ASM_NO_REP, ASM_REP, ASM_REPE, ASM_REPNE };

struct AsmStatement {
  bool empty;                          // no instruction on the line
  bool lock;                           // LOCK written
  uint8_t rep;                         // AsmRepPrefix
  char name[ASM_STATEMENT_NAME_SIZE];  // upper case, "REP MOVSB" after a REP-family word
  uint32_t name_end;                   // offset just after the mnemonic
  uint32_t end;                        // offset where scanning stood at the end of the line
  int count;                           // operands read
  AsmOperand operands[ASM_MAX_OPERANDS];
};

// Name resolver for operand positions: the address of a symbol, source file or module of that
// name, 0 when there is none. Without a resolver every name is unknown.
using AsmNameFn = uint32_t (*)(const char* name);
void asm_set_name_resolver(AsmNameFn resolver);

// Starts scanning a line (not copied: it must stay valid while it is read).
void asm_scan_begin(const char* text);
// Reads the next token; the current token is asm_token().
AsmTokenType AsmScan(AsmScanMode mode);
const AsmToken& asm_token();
// Offset in the line where scanning stands.
uint32_t asm_scan_pos();

// Parses one operand starting at the current token and leaves the token after it current.
// False on an error, whose message is asm_error() (scanning stands where it was found).
bool ParseAsmOperand(AsmOperand* operand);

// Reads a whole line. False on an error: message asm_error(), offset asm_scan_pos(). A null text
// is an error at offset 0.
bool asm_read_statement(const char* text, AsmStatement* statement);
const char* asm_error();
