// asmencode.h - the assembler's encoder: one line of assembly text into the bytes of one
// instruction, matched against the same CommandTable the decoder reads.
//
// AssembleInstruction chooses the first row in table order whose name and operand kinds accept
// the statement, so the result can be longer than the bytes the decoder read ("mov eax,5" gives
// C7 C0 05 00 00 00, the rm,imm row standing before B8+r). AssembleShortest asks for the
// shortest encoding among all accepting rows instead, for callers that write over an existing
// instruction. The assembler never touches the debugged program: callers write the bytes.
#pragma once

#include <cstdint>

#include "x86/asmparse.h"

constexpr uint32_t ASM_CODE_MAX = 16;

// short_forms bits.
enum AsmShortForm : uint32_t {
  ASM_SHORT_DISP = 1,  // one-byte displacements where the value allows
  ASM_SHORT_IMM = 2,   // the sign-extended one-byte immediate of rows with flag S
};

struct AsmCode {
  uint8_t bytes[ASM_CODE_MAX];
  uint32_t count;
};

// Assembles `text` for `address` (where the instruction will stand; 0 leaves relative jump
// fields 0 and tests no range). Returns the byte count (> 0); 0 when the line holds no
// instruction or no text was given; otherwise minus the offset in the line where scanning stood
// when the error was found, with the message in `error` (ASM_ERROR_SIZE bytes, emptied first).
int32_t AssembleInstruction(const char* text, uint32_t address, uint32_t short_forms, AsmCode* code,
                            char* error);

// Like AssembleInstruction with both short forms, but choosing the shortest encoding among all
// rows that accept the statement (the earliest in table order among equals); 16-bit immediates
// are taken as 16-bit values for the one-byte forms ("add ax,0xFFF0" gives 66 83 C0 F0). Errors
// are those of AssembleInstruction with short forms 3.
int32_t AssembleShortest(const char* text, uint32_t address, AsmCode* code, char* error);

// What the exported QK_Assemble does before it writes: short forms 0, 1 and 2 in turn, the
// first that gives code wins. Returns the byte count, 0 when nothing assembles.
uint32_t AssembleFirstForm(const char* text, uint32_t address, AsmCode* code);

// Start and stop of the assembler: the keyword table and the row index by mnemonic. Both are
// built on first use if nobody called asm_init.
bool asm_init();
void asm_done();

// Chooses rows by the plain scan of CommandTable instead of the index by mnemonic. Both give the
// same row; the switch exists for tests and the benchmark.
void asm_set_linear_scan(bool on);
// Rows examined by the row search since the last reset (benchmark and tests).
uint64_t asm_rows_tried();
void asm_reset_rows_tried();
// The table row of the last successful assembly, or -1.
int asm_last_row();
