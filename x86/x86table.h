// x86table.h - the instruction table shared by the disassembler and the assembler.
//
// CommandTable holds one row per instruction form: which bits of the first four instruction bytes
// must agree (mask, code; byte 0 of the value is the first instruction byte), how many opcode
// bytes there are, how the last opcode byte picks the operand size, up to three operand kinds,
// the instruction class and the mnemonic. Rows are ordered by frequency; where two rows overlap
// the earlier one wins. The small name tables (registers, segments, size words, address forms)
// live here too because both directions use them.
#pragma once

#include <cstdint>

// Operand kinds, the byte values stored in the rows' argument slots.
enum OperandKind : uint8_t {
  NO_OPERAND = 0x00,   // ends the operand list
  R_MODRM = 0x01,      // general register of the operand size, ModRM reg field
  R_LOW3 = 0x02,       // general register of the operand size, bits 0-2 of the last opcode byte
  R32_MODRM = 0x03,    // 32-bit register, ModRM reg field
  ACC = 0x04,          // AL, AX or EAX by operand size
  AX16 = 0x05,         // AX
  DX_PORT = 0x06,      // DX as a port number
  CL_COUNT = 0x07,     // CL as a shift count
  ST_TOP = 0x08,       // ST(0), written explicitly
  ST_LOW3 = 0x09,      // ST(i), i from bits 0-2 of the last opcode byte
  MM_MODRM = 0x0A,     // MMX register, ModRM reg field
  K3_MODRM = 0x0B,     // 3DNow! register (MMX register holding two floats), ModRM reg field
  RM = 0x0C,           // register or memory of the operand size
  RM8 = 0x0D,          // register or memory, 1 byte
  RM16 = 0x0E,         // register or memory, 2 bytes
  RM32 = 0x0F,         // register or memory, 4 bytes
  R32_RM = 0x10,       // 32-bit register in the r/m field (memory not meant)
  MM_RM = 0x11,        // MMX register or 8-byte memory
  MM_REG = 0x12,       // MMX register in the r/m field (memory not meant)
  K3_RM = 0x13,        // 3DNow! register or 8-byte memory
  K3_REG = 0x14,       // 3DNow! register in the r/m field (memory not meant)
  RM_JUMP = 0x15,      // register or memory holding a near jump or call target
  M_ADDR = 0x16,       // memory whose address is taken (LEA)
  M_SEGPTR = 0x17,     // memory holding offset and segment (LDS ...), operand size + 2
  M_FARJUMP = 0x18,    // memory holding a far jump or call target, operand size + 2
  M_DESC = 0x19,       // memory, 6-byte descriptor-table register image
  M_BOUND = 0x1A,      // memory, a pair of operand-size bounds
  M_INT16 = 0x1B,      // memory, 16-bit integer (x87)
  M_WORD = 0x1C,       // memory, 16-bit control or status word
  M_INT32 = 0x1D,      // memory, 32-bit integer (x87)
  M_QWORD = 0x1E,      // memory, 8 bytes
  M_BCD = 0x1F,        // memory, 10-byte packed decimal
  M_FLOAT32 = 0x20,    // memory, 4-byte float
  M_FLOAT64 = 0x21,    // memory, 8-byte float
  M_FLOAT80 = 0x22,    // memory, 10-byte float
  M_FPUENV = 0x23,     // memory, 28-byte FPU environment
  M_FPUSTATE = 0x24,   // memory, 108-byte FPU state
  M_FXSTATE = 0x25,    // memory, 512-byte FXSAVE area
  STR_SRC = 0x26,      // string source [ESI] (DS, overridable)
  STR_DST = 0x27,      // string destination ES:[EDI]
  XLAT_TABLE = 0x28,   // the XLAT table operand [EBX+AL]
  IMM = 0x29,          // immediate of the operand size (or sign-extended byte under FLAG_S)
  IMM_BITS = 0x2A,     // as IMM, for logical operations and TEST: never signed, never a name
  VXD_SERVICE = 0x2B,  // 32-bit VxD service number after INT 20 (assembler only)
  IMM_SBYTE = 0x2C,    // sign-extended byte immediate
  CONST_ONE = 0x2D,    // the constant 1 of the shift-by-one forms (no byte)
  IMM_SHIFT = 0x2E,    // unsigned byte shift count
  IMM_BYTE = 0x2F,     // unsigned byte immediate
  IMM_WORD = 0x30,     // unsigned 16-bit immediate
  M_OFFSET = 0x31,     // memory at a constant address of the address size (MOV acc, [addr])
  JUMP8 = 0x32,        // short relative target
  JUMP_FULL = 0x33,    // relative target with an offset of the operand size
  FAR_IMM = 0x34,      // immediate far address: offset, then 16-bit selector
  SEG_MODRM = 0x35,    // segment register, ModRM reg field
  SEG_OPCODE = 0x36,   // segment register, bits 3-5 of the last opcode byte
  CR_MODRM = 0x37,     // control register, ModRM reg field
  DR_MODRM = 0x38,     // debug register, ModRM reg field
  XMM_MODRM = 0x39,    // XMM register, ModRM reg field
  XMM_RM = 0x3A,       // XMM register or 16-byte memory
  XMM_RM64 = 0x3B,     // XMM register or 8-byte memory
  XMM_RM32 = 0x3C,     // XMM register or 4-byte memory
  XMM_RM16 = 0x3D,     // XMM register or 2-byte memory
  XMM_REG = 0x3E,      // XMM register in the r/m field (mod 3 only)
  M_XMM = 0x3F,        // memory, 16 bytes
  M_BYTE = 0x40,       // memory, 1 byte (INVLPG, CLFLUSH)
  M_DWORD = 0x41,      // memory, 4 bytes (LDMXCSR, MOVNTI)
  M_DATA = 0x42,       // memory of the operand size (MOVBE)
  R32_M8 = 0x43,       // 32-bit register or 1-byte memory (PEXTRB, PINSRB)
  R32_M16 = 0x44,      // 32-bit register or 2-byte memory (PEXTRW, PINSRW of XMM)
  OPERAND_KIND_MAX = R32_M16,
  // Implied operands (accumulator, flags, ST(0)/ST(1), ECX of LOOP and REP, EDI of MASKMOVQ)
  // would use 0x80 and above; such kinds print nothing and count as absent.
  IMPLIED_FIRST = 0x80,
  XMM0_IMPLIED = 0x80,  // the XMM0 of the variable blends: implied, never written
};

