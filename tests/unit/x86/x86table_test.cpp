// The instruction table's data, and the candidate index against the linear reference scan.
#include "x86/x86table.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "tests/unit/x86/x86_test_util.h"
#include "x86/disasm.h"

namespace {

// Holds the table to its structural rules row by row, pins chosen rows and name tables to literal
// values, then decodes a sweep of byte strings twice, once per lookup method, and compares the
// results. The data tests read CommandTable directly, while the sweep calls disasm_init first. The
// lookup mode and the last matched row live in the disassembler rather than in the record, so each
// row number is fetched before the next decode replaces it.
bool is_known_class(uint8_t cls) {
  switch (cls) {
    case CMD_PLAIN:
    case CMD_PUSH:
    case CMD_POP:
    case CMD_MMX:
    case CMD_FPU:
    case CMD_JUMP:
    case CMD_JCC:
    case CMD_CALL:
    case CMD_RET:
    case CMD_POPF:
    case CMD_IRET:
    case CMD_REP:
    case CMD_HALT:
    case CMD_SSE:
    case CMD_3DNOW:
      return true;
    default:
      return false;
  }
}

TEST(X86Table, RowsAreWellFormed) {
  // A zero mask marks the entry after the last row, so the array holds COMMAND_ROWS + 1 entries
  // and no real row may have mask 0.
  EXPECT_EQ(CommandTable[COMMAND_ROWS].mask, 0u);
  for (int i = 0; i < COMMAND_ROWS; ++i) {
    const CommandRow& r = CommandTable[i];
    // The trace text is built before the null check below, so it has to cope with a null name
    // itself.
    SCOPED_TRACE("row " + std::to_string(i) + " " + (r.name ? r.name : "(null)"));
    ASSERT_NE(r.mask, 0u);
    ASSERT_NE(r.name, nullptr);
    // Three and four opcode bytes only for the later rows (0F 38 xx, 0F 3A xx, 66 0F xx, ...).
    EXPECT_TRUE(r.len == 1 || r.len == 2 || (i >= FIRST_SSE_ROW && r.len <= 4));
    const uint8_t cls = r.kind & CMD_CLASS_MASK;
    EXPECT_TRUE(is_known_class(cls));
    EXPECT_EQ(r.kind & ~(CMD_CLASS_MASK | CMD_SHOWSIZE), 0);
    // Code bits outside the mask exist only as the 3DNow! suffix in byte 2.
    const uint32_t outside = r.code & ~r.mask;
    // With mask 0xFFFF and code 0x00BF0F0F, the outside bits are 0x00BF0000: accepted for a 3DNow!
    // row, rejected for other classes, where masked instruction bytes could never equal such a
    // code.
    EXPECT_EQ(outside & ~(cls == CMD_3DNOW ? 0x00FF0000u : 0u), 0u);
    if (cls == CMD_3DNOW) {
      EXPECT_EQ(r.mask, 0x0000FFFFu);
    }
    // Operand kinds form two ranges with a gap between them; the cast prints a bad kind as a
    // number, not a character.
    for (uint8_t k : {r.arg1, r.arg2, r.arg3})
      EXPECT_TRUE(k <= OPERAND_KIND_MAX || k >= IMPLIED_FIRST) << int(k);
    // An operand list ends at the first 0.
    if (r.arg1 == NO_OPERAND) {
      EXPECT_EQ(r.arg2, NO_OPERAND);
    }
    if (r.arg2 == NO_OPERAND) {
      EXPECT_EQ(r.arg3, NO_OPERAND);
    }
    EXPECT_EQ(r.flags & ~(FLAG_W | FLAG_S | FLAG_W3 | FLAG_16 | FLAG_ANYSIZE), 0);
  }
}

TEST(X86Table, NameMarksAreWellFormed) {
  for (int i = 0; i < COMMAND_ROWS; ++i) {
    const std::string name = CommandTable[i].name;
    SCOPED_TRACE("row " + std::to_string(i) + " " + name);
    ASSERT_FALSE(name.empty());
    const bool marked = name[0] == '&' || name[0] == '$';
    if (!marked) {
      // A comma separates alternative mnemonics, as in "JE,JZ", and is allowed only in unmarked
      // names.
      EXPECT_EQ(name.find_first_of("&$:*"), std::string::npos);
    } else {
      EXPECT_EQ(name.find(','), std::string::npos);
    }
    // An empty alternative, as in "JE,,JZ" or "JE,", is rejected.
    EXPECT_EQ(name.find(",,"), std::string::npos);
    EXPECT_NE(name.back(), ',');
  }
}

// Rows whose operands were put right against the processor's encoding.
TEST(X86Table, MendedRows) {
  struct Expect {
    int row;
    const char* name;
    uint8_t a1, a2, a3;
  } rows[] = {
      {147, "REPE CMPS", STR_SRC, STR_DST, 0},  // as plain CMPS (row 139)
      {149, "REPNE CMPS", STR_SRC, STR_DST, 0}, {139, "CMPS", STR_SRC, STR_DST, 0},
      {172, "OUTS", DX_PORT, STR_SRC, 0},  // OUTS reads DS:[ESI]
      {174, "REP OUTS", DX_PORT, STR_SRC, 0},   {488, "PEXTRW", R32_MODRM, MM_REG, IMM_BYTE},
  };
  // Rows are addressed by absolute index, so inserting or moving a row ahead of them means
  // renumbering this list; the name check shows such a shift.
  for (const Expect& e : rows) {
    const CommandRow& r = CommandTable[e.row];
    SCOPED_TRACE(e.name);
    EXPECT_STREQ(r.name, e.name);
    EXPECT_EQ(r.arg1, e.a1);
    EXPECT_EQ(r.arg2, e.a2);
    EXPECT_EQ(r.arg3, e.a3);
  }
}

TEST(X86Table, FrequentRowsComeFirstAndNameTables) {
  const char* first[] = {"NOP", "MOV", "PUSH", "MOV", "CALL", "PUSH", "LEA", "JE,JZ", "POP", "ADD"};
  for (int i = 0; i < 10; ++i) EXPECT_STREQ(CommandTable[i].name, first[i]);
  EXPECT_STREQ(RegisterNames[0][4], "AH");
  EXPECT_STREQ(RegisterNames[1][8], "R16");
  EXPECT_STREQ(RegisterNames[2][7], "EDI");
  EXPECT_STREQ(SegmentNames[SEG_FS], "FS");
  EXPECT_STREQ(SegmentNames[6], "SEG?");
  EXPECT_STREQ(SizeNames[6], "FWORD");
  EXPECT_STREQ(SizeNames[10], "TBYTE");
  EXPECT_STREQ(AddressModes16[2].base, "BP+SI");
  // Addresses based on BP or EBP default to the stack segment, hence SS for entry 6 here and entry
  // 5 of the 32-bit table.
  EXPECT_EQ(AddressModes16[6].segment, SEG_SS);
  // In 32-bit addressing, r/m value 4 announces a SIB byte, so there is no base register to name.
  EXPECT_STREQ(AddressModes32[4].base, "");
  EXPECT_EQ(AddressModes32[5].segment, SEG_SS);
  EXPECT_EQ(AddressModes32[0].segment, SEG_DS);
  EXPECT_STREQ(FpuRegisterNames[8], "FPU");
  EXPECT_STREQ(ControlRegisterNames[3], "CR3");
  EXPECT_STREQ(DebugRegisterNames[7], "DR7");
  EXPECT_STREQ(MmxRegisterNames[8], "MMX");
}

// Decodes the same bytes through the index and through the linear scan; every field must agree.
void expect_same(const uint8_t* bytes, uint32_t n) {
  InstrRecord a, b;
  disasm_set_linear_scan(false);
  const uint32_t la = DecodeInstruction(bytes, n, 0x1000, &a, DECODE_TEXT);
  const int ra = disasm_last_row();
  disasm_set_linear_scan(true);
  const uint32_t lb = DecodeInstruction(bytes, n, 0x1000, &b, DECODE_TEXT);
  const int rb = disasm_last_row();
  // Index mode is restored before comparing, so the early return below cannot leave the linear
  // scan switched on for later decodes.
  disasm_set_linear_scan(false);
  if (la == lb && ra == rb && a.kind == b.kind && a.jump_target == b.jump_target &&
      a.immediate == b.immediate && std::strcmp(a.hex, b.hex) == 0 &&
      std::strcmp(a.text, b.text) == 0)
    return;
  std::string shown;
  // Bytes are listed in decimal: 0x66 shows as 102.
  for (uint32_t i = 0; i < n; ++i) shown += " " + std::to_string(bytes[i]);
  ADD_FAILURE() << "index and linear scan differ on bytes" << shown << ": row " << ra << " vs "
                << rb << ", '" << a.text << "' vs '" << b.text << "'";
}

TEST(X86Index, AgreesWithLinearScanOnEveryTwoByteOpening) {
  ASSERT_TRUE(disasm_init());
  const char* contexts[] = {"", "66", "F3", "F2", "66 F3", "67", "F0", "64"};
  // The fixed seed repeats the same filler bytes on each run, so a mismatch can be reproduced.
  std::mt19937 rng(12345);
  int failures_before = ::testing::Test::HasFailure();
  for (const char* ctx : contexts) {
    std::vector<uint8_t> buf = parse_bytes(ctx);
    const size_t head = buf.size();
    // Eight bytes follow the prefixes, so "66 F3" gives a 10-byte buffer: two prefixes, the two
    // swept bytes and six random ones.
    buf.resize(head + 8);
    for (int b0 = 0; b0 < 256; ++b0) {
      for (int b1 = 0; b1 < 256; ++b1) {
        buf[head] = static_cast<uint8_t>(b0);
        buf[head + 1] = static_cast<uint8_t>(b1);
        for (size_t i = head + 2; i < buf.size(); ++i) buf[i] = static_cast<uint8_t>(rng());
        expect_same(buf.data(), static_cast<uint32_t>(buf.size()));
        // Without this exit, one fault could be reported for many of the 8 * 65536 openings.
        if (::testing::Test::HasFailure() && !failures_before) return;  // one report is enough
      }
    }
  }
  disasm_done();
}

}  // namespace
