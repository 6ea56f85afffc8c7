// Round trip: decode -> assemble the text at its address -> decode again, over one encoding of
// every table row the decoder reaches (its memory and its register form), over random bytes, and
// over every instruction of the .text sections of Wine's 32-bit kernel32, ntdll, user32, gdi32
// and msvcrt.
//
// In table order the text must come back the same; the shortest-encoding request must also give
// the same text and never more bytes than the decoder read. One difference is the dialect's
// own: the shift rows by an immediate stand before the shift-by-one rows for SHL, SHR and SAL, so
// a listed "shl eax,1" (D1 E0) comes back in table order as "shl eax,0x1" (C1 E0 01), and the
// shortest request makes "shl eax,0x1" into "shl eax,1". The comparison takes ",1" and ",0x1"
// as one.
//
// Outside the assembler's reach, and counted apart: undecodable bytes and prefix
// pseudo-instructions, 16-bit address forms (after an address-size prefix), and the forms where
// the decoder shows a register for an operand the processor takes only from memory; for random
// bytes also the forms listed at no_dialect_form.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "x86/asmencode.h"
#include "x86/disasm.h"
#include "x86_code_util.h"

namespace {

const char* const DLL_DIR = "/usr/lib/i386-linux-gnu/wine/i386-windows/";
const char* const DLLS[] = {"kernel32.dll", "ntdll.dll", "user32.dll", "gdi32.dll", "msvcrt.dll"};

// A shift by the constant 1 reads the same in both of its forms.
std::string normalised(const char* text) {
  std::string s = text;
  const size_t n = s.size();
  const size_t m = s.compare(0, 5, "lock ") == 0 ? 5 : 0;
  static const char* const SHIFTS[] = {"rol ", "ror ", "rcl ", "rcr ", "shl ", "shr ", "sar "};
  for (const char* shift : SHIFTS)
    if (s.compare(m, 4, shift) == 0 && n >= 4 && s.compare(n - 4, 4, ",0x1") == 0)
      s.replace(n - 4, 4, ",1");
  return s;
}

std::string hex(const uint8_t* p, uint32_t n) {
  std::string s;
  char b[4];
  for (uint32_t i = 0; i < n; ++i) {
    std::snprintf(b, sizeof b, "%02X", p[i]);
    s += b;
  }
  return s;
}

struct Tally {
  long compared = 0;       // instructions within reach
  long outside = 0;        // outside it (see the file comment)
  long same_bytes = 0;     // table order gave back the very bytes
  long shorter = 0;        // the shortest request saved bytes
  long text_mismatch = 0;  // failures
  long longer = 0;
  long refused = 0;
  std::vector<std::string> samples;
};

void note(Tally* t, const std::string& what) {
  if (t->samples.size() < 30) t->samples.push_back(what);
}

inline bool is_prefix(uint8_t b) {
  return b == 0x26 || b == 0x2E || b == 0x36 || b == 0x3E || b == 0x64 || b == 0x65 || b == 0x66 ||
         b == 0x67 || b == 0xF0 || b == 0xF2 || b == 0xF3;
}

// Whether the decoded instruction lies outside what the assembler reads.
bool outside_reach(const uint8_t* p, uint32_t length, const InstrRecord& r) {
  if (std::string(r.text) == "???" || (r.kind & 0xFF) == CMD_PREFIX) return true;
  const int row = disasm_last_row();
  if (row < 0) return true;
  const CommandRow& c = CommandTable[row];
  uint32_t at = 0;
  bool address_size = false;
  for (; at < length && is_prefix(p[at]); ++at) address_size |= p[at] == 0x67;
  // 16-bit address forms; the rows whose name follows the address size (LOOP, JCXZ) have none.
  if (address_size && c.name[0] != '$') return true;
  // A register where only memory is meant: the ModRM after the opcode has mod 3.
  bool memory_kind = false;
  for (uint8_t k : {c.arg1, c.arg2, c.arg3}) memory_kind |= memory_only(k);
  at += c.len;
  if ((c.mask & 0xFF) == 0xFF && (c.code & 0xFF) == 0x66) at -= 1;  // its 66 was a prefix
  return memory_kind && at < length && (p[at] >> 6) == 3;
}

// One instruction: decoded at `address` from p (up to n bytes); returns its length.
// Forms that random bytes reach and no line of the dialect writes: after an operand-size prefix
// the relative, indirect and far jumps and calls (their 16-bit targets and offsets), the
// far-pointer loads (their operand size is always 32 bits) and PUSH of an immediate (whose text
// does not show its 16 bits); a relative jump after any prefix the text leaves out (a segment
// byte as a branch hint moves the target the text shows); the segment register numbers 6 and 7
// ("seg?"); and 87 C0, whose text "xchg eax,eax" is also NOP's (90, the earlier row).
bool no_dialect_form(const uint8_t* p, uint32_t length, const InstrRecord& r) {
  const CommandRow& c = CommandTable[disasm_last_row()];
  bool operand_size = false, prefixed = false;
  for (uint32_t at = 0; at < length && is_prefix(p[at]); ++at) {
    operand_size |= p[at] == 0x66;
    prefixed = true;
  }
  const bool relative = c.arg1 == JUMP8 || c.arg1 == JUMP_FULL;
  const bool sized_by_prefix = relative || c.arg1 == RM_JUMP || c.arg1 == M_FARJUMP ||
                               c.arg1 == FAR_IMM || c.arg2 == M_SEGPTR ||
                               (c.arg1 == IMM && c.arg2 == NO_OPERAND);
  return (operand_size && sized_by_prefix) || (prefixed && relative) ||
         std::strstr(r.text, "seg?") != nullptr || std::strcmp(r.text, "xchg eax,eax") == 0;
}

uint32_t round_trip(const uint8_t* p, uint32_t n, uint32_t address, Tally* t,
                    bool (*also_outside)(const uint8_t*, uint32_t, const InstrRecord&) = nullptr) {
  InstrRecord r;
  const uint32_t length = DecodeInstruction(p, n, address, &r, DECODE_TEXT);
  if (length == 0) return 1;
  if (outside_reach(p, length, r) || (also_outside && also_outside(p, length, r))) {
    ++t->outside;
    return length;
  }
  ++t->compared;
  const std::string original = r.text;
  AsmCode code;
  char error[ASM_ERROR_SIZE];
  const int32_t table_order = AssembleInstruction(r.text, address, 3, &code, error);
  if (table_order <= 0) {
    ++t->refused;
    note(t, hex(p, length) + " '" + original + "': " + error);
    return length;
  }
  InstrRecord back;
  DecodeInstruction(code.bytes, code.count, address, &back, DECODE_TEXT);
  if (normalised(back.text) != normalised(original.c_str())) {
    ++t->text_mismatch;
    note(t, hex(p, length) + " '" + original + "' -> " + hex(code.bytes, code.count) + " '" +
                back.text + "'");
  }
  if (code.count == length && std::memcmp(code.bytes, p, length) == 0) ++t->same_bytes;

  const int32_t shortest = AssembleShortest(r.text, address, &code, error);
  if (shortest <= 0) {
    ++t->refused;
    note(t, hex(p, length) + " '" + original + "' shortest: " + error);
    return length;
  }
  DecodeInstruction(code.bytes, code.count, address, &back, DECODE_TEXT);
  if (normalised(back.text) != normalised(original.c_str())) {
    ++t->text_mismatch;
    note(t, hex(p, length) + " '" + original + "' shortest -> " + hex(code.bytes, code.count) +
                " '" + back.text + "'");
  }
  if (code.count > length) {
    ++t->longer;
    note(t,
         hex(p, length) + " '" + original + "' shortest is longer: " + hex(code.bytes, code.count));
  } else if (code.count < length) {
    ++t->shorter;
  }
  return length;
}

std::string report(const char* what, const Tally& t) {
  std::string s = std::string(what) + ": " + std::to_string(t.compared) + " round trips (" +
                  std::to_string(t.same_bytes) + " same bytes in table order, " +
                  std::to_string(t.shorter) + " shorter by request), " + std::to_string(t.outside) +
                  " outside reach; " + std::to_string(t.text_mismatch) + " text mismatches, " +
                  std::to_string(t.longer) + " longer, " + std::to_string(t.refused) + " refused";
  for (const std::string& x : t.samples) s += "\n  " + x;
  return s;
}

void expect_clean(const char* what, const Tally& t) {
  std::printf("%s\n", report(what, t).c_str());
  EXPECT_EQ(t.text_mismatch, 0) << report(what, t);
  EXPECT_EQ(t.longer, 0) << report(what, t);
  EXPECT_EQ(t.refused, 0) << report(what, t);
}

class AsmRoundTrip : public ::testing::Test {
 protected:
  void SetUp() override {
    disasm_init();
    ASSERT_TRUE(asm_init());
  }
  void TearDown() override {
    asm_done();
    disasm_done();
  }
};

TEST_F(AsmRoundTrip, OneEncodingPerReachedRow) {
  Tally t;
  int reached = 0;
  for (int i = 0; i < COMMAND_ROWS; ++i) {
    const std::vector<uint8_t> e = reaching_encoding(i);
    InstrRecord r;
    DecodeInstruction(e.data(), static_cast<uint32_t>(e.size()), 0x401000, &r, DECODE_TEXT);
    if (disasm_last_row() != i) continue;
    ++reached;
    round_trip(e.data(), static_cast<uint32_t>(e.size()), 0x401000, &t);
  }
  EXPECT_EQ(reached, COMMAND_ROWS - 26);  // the decoder passes over 26 rows (see its tests)
  EXPECT_EQ(t.compared, reached);
  expect_clean("table rows", t);

  // The register forms of the ModRM rows too, where the decoder takes them for the same row.
  Tally registers;
  for (int i = 0; i < COMMAND_ROWS; ++i) {
    const std::vector<uint8_t> e = typical_encoding(CommandTable[i], true);
    InstrRecord r;
    DecodeInstruction(e.data(), static_cast<uint32_t>(e.size()), 0x401000, &r, DECODE_TEXT);
    if (disasm_last_row() == i)
      round_trip(e.data(), static_cast<uint32_t>(e.size()), 0x401000, &registers);
  }
  EXPECT_GT(registers.compared, reached / 2);
  expect_clean("table rows, register forms", registers);
}

// Random bytes reach forms that compilers seldom write: every prefix combination, every ModRM
// and SIB, immediates of every size.
TEST_F(AsmRoundTrip, RandomBytes) {
  std::mt19937 rng(20261221);
  Tally t;
  uint8_t bytes[16];
  for (int i = 0; i < 300000; ++i) {
    for (uint8_t& b : bytes) b = static_cast<uint8_t>(rng());
    round_trip(bytes, sizeof bytes, 0x401000, &t, no_dialect_form);
  }
  EXPECT_GT(t.compared, 250000);
  expect_clean("random bytes", t);
}

TEST_F(AsmRoundTrip, RealDllCode) {
  Tally all;
  for (const char* dll : DLLS) {
    CodeSection code;
    const std::string path = std::string(DLL_DIR) + dll;
    ASSERT_TRUE(read_text_section(path, &code))
        << "cannot read the .text section of " << path
        << " (the wine32 package installs these DLLs; the setup script must install it)";
    Tally t;
    for (size_t at = 0; at < code.bytes.size();) {
      const uint32_t n = static_cast<uint32_t>(std::min<size_t>(code.bytes.size() - at, 16));
      at += round_trip(&code.bytes[at], n, code.address + static_cast<uint32_t>(at), &t);
    }
    expect_clean(dll, t);
    EXPECT_GT(t.compared, 10000) << dll;
    all.compared += t.compared;
    all.outside += t.outside;
  }
  std::printf("all DLLs: %ld round trips, %ld outside reach\n", all.compared, all.outside);
}

}  // namespace