// The first and last kinds that carry a ModRM memory-or-register operand, in two runs: the
// general, MMX and x87 kinds, and the XMM and later ones.
constexpr uint8_t MODRM_KIND_FIRST = RM;
constexpr uint8_t MODRM_KIND_LAST = M_FXSTATE;
constexpr uint8_t MODRM_KIND2_FIRST = XMM_RM;
constexpr uint8_t MODRM_KIND2_LAST = R32_M16;

// Whether kind k is read from the ModRM r/m field (register with mod 3, else memory).
constexpr bool IsModrmKind(uint8_t k) {
  return (k >= MODRM_KIND_FIRST && k <= MODRM_KIND_LAST) ||
         (k >= MODRM_KIND2_FIRST && k <= MODRM_KIND2_LAST);
}
// Whether kind k admits only memory: a register form of it is another instruction or none.
constexpr bool IsMemoryOnlyKind(uint8_t k) {
  return (k >= M_ADDR && k <= M_FXSTATE) || (k >= M_XMM && k <= M_DATA);
}
// Whether kind k admits only a register in the r/m field (memory forms raise #UD).
constexpr bool IsRegisterOnlyKind(uint8_t k) { return k == XMM_REG || k == MM_REG; }

// Row flags: how the last opcode byte selects the operand size.
enum CommandFlag : uint8_t {
  FLAG_W = 0x01,   // bit 0 of the last opcode byte clear: size 1
  FLAG_S = 0x02,   // bit 1 set: an IMM or IMM_BITS operand is a sign-extended byte
  FLAG_W3 = 0x08,  // bit 3 of the last opcode byte clear: size 1 (MOV reg, imm B0-BF)
  FLAG_16 = 0x20,  // size always 2; the assembler emits no operand-size prefix
  // The memory operand names a place, not an access of some size (the prefetch hints): the
  // assembler takes any size word on it. The decoder ignores the flag.
  FLAG_ANYSIZE = 0x40,
};

