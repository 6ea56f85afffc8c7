// disasm.h - the x86 instruction decoder and its text.
//
// DecodeInstruction turns the bytes of one 32-bit x86 instruction into its length, its class,
// its jump target, its first immediate and, at the text levels, a hex text of its bytes grouped
// by role and the assembly text in the debugger's own dialect (Intel order, lower case, 0x
// numbers, symbol names where the symbol database knows the exact address). It reads nothing but
// the buffer it is given and never reads past `available`.
//
// The decoder keeps its working state in module variables: it is not reentrant, which the one
// thread of the debugger does not need.
#pragma once

#include <cstddef>
#include <cstdint>

#include "x86/x86table.h"

// Decode levels; each includes everything of the lower ones. Level 2 behaves as DECODE_TEXT.
enum DecodeLevel : uint32_t {
  DECODE_LENGTH = 0,    // length and kind
  DECODE_ANALYSE = 1,   // also jump_target and immediate
  DECODE_TEXT = 3,      // also hex and text, numbers never replaced by names
  DECODE_SYMBOLIC = 4,  // also symbol names in text (with SymbolicOperands on)
};

constexpr uint32_t INSTR_TEXT_SIZE = 256;      // hex and text buffers: 255 characters and a NUL
constexpr uint32_t SYMBOL_TEXT_LIMIT = 231;    // a symbol name is cut so the text stays within this
constexpr uint32_t MAX_INSTRUCTION_READ = 16;  // bytes InstructionLengthAt reads from the target

// One decoded instruction. Field order as other parts of the debugger see it.
struct InstrRecord {
  uint32_t address;            // where the instruction, prefixes included, starts
  char hex[INSTR_TEXT_SIZE];   // the bytes as text, e.g. "64:A1 00000000" (text levels)
  char text[INSTR_TEXT_SIZE];  // the assembly text, e.g. "mov eax,fs:[0]" (text levels)
  uint32_t kind;               // class in bits 4-7, CMD_SHOWSIZE in bit 0; CMD_INVALID, CMD_PREFIX
  uint32_t jump_target;        // relative jump or call destination, far address offset; else 0
  uint32_t immediate;          // first non-zero immediate constant; else 0
};
static_assert(sizeof(InstrRecord) == 4 + 2 * INSTR_TEXT_SIZE + 3 * 4, "InstrRecord layout");

// Text switches, read by the decoder on each call; callers set them just before decoding.
extern bool SymbolicOperands;  // at DECODE_SYMBOLIC a symbol name replaces a known constant
extern bool AlignOperands;     // operands start at column 8 of text

// Decodes one instruction from `bytes` (at most `available` of them are read) standing at
// `address`. Returns the number of bytes the instruction occupies: 0 only when available is 0,
// otherwise between 1 and available. A truncated or unknown instruction reads as "???".
uint32_t DecodeInstruction(const uint8_t* bytes, uint32_t available, uint32_t address,
                           InstrRecord* record, uint32_t level);

// Reads up to MAX_INSTRUCTION_READ bytes of the debugged program at `address` through the memory
// reader and returns the length of the instruction there, or 1 when nothing could be decoded.
uint32_t InstructionLengthAt(uint32_t address);

// Symbol seam: writes the name of the entry starting exactly at `address` into `out` (NUL
// terminated, at most out_size bytes) and answers true, or answers false. None by default.
using SymbolTextFn = bool (*)(uint32_t address, char* out, size_t out_size);
void disasm_set_symbol_hook(SymbolTextFn hook);

// Target memory seam for InstructionLengthAt: copies up to `count` bytes at `address` into `dst`
// and returns how many it could read. By default nothing is readable.
using ReadTargetFn = uint32_t (*)(uint32_t address, void* dst, uint32_t count);
void disasm_set_memory_reader(ReadTargetFn reader);

// Start and stop of the disassembler's text settings. disasm_init builds the candidate index
// (DecodeInstruction builds it on first use if nobody called this) and turns both switches off.
bool disasm_init();
void disasm_done();

// The table row chosen by the last decode, or -1 when no row matched (or a prefix
// pseudo-instruction). For tests and tools that relate texts to rows.
int disasm_last_row();

// Chooses rows by the plain linear scan of CommandTable instead of the candidate index. Both give
// the same row by construction; the switch exists so tests and the benchmark can compare them.
void disasm_set_linear_scan(bool on);
