// The header check: each kind of file a user may hand the debugger, and the reason shown.
#include "app/progcheck.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// The reader given to prog_check_image, with a Bytes as its context. It copies all of the range or
// nothing. The size is compared with what is left after the offset, because offset + size can wrap
// in 32 bits: 0xFFFFFFFE + 4 gives 2.
bool read_bytes(void* context, uint32_t offset, void* out, uint32_t size) {
  const Bytes& b = *(const Bytes*)context;
  if (offset > b.size() || size > b.size() - offset) return false;
  memcpy(out, b.data() + offset, size);
  return true;
}

// Stores the value low byte first and grows the image if it ends too early: 0x80 at 0x3C becomes
// 80 00 00 00.
void put32(Bytes* b, size_t at, uint32_t v) {
  if (b->size() < at + 4) b->resize(at + 4);
  for (int i = 0; i < 4; i++) (*b)[at + i] = (uint8_t)(v >> (8 * i));
}

// An MZ header pointing at a PE header of `machine` at offset 0x80; the rest zero.
Bytes image(uint16_t machine) {
  Bytes b(0x200, 0);
  b[0] = 'M';
  b[1] = 'Z';
  put32(&b, 0x3C, 0x80);
  memcpy(&b[0x80], "PE\0\0", 4);
  // The machine field follows the four signature bytes, low byte first: 0x8664 is stored as 64 86.
  b[0x84] = (uint8_t)machine;
  b[0x85] = (uint8_t)(machine >> 8);
  return b;
}

// Takes the image by value, so the change stays in the returned copy.
Bytes with(Bytes b, size_t at, uint32_t v) {
  put32(&b, at, v);
  return b;
}

// Cutting at 0x85 keeps offsets 0 to 0x84, which leaves only the low byte of the machine field.
Bytes cut(Bytes b, size_t size) {
  b.resize(size);
  return b;
}

Bytes text(const char* s) { return Bytes(s, s + strlen(s)); }

// One row of the table below. The machine is 0 where the check ends before it has a whole machine
// field.
struct Case {
  const char* what;
  Bytes file;
  ProgCheck verdict;
  uint16_t machine;
  const char* reason;
};

TEST(ProgCheck, EachKindOfFileGetsItsVerdictAndReason) {
  const Bytes mz_only = {'M', 'Z'};
  Bytes no_signature = image(PROG_MACHINE_I386);
  no_signature[0x81] = 'X';
  const Case cases[] = {
      {"32-bit x86", image(PROG_MACHINE_I386), PROGCHECK_Ok, PROG_MACHINE_I386,
       "a 32-bit x86 program"},
      {"x86-64", image(0x8664), PROGCHECK_Machine, 0x8664,
       "not a 32-bit x86 program (machine 0x8664, x86-64)"},
      {"ARM64", image(0xAA64), PROGCHECK_Machine, 0xAA64,
       "not a 32-bit x86 program (machine 0xAA64, ARM64)"},
      {"a machine without a name", image(0x0166), PROGCHECK_Machine, 0x0166,
       "not a 32-bit x86 program (machine 0x0166)"},
      {"a text file", text("hello, I am text\n"), PROGCHECK_NoMZ, 0,
       "not a 32-bit x86 program (no MZ header: not a Windows program)"},
      {"an empty file", Bytes(), PROGCHECK_NoMZ, 0,
       "not a 32-bit x86 program (no MZ header: not a Windows program)"},
      {"MZ and nothing else", mz_only, PROGCHECK_NoPE, 0,
       "not a 32-bit x86 program (no PE header: a DOS program or a stub)"},
      {"PE offset past the end", with(image(PROG_MACHINE_I386), 0x3C, 0x10000), PROGCHECK_NoPE, 0,
       "not a 32-bit x86 program (no PE header: a DOS program or a stub)"},
      {"PE offset at the top of the address range",
       with(image(PROG_MACHINE_I386), 0x3C, 0xFFFFFFFE), PROGCHECK_NoPE, 0,
       "not a 32-bit x86 program (no PE header: a DOS program or a stub)"},
      {"signature not PE", no_signature, PROGCHECK_NoPE, 0,
       "not a 32-bit x86 program (no PE header: a DOS program or a stub)"},
      // The machine field is the last byte the check needs.
      {"file ends inside the machine field", cut(image(0x8664), 0x85), PROGCHECK_NoPE, 0,
       "not a 32-bit x86 program (no PE header: a DOS program or a stub)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Starts at a value that no row expects, so the rows with machine 0 also prove that a failed
    // check still sets it.
    uint16_t machine = 0xFFFF;
    ProgCheck v = prog_check_image(read_bytes, (void*)&c.file, &machine);
    EXPECT_EQ(v, c.verdict);
    EXPECT_EQ(machine, c.machine);
    char reason[PROG_REASON_SIZE];
    prog_reason(v, machine, reason, sizeof reason);
    EXPECT_STREQ(reason, c.reason);
  }
}

TEST(ProgCheck, ReasonsFitTheirBufferAndAreCutSafely) {
  char reason[PROG_REASON_SIZE];
  for (int v = 0; v < PROGCHECK_COUNT; v++) {
    prog_reason((ProgCheck)v, 0xAA64, reason, sizeof reason);
    // A cut text fills the buffer, with strlen + 1 equal to its size. Requiring less than that
    // tells a text that fits from one that was cut.
    EXPECT_LT(strlen(reason) + 1, sizeof reason) << v;  // never cut at the full size
  }
  prog_reason(PROGCHECK_Folder, 0, reason, sizeof reason);
  EXPECT_STREQ(reason, "a folder, not a program");
  char small[8];
  prog_reason(PROGCHECK_Machine, 0x8664, small, sizeof small);
  // Seven characters and the terminator fill the eight bytes.
  EXPECT_STREQ(small, "not a 3");
}

}  // namespace