// Instruction classes (high four bits of a row's kind) and the size-keyword bit.
enum CommandClass : uint8_t {
  CMD_SHOWSIZE = 0x01,  // the memory operand's size is shown as a keyword
  CMD_PREFIX = 0x08,    // kind of the prefix pseudo-instruction (class CMD_PLAIN)
  CMD_PLAIN = 0x00,
  CMD_PUSH = 0x10,
  CMD_POP = 0x20,
  CMD_MMX = 0x30,
  CMD_FPU = 0x40,
  CMD_JUMP = 0x50,
  CMD_JCC = 0x60,
  CMD_CALL = 0x70,
  CMD_RET = 0x80,
  CMD_POPF = 0x90,
  CMD_IRET = 0xA0,
  CMD_REP = 0xB0,
  CMD_HALT = 0xC0,
  CMD_SSE = 0xD0,  // SSE to SSE4.2 on XMM registers; memory operands show their size
  CMD_3DNOW = 0xE0,
  CMD_INVALID = 0xF0,  // set by the decoder when no row matched; no row carries it
  CMD_CLASS_MASK = 0xF0,
};

// One instruction form. Field order and widths are shared with the assembler.
struct CommandRow {
  uint32_t mask;  // bits of the (little-endian) first four bytes that must agree with code
  uint32_t code;  // their values; for 3DNow! rows byte 2 is the suffix, outside the mask
  uint8_t len;    // opcode bytes: 1, 2 (0F xx, Dx xx, D4 0A, D5 0A, CD 20, 66 xx), 3 (0F 38 xx,
                  // 0F 3A xx, 66 0F xx) or 4 (66 0F 38 xx, 66 0F 3A xx); a leading REP byte
                  // is not counted
  uint8_t flags;  // CommandFlag bits
  uint8_t arg1;   // operand kinds, 0 ends the list
  uint8_t arg2;
  uint8_t arg3;
  uint8_t kind;      // class in bits 4-7, CMD_SHOWSIZE in bit 0
  const char* name;  // mnemonic with its marks: "JE,JZ", "&CWD:CDQ", "$LOOP*E"
};

constexpr int COMMAND_ROWS = 895;  // rows before the terminator (mask 0)
// Rows from here on extend the table beyond MMX and 3DNow!: SSE to SSE4.2, POPCNT, LZCNT/TZCNT,
// MOVBE, CRC32, PAUSE, the hint NOPs, RDTSCP, MONITOR/MWAIT, XGETBV, the fences, FISTTP.
constexpr int FIRST_SSE_ROW = 585;

// The table: COMMAND_ROWS rows, then a row whose mask is 0.
extern const CommandRow CommandTable[COMMAND_ROWS + 1];

// Name tables. The ninth entry of each register row is a wildcard that only the assembler's
// scanner accepts; the decoder never produces it.
constexpr int REGISTER_NAMES = 9;
extern const char* const RegisterNames[3][REGISTER_NAMES];      // rows: 8-bit, 16-bit, 32-bit
extern const char* const SegmentNames[8];                       // ES CS SS DS FS GS SEG? SEG?
extern const char* const FpuRegisterNames[REGISTER_NAMES];      // ST0 ... ST7, FPU
extern const char* const MmxRegisterNames[REGISTER_NAMES];      // MM0 ... MM7, MMX
extern const char* const ControlRegisterNames[REGISTER_NAMES];  // CR0 ... CR7, CRX
extern const char* const DebugRegisterNames[REGISTER_NAMES];    // DR0 ... DR7, DRX
extern const char* const XmmRegisterNames[REGISTER_NAMES];      // XMM0 ... XMM7, XMM

constexpr int SIZE_NAMES = 17;
// By size in bytes: "BYTE" at 1 ... "TBYTE" at 10, "XMMWORD" at 16; sizes no operand has are
// written "(n-BYTE)".
extern const char* const SizeNames[SIZE_NAMES];

// Segment register numbers as SegmentNames and SEG_* operands count them.
enum SegmentNumber : uint8_t {
  SEG_ES = 0,
  SEG_CS,
  SEG_SS,
  SEG_DS,
  SEG_FS,
  SEG_GS,
  SEG_NONE = 0xFF
};

// One address form: base text and default segment.
struct AddressMode {
  const char* base;  // "BX+SI", "EAX", ... ; empty for the ESP slot of the 32-bit table
  uint8_t segment;   // SegmentNumber used when no override is given
};
extern const AddressMode AddressModes16[8];  // by ModRM r/m
extern const AddressMode AddressModes32[8];  // by ModRM r/m or SIB base
