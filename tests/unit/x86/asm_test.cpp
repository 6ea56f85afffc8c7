// Unit tests of the assembler: the statement reader's operands and errors, the encoder's bytes
// and messages, the operand kinds, the shortest-encoding request and the bounds on every text
// the reader copies.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "asm_test_util.h"
#include "x86/asmencode.h"
#include "x86/disasm.h"
#include "x86_test_util.h"

namespace {

// "bytes" or the error message of one assembly.
std::string assemble(const char* line, uint32_t address = 0x1000, uint32_t forms = 3) {
  // Both buffers start uninitialised on purpose: what they hold afterwards must come from the
  // call, so an error text left unset on success has no earlier value to hide behind.
  AsmCode code;
  char error[ASM_ERROR_SIZE];
  // The sign of the result carries the outcome: positive is the number of bytes, zero means the
  // line held nothing to assemble, and negative is an error whose magnitude is an offset into the
  // line.
  const int32_t r = AssembleInstruction(line, address, forms, &code, error);
  // The checks sit in the helper so that each table that goes through it also proves that a
  // success reports the same length twice and leaves the error text empty.
  if (r > 0) {
    EXPECT_EQ(static_cast<uint32_t>(r), code.count) << line;
    EXPECT_STREQ(error, "") << line;
    return asm_hex(code);
  }
  // The error text is appended instead of dropped, so a comparison with plain "(nothing)" also
  // fails if an empty line leaves a message behind.
  if (r == 0) return std::string("(nothing)") + error;
  // Only the message survives here. The offset in the negative result is lost, and
  // ResultsAndOffsets calls the assembler directly to check it.
  return error;
}

// Maps the three outcomes to text as assemble() does, so one table can hold expectations for both.
// There is no forms argument, because choosing among the encodings is left to AssembleShortest,
// and the count and the empty error text are not checked here.
std::string shortest(const char* line, uint32_t address = 0x1000) {
  AsmCode code;
  char error[ASM_ERROR_SIZE];
  const int32_t r = AssembleShortest(line, address, &code, error);
  return r > 0 ? asm_hex(code) : r == 0 ? "(nothing)" : error;
}

// Zero is the answer for an unknown name, which is why "mov eax,foo" reads as "Unknown
// identifier"; a name cannot be given the address 0 this way. The comparison is case-sensitive.
// The second name has "::" in it to show that a double colon belongs to an identifier, while the
// single colon in "0x001B:MyFunc" separates selector and offset.
uint32_t test_names(const char* name) {
  if (std::strcmp(name, "MyFunc") == 0) return 0x401000;
  if (std::strcmp(name, "sym::inner") == 0) return 0x402000;
  return 0;
}

// Sets up the assembler and the decoder anew around each test, as googletest builds a fresh
// fixture object per test. Both are needed because several tests decode the bytes they have just
// assembled. The state set here lives behind free functions and not in the object, so a test that
// changes a global switch has to put it back itself.
class Asm : public ::testing::Test {
 protected:
  void SetUp() override {
    // A fatal failure in SetUp makes googletest skip the test body, so the tables do not run
    // against an assembler that failed to start and bury the real cause under hundreds of
    // mismatches.
    ASSERT_TRUE(asm_init());
    disasm_init();
    // Gives the symbol rows fixed values: MyFunc reads as 0x401000, and "[sym::inner+4]" as the
    // address 0x402004.
    asm_set_name_resolver(test_names);
  }
  void TearDown() override {
    asm_done();
    disasm_done();
  }
};

// ---- the encoder's reference cases ------------------------------------------------------------

TEST_F(Asm, EncoderCases) {
  struct Case {
    const char* line;
    // The address matters for relative jumps, whose displacement counts from the end of the
    // instruction. "jmp 0x2000" at 0x1000 is five bytes long, so it stores 0x2000 - 0x1005 =
    // 0xFFB, written low byte first as FB 0F 00 00.
    uint32_t address;
    // With 3, short immediates and displacements are used where the value fits; with 0 the full
    // ones are kept. "add esp,8" is 83 C4 08 in the first case and 81 C4 08 00 00 00 in the
    // second.
    uint32_t forms;
    const char* expected;  // bytes, or the message
  };
  // A prefix shifts a jump's displacement: "loop" carries 67 and is three bytes, so jumping to
  // itself stores -3 (FD), while the two-byte "loopd" stores -2 (FE). In "lea eax,[eax*2+8]" the
  // scaled index becomes base plus index, 8D 44 00 08, because an index without a base would need
  // a four-byte displacement. EBP as a lone base cannot go without a displacement, hence the zero
  // byte in 8D 45 00.
  const Case cases[] = {
      {"mov eax,5", 0x1000, 3, "C7 C0 05 00 00 00"},
      {"mov al,300", 0x1000, 3, "Constant does not fit into operand"},
      {"mov al,-1", 0x1000, 3, "C6 C0 FF"},
      {"add esp,8", 0x1000, 3, "83 C4 08"},
      {"add esp,8", 0x1000, 0, "81 C4 08 00 00 00"},
      {"push 5", 0x1000, 3, "6A 05"},
      {"push 5", 0x1000, 0, "68 05 00 00 00"},
      {"push dword ptr [ebp+8]", 0x1000, 3, "FF 75 08"},
      {"mov [eax],5", 0x1000, 3, "Please specify operand size"},
      {"mov ax,ds", 0x1000, 3, "8C D8"},
      {"mov eax,ds", 0x1000, 3, "Command does not support given operands"},
      {"pusha", 0x1000, 3, "66 60"},
      {"pushad", 0x1000, 3, "60"},
      {"loop 0x1000", 0x1000, 3, "67 E2 FD"},
      {"loopd 0x1000", 0x1000, 3, "E2 FE"},
      {"jmp 0x1002", 0x1000, 3, "EB 00"},
      {"jmp 0x2000", 0x1000, 3, "E9 FB 0F 00 00"},
      {"jmp short 0x2000", 0x1000, 3, "Relative jump out of range, use JMP LONG form"},
      {"ret 8", 0x1000, 3, "Too many operands"},
      {"retn 8", 0x1000, 3, "C2 08 00"},
      {"lea eax,[ebp]", 0x1000, 3, "8D 45 00"},
      {"lea eax,[ebp]", 0x1000, 0, "8D 85 00 00 00 00"},
      {"mov eax,[esp]", 0x1000, 3, "8B 04 24"},
      {"lea eax,[eax*2+8]", 0x1000, 3, "8D 44 00 08"},
      {"lea eax,[esp*2]", 0x1000, 3, "Invalid indexing mode"},
      {"pop cs", 0x1000, 3, "Unable to POP CS"},
      {"push fs", 0x1000, 3, "0F A0"},
      {"rep movsb", 0x1000, 3, "F3 A4"},
      {"movsw", 0x1000, 3, "66 A5"},
      {"scasw", 0x1000, 3, "66 AF"},
      {"enter 8,0", 0x1000, 3, "C8 08 00 00"},
      {"lock add [eax],ecx", 0x1000, 3, "F0 01 08"},
      {"mov eax,fs:[0]", 0x1000, 3, "64 8B 05 00 00 00 00"},
      {"mov eax,ds:[ebp+8]", 0x1000, 3, "3E 8B 45 08"},
      {"call 0x1000", 0, 3, "E8 00 00 00 00"},
  };
  // The expectation is not fatal, so one wrong row does not hide the rows after it.
  for (const Case& c : cases)
    EXPECT_EQ(assemble(c.line, c.address, c.forms), c.expected)
        << c.line << " at " << std::hex << c.address << " forms " << c.forms;
}

// ---- the reader ---------------------------------------------------------------------------------

// The second operand of "mov eax,<text>" (or the first of a one-operand line), or the message.
struct Parsed {
  // When false, only the error text means anything; the operand keeps its zeroed initial value.
  bool ok;
  AsmOperand op;
  std::string error;
};

// Stops after the statement reader, so no command row is searched and no bytes are produced. A
// failure therefore points at the reading of the text and not at the encoder. It also lets a line
// be tested whose operands no command would take.
Parsed parse_operand(const char* line, int which) {
  AsmStatement st;
  Parsed p{asm_read_statement(line, &st), {}, ""};
  // The message is fetched straight after the failed read and copied into a std::string, so later
  // reads cannot change what the test compares. On success the index must name an operand the line
  // has, since it is not checked against the operand count.
  if (!p.ok)
    p.error = asm_error();
  else
    p.op = st.operands[which];
  return p;
}

TEST_F(Asm, ReaderCases) {
  struct Case {
    const char* line;
    // Zero-based position of the operand to look at. It is unused in rows that expect an error,
    // because parse_operand takes no operand from a line that fails.
    int which;
    uint8_t type;
    uint32_t size;
    // Register numbers in encoding order (EAX 0, ECX 1, EBP 5, ESI 6, EDI 7), with -1 for none.
    // The index also carries the number of an FPU or segment register: "fld st(3)" gives 3 and
    // "push es" gives SEG_ES. The XLAT form leaves both at -1, although EBX is written in the
    // text.
    int32_t base, index;
    // The offset holds an immediate's value as well as a memory displacement, modulo 2^32: "-4" is
    // 0xFFFFFFFC and "-0x10" is 0xFFFFFFF0.
    uint32_t scale, offset;
    // Either the number of a written segment register, the selector of a far address such as 0x1B,
    // or -1 when neither was written.
    int32_t segment;
    // A set of flags, not a single choice. "short near" sets both bits, and "long" sets ASM_NEAR
    // along with ASM_LONG.
    uint8_t modifiers;
    const char* error;  // null when the line reads
  };
  // Digits are hexadecimal unless a trailing dot makes them decimal: "10" is 16, "10." is 10, and
  // "1E5" is 0x1E5, not a float. A scale of 3 is split into base plus index*2, so "[eax*3]" has
  // EAX in both places. "local.N" is EBP-4*N and "arg.N" is EBP+4*(N+1), so local.2 is at -8 and
  // arg.0 at +4. A backslash in a character constant yields the character after it, so '\n' is the
  // letter n and not a newline.
  const Case cases[] = {
      {"mov eax,fs:[0]", 1, OPND_MEM, 0, -1, -1, 1, 0, SEG_FS, 0, nullptr},
      {"mov eax,dword ptr fs:[eax+ecx*4+0x10]", 1, OPND_MEM, 4, 0, 1, 4, 0x10, SEG_FS, 0, nullptr},
      {"mov eax,fs:dword ptr [eax+ecx*4+0x10]", 1, OPND_MEM, 4, 0, 1, 4, 0x10, SEG_FS, 0, nullptr},
      {"mov eax,[dword ptr fs:eax+ecx*4+0x10]", 1, OPND_MEM, 4, 0, 1, 4, 0x10, SEG_FS, 0, nullptr},
      {"jmp far 1B:10001000", 0, OPND_FAR, 0, -1, -1, 1, 0x10001000, 0x1B, ASM_FAR, nullptr},
      {"jmp far 0x001B:CCCCCCCC", 0, OPND_FAR, 0, -1, -1, 1, 0xCCCCCCCC, 0x1B, ASM_FAR, nullptr},
      {"jmp far 0x001B:MyFunc", 0, OPND_FAR, 0, -1, -1, 1, 0x401000, 0x1B, ASM_FAR, nullptr},
      {"jmp far 0x001B:eax", 0, 0, 0, 0, 0, 0, 0, 0, 0, "Integer address expected"},
      {"lea eax,[eax*3]", 1, OPND_MEM, 0, 0, 0, 2, 0, -1, 0, nullptr},
      {"lea eax,[eax*2+ecx*2]", 1, 0, 0, 0, 0, 0, 0, 0, 0, "Only one register may be scaled"},
      {"lea eax,[eax+ebx+ecx]", 1, 0, 0, 0, 0, 0, 0, 0, 0, "Too many registers"},
      {"lea eax,[eax*6]", 1, 0, 0, 0, 0, 0, 0, 0, 0, "Invalid scale"},
      {"lea eax,[esi][edi]", 1, OPND_MEM, 0, 6, 7, 1, 0, -1, 0, nullptr},
      {"lea eax,[esi+edi]", 1, OPND_MEM, 0, 6, 7, 1, 0, -1, 0, nullptr},
      {"lea eax,[2*ecx+eax-4]", 1, OPND_MEM, 0, 0, 1, 2, 0xFFFFFFFC, -1, 0, nullptr},
      {"lea eax,[-eax]", 1, 0, 0, 0, 0, 0, 0, 0, 0, "Unable to subtract register"},
      {"lea eax,[ax]", 1, 0, 0, 0, 0, 0, 0, 0, 0, "Sorry, 16-bit addressing is not supported"},
      {"mov eax,[local.2]", 1, OPND_MEM, 0, 5, -1, 1, 0xFFFFFFF8, -1, 0, nullptr},
      {"mov eax,[arg.0]", 1, OPND_MEM, 0, 5, -1, 1, 4, -1, 0, nullptr},
      {"mov eax,[arg . 1]", 1, OPND_MEM, 0, 5, -1, 1, 8, -1, 0, nullptr},
      {"mov eax,[local.]", 1, 0, 0, 0, 0, 0, 0, 0, 0, "Integer number expected"},
      {"mov eax,10", 1, OPND_IMM, 0, -1, -1, 1, 0x10, -1, 0, nullptr},
      {"mov eax,10.", 1, OPND_IMM, 0, -1, -1, 1, 10, -1, 0, nullptr},
      {"mov eax,1E5", 1, OPND_IMM, 0, -1, -1, 1, 0x1E5, -1, 0, nullptr},
      {"mov eax,0FFh", 1, OPND_IMM, 0, -1, -1, 1, 0xFF, -1, 0, nullptr},
      {"mov eax,0x10h", 1, 0, 0, 0, 0, 0, 0, 0, 0, "Please don't mix 0xXXXX and XXXXh forms"},
      {"mov eax,0x", 1, 0, 0, 0, 0, 0, 0, 0, 0, "Hexadecimal digits after 0x... expected"},
      {"mov eax,1A.", 1, 0, 0, 0, 0, 0, 0, 0, 0, "Not a decimal number"},
      {"mov eax,1.5", 1, 0, 0, 0, 0, 0, 0, 0, 0,
       "Floating-point numbers are not allowed in command"},
      {"mov eax,1.5E", 1, 0, 0, 0, 0, 0, 0, 0, 0, "Invalid exponent"},
      {"mov eax,'A'", 1, OPND_IMM, 0, -1, -1, 1, 0x41, -1, 0, nullptr},
      {"mov eax,'\\n'", 1, OPND_IMM, 0, -1, -1, 1, 'n', -1, 0, nullptr},
      {"mov eax,''", 1, 0, 0, 0, 0, 0, 0, 0, 0, "Empty character constant"},
      {"mov eax,'A", 1, 0, 0, 0, 0, 0, 0, 0, 0, "Unterminated character constant"},
      {"mov eax,'\\", 1, 0, 0, 0, 0, 0, 0, 0, 0, "Unterminated character constant"},
      {"mov eax,-0x10", 1, OPND_IMM, 0, -1, -1, 1, 0xFFFFFFF0, -1, 0, nullptr},
      {"mov eax,-ecx", 1, 0, 0, 0, 0, 0, 0, 0, 0, "Integer number expected"},
      {"mov eax,foo", 1, 0, 0, 0, 0, 0, 0, 0, 0, "Unknown identifier"},
      {"mov eax,MyFunc", 1, OPND_IMM, 0, -1, -1, 1, 0x401000, -1, 0, nullptr},
      {"mov eax,[sym::inner+4]", 1, OPND_MEM, 0, -1, -1, 1, 0x402004, -1, 0, nullptr},
      {"mov eax,const", 1, OPND_IMM, 0, -1, -1, 1, 0, -1, 0, nullptr},
      {"fld st(3)", 0, OPND_FPU, 0, -1, 3, 1, 0, -1, 0, nullptr},
      {"fld st", 0, OPND_FPU, 0, -1, 0, 1, 0, -1, 0, nullptr},
      {"fld st(8)", 0, 0, 0, 0, 0, 0, 0, 0, 0, "FPU registers have indexes 0 to 7"},
      {"fld st(1", 0, 0, 0, 0, 0, 0, 0, 0, 0, "Closing parenthesis expected"},
      {"push es", 0, OPND_SEG, 0, -1, SEG_ES, 1, 0, -1, 0, nullptr},
      {"mov al,[ebx+al]", 1, OPND_XLAT, 0, -1, -1, 1, 0, -1, 0, nullptr},
      {"mov al,[ebx+al+1]", 1, 0, 0, 0, 0, 0, 0, 0, 0, "Invalid address"},
      {"mov eax,[al+al]", 1, 0, 0, 0, 0, 0, 0, 0, 0, "Too many registers"},
      {"jmp short near 5", 0, OPND_IMM, 0, -1, -1, 1, 5, -1, ASM_SHORT | ASM_NEAR, nullptr},
      {"jmp long 5", 0, OPND_IMM, 0, -1, -1, 1, 5, -1, ASM_LONG | ASM_NEAR, nullptr},
      {"jmp short long 5", 0, 0, 0, 0, 0, 0, 0, 0, 0,
       "Invalid combination of jump address modifiers"},
      {"jmp near eax", 0, 0, 0, 0, 0, 0, 0, 0, 0, "Jump address modifier is not allowed"},
      {"mov eax,dword ptr 5", 1, 0, 0, 0, 0, 0, 0, 0, 0, "Address expression requires brackets"},
      {"mov eax,[[eax]", 1, 0, 0, 0, 0, 0, 0, 0, 0, "Only one opening bracket allowed"},
      {"mov eax,dword ptr word ptr [eax]", 1, 0, 0, 0, 0, 0, 0, 0, 0, "Duplicated size modifier"},
      {"mov eax,fs:gs:[eax]", 1, 0, 0, 0, 0, 0, 0, 0, 0, "Duplicated segment register"},
      {"mov eax,[fs eax]", 1, 0, 0, 0, 0, 0, 0, 0, 0, "Semicolon expected"},
      {"mov eax,[eax*const]", 1, 0, 0, 0, 0, 0, 0, 0, 0, "Undefined scale is not allowed"},
      {"mov eax,[eax ecx]", 1, 0, 0, 0, 0, 0, 0, 0, 0, "Syntax error"},
      {"mov eax,[eax", 1, 0, 0, 0, 0, 0, 0, 0, 0, "Syntax error"},
      {"mov eax,[eax]]", 1, 0, 0, 0, 0, 0, 0, 0, 0, "Extra input after operand"},
      {"mov eax,ecx,edx,ebx", 1, 0, 0, 0, 0, 0, 0, 0, 0, "Extra input after operand"},
      {"mov eax,eip", 1, 0, 0, 0, 0, 0, 0, 0, 0, "Unrecognized operand"},
      {"mov eax,a<&b", 1, 0, 0, 0, 0, 0, 0, 0, 0, "Unknown identifier"},
      {"mov eax,<&", 1, 0, 0, 0, 0, 0, 0, 0, 0, "Syntax error"},
      {"lock rep", 0, 0, 0, 0, 0, 0, 0, 0, 0, "Command mnemonic expected"},
      {"rep repne movsb", 0, 0, 0, 0, 0, 0, 0, 0, 0, "Duplicated REP prefix"},
      {"lock lock add [eax],ecx", 0, 0, 0, 0, 0, 0, 0, 0, 0, "Duplicated LOCK prefix"},
      {"eax", 0, 0, 0, 0, 0, 0, 0, 0, 0, "Command mnemonic expected"},
      {"0x", 0, 0, 0, 0, 0, 0, 0, 0, 0, "Command mnemonic expected"},
      {"abcdefghijklmnopq", 0, 0, 0, 0, 0, 0, 0, 0, 0, "Command mnemonic expected"},
  };
  for (const Case& c : cases) {
    const Parsed p = parse_operand(c.line, c.which);
    // The error pointer decides which half of the row counts. In failing rows the operand columns
    // are mere filler, and the continue below keeps them from being compared.
    if (c.error) {
      EXPECT_FALSE(p.ok) << c.line;
      EXPECT_EQ(p.error, c.error) << c.line;
      continue;
    }
    // Fatal, because the comparisons below would otherwise look at an operand that was never read
    // and add a string of meaningless failures.
    ASSERT_TRUE(p.ok) << c.line << ": " << p.error;
    EXPECT_EQ(p.op.type, c.type) << c.line;
    EXPECT_EQ(p.op.size, c.size) << c.line;
    EXPECT_EQ(p.op.base, c.base) << c.line;
    EXPECT_EQ(p.op.index, c.index) << c.line;
    // The scale has a meaning for memory operands alone; the 1 in the other rows is filler and is
    // not checked.
    if (c.type == OPND_MEM) EXPECT_EQ(p.op.scale, c.scale) << c.line;
    EXPECT_EQ(p.op.offset, c.offset) << c.line;
    EXPECT_EQ(p.op.segment, c.segment) << c.line;
    EXPECT_EQ(p.op.jump_modifiers, c.modifiers) << c.line;
  }
}

// Checks how a whole statement is normalised before the command table is searched by name.
TEST_F(Asm, StatementForm) {
  AsmStatement st;
  ASSERT_TRUE(asm_read_statement("  repz   cmpsb ; compare", &st));
  EXPECT_FALSE(st.empty);
  // The name comes out in upper case, with REPZ folded into REPE and the run of blanks reduced to
  // one. The repeat prefix becomes part of the name, so the repeated string commands are looked up
  // as names of their own; this is why "rep nop" in Names is an unrecognised command.
  EXPECT_STREQ(st.name, "REPE CMPSB");
  EXPECT_EQ(st.count, 0);
  ASSERT_TRUE(asm_read_statement("LoCk Add [EAX],ecx", &st));
  // LOCK is kept as a flag and stays out of the name, unlike the REP family, so the command is
  // still looked up as plain ADD.
  EXPECT_TRUE(st.lock);
  EXPECT_STREQ(st.name, "ADD");
  EXPECT_EQ(st.count, 2);
  // A blank or comment line is a successful read marked by the flag, not an error. The statement
  // object still holds the ADD from above, so the reader has to set the flag itself on each call.
  for (const char* empty : {"", "   \t", "; only a comment"}) {
    ASSERT_TRUE(asm_read_statement(empty, &st)) << empty;
    EXPECT_TRUE(st.empty);
  }
}

// Results: bytes, 0 for nothing, minus the offset of the error.
TEST_F(Asm, ResultsAndOffsets) {
  struct Case {
    const char* line;
    // The offset is where reading stood when the error was found, generally just past the
    // offending text. "mov eax,foo" gives 8 + 3 = 11, and "lea eax,[eax*6]" gives 14, just behind
    // the 6.
    int32_t result;
    const char* error;
  };
  // Errors of the row search are found only after all operands have been read, so they point to
  // the end of the statement: 10 for "mov eax,ds", and 11 once a blank stands before the comment.
  // An unknown command is reported at the end of its mnemonic, with leading blanks counted: 2 + 4
  // = 6 for "  frob   eax".
  const Case cases[] = {
      {"; only a comment", 0, ""},
      {"", 0, ""},
      {"nop", 1, ""},
      {"mov eax,foo", -11, "Unknown identifier"},
      {"frob eax", -4, "Unrecognized command"},
      {"  frob   eax", -6, "Unrecognized command"},
      {"mov eax,ds", -10, "Command does not support given operands"},
      {"mov eax,ds ; comment", -11, "Command does not support given operands"},
      {"lea eax,[eax*6]", -14, "Invalid scale"},
      {"mov al,300", -10, "Constant does not fit into operand"},
  };
  for (const Case& c : cases) {
    AsmCode code;
    // Filled with a visible text so that a call which leaves the buffer alone is caught, above all
    // in the rows that expect an empty message.
    char error[ASM_ERROR_SIZE] = "stale";
    EXPECT_EQ(AssembleInstruction(c.line, 0x1000, 3, &code, error), c.result) << c.line;
    EXPECT_STREQ(error, c.error) << c.line;
  }
  AsmCode code;
  char error[ASM_ERROR_SIZE] = "stale";
  // A null line also returns 0, but unlike an empty line it leaves a message. A caller that looks
  // at the result alone cannot tell the two apart.
  EXPECT_EQ(AssembleInstruction(nullptr, 0x1000, 3, &code, error), 0);
  EXPECT_STREQ(error, "Command mnemonic expected");
}

// The errors of the row search, in their order of precedence.
TEST_F(Asm, SearchErrors) {
  struct Case {
    const char* line;
    // Some rows hold bytes here instead of a message. They are near neighbours of a failing line
    // and show that the refusal does not reach too far.
    const char* error;
  };
  // A string command's destination is fixed to ES, so "stos" accepts an ES prefix or none, emits
  // no prefix byte for it, and refuses DS. "jmp long 0x1002" at 0x1000 keeps the five-byte form
  // although the target is near: 0x1002 - 0x1005 = -3, stored as FD FF FF FF. A far address is
  // written offset first and selector last, so 0x1B:0x10001000 ends in 1B 00.
  const Case cases[] = {
      {"frob", "Unrecognized command"},
      {"mov eax", "Too few operands"},
      {"nop eax", "0F 18 E0"},  // the hint NOP, not the one-byte NOP
      {"cpuid eax", "Too many operands"},
      {"mov eax,ecx,edx", "Too many operands"},
      {"jecxz short near eax", "Jump address modifier is not allowed"},
      {"bswap short 5", "Invalid jump size modifier"},
      {"enter 8,short 0", "Invalid jump size modifier"},
      {"leave", "C9"},
      {"bswap", "Too few operands"},
      {"lea eax,ecx", "Command does not support given operands"},
      {"bswap al", "Bad operand size"},
      {"movzx eax,word ptr [eax]", "0F B7 00"},
      {"bound ax,qword ptr [eax]", "Different size of operands"},
      {"cmpxchg8b dword ptr [eax]", "Bad operand size"},
      {"enter 0x10000,0", "Constant out of expected range"},
      {"retf 0x10000", "Command does not support given operands"},
      {"aam 0x100", "Command does not support given operands"},
      {"int 0x100", "Constant out of expected range"},
      {"stos byte ptr ds:[edi]", "Invalid segment register"},
      {"stos byte ptr es:[edi]", "AA"},
      {"stos byte ptr [edi]", "AA"},
      {"not qword ptr [eax]", "Bad operand size"},
      {"jmp far eax", "Jump address modifier is not allowed"},
      {"jmp far dword ptr [eax]", "Command does not support given operands"},
      {"jmp far fword ptr [eax]", "FF 28"},
      {"jmp near fword ptr [eax]", "Command does not support given operands"},
      {"jmp near 0x2000", "E9 FB 0F 00 00"},
      {"jmp long 0x1002", "E9 FD FF FF FF"},
      {"jmp far 0x1B:0x10001000", "EA 00 10 00 10 1B 00"},
      {"jmp short 0x1B:0x10001000", "Command does not support given operands"},
      {"call far 0x1B:0x10001000", "9A 00 10 00 10 1B 00"},
  };
  for (const Case& c : cases) EXPECT_EQ(assemble(c.line), c.error) << c.line;
}

// ---- operand kinds ------------------------------------------------------------------------------

// For each operand kind, a line that takes it and the bytes, then lines it refuses. Rows with
// new kinds add their lines here.
TEST_F(Asm, OperandKinds) {
  struct Case {
    // Only a label for the failure message. It is not compared with the kind the assembler
    // matched, so a row with the wrong label still passes.
    uint8_t kind;
    const char* line;
    const char* expected;
  };
  // "sub eax,-0x80" fits the sign-extended byte form (83 E8 80), but 0x80 needs four bytes, since
  // the byte 80 would extend to 0xFFFFFF80. "je 0x2000" takes six bytes, so it stores 0x2000 -
  // 0x1006 = 0xFFA. "xor ecx,edx" must give 33 CA and not the equivalent 31 D1, which fixes the
  // table row that wins. The 3DNow! commands carry their code after the operand bytes, as in 0F 0F
  // 08 9E. In "crc32 eax,cx" the operand-size byte 66 must come before the F2 that belongs to the
  // opcode.
  const Case cases[] = {
      {R_MODRM, "xor ecx,edx", "33 CA"},
      {R_MODRM, "xor cl,dl", "32 CA"},
      {R_MODRM, "xor cx,dx", "66 33 CA"},
      {R_MODRM, "imul al,cl,5", "Command does not support given operands"},
      {R_LOW3, "bswap esi", "0F CE"},
      {R_LOW3, "inc esi", "46"},
      {R32_MODRM, "pmovmskb ecx,mm2", "0F D7 CA"},
      // Two rows take the name (MMX and XMM): the message for several named rows.
      {R32_MODRM, "pmovmskb cx,mm2", "Command does not support given operands"},
      {ACC, "in al,5", "E4 05"},
      {ACC, "in ecx,5", "Command does not support given operands"},
      {AX16, "fstsw ax", "DF E0"},
      {DX_PORT, "out dx,al", "EE"},
      {DX_PORT, "out dx,ax", "66 EF"},
      {DX_PORT, "out cx,al", "Command does not support given operands"},
      {CL_COUNT, "shl eax,cl", "D3 E0"},
      {CL_COUNT, "shl eax,ch", "Command does not support given operands"},
      {ST_TOP, "fadd st(0),st(3)", "D8 C3"},
      {ST_LOW3, "fadd st(3),st", "DC C3"},
      {ST_LOW3, "fxch st(7)", "D9 CF"},
      {MM_MODRM, "paddb mm1,mm2", "0F FC CA"},
      {K3_MODRM, "pfadd mm1,[eax]", "0F 0F 08 9E"},
      {RM, "not dword ptr [eax]", "F7 10"},
      {RM, "not byte ptr [eax]", "F6 10"},
      {RM, "not [eax]", "Please specify operand size"},
      {RM8, "seto byte ptr [eax]", "0F 90 00"},
      {RM8, "seto eax", "Bad operand size"},
      {RM16, "lldt ax", "0F 00 D0"},
      {RM32, "movd mm1,[eax]", "0F 6E 08"},
      {R32_RM, "mov cr0,eax", "0F 22 C0"},
      {R32_RM, "mov cr0,[eax]", "Command does not support given operands"},
      {MM_RM, "movq mm1,qword ptr [eax]", "0F 6F 08"},
      {MM_RM, "movq mm1,dword ptr [eax]", "Command does not support given operands"},
      {MM_REG, "maskmovq mm1,mm2", "0F F7 CA"},
      {MM_REG, "maskmovq mm1,[eax]", "Command does not support given operands"},
      {XMM_MODRM, "movd xmm1,eax", "66 0F 6E C8"},
      {XMM_MODRM, "movd xmm1,mm0", "Command does not support given operands"},
      {XMM_RM, "addps xmm0,xmmword ptr [eax]", "0F 58 00"},
      {XMM_RM, "addps xmm0,xmm7", "0F 58 C7"},
      {XMM_RM, "addps xmm0,qword ptr [eax]", "Bad operand size"},
      {XMM_RM64, "movsd xmm0,qword ptr [ebp+8]", "F2 0F 10 45 08"},
      {XMM_RM64, "movsd xmm0,dword ptr [ebp+8]", "Command does not support given operands"},
      {XMM_RM32, "addss xmm2,[eax]", "F3 0F 58 10"},
      {XMM_RM16, "pmovsxbq xmm1,word ptr [eax]", "66 0F 38 22 08"},
      {XMM_REG, "pmovmskb eax,xmm3", "66 0F D7 C3"},
      {XMM_REG, "psrldq xmm1,4", "66 0F 73 D9 04"},
      {M_XMM, "movntdq [edi],xmm0", "66 0F E7 07"},
      {M_XMM, "movntdq xmm1,xmm0", "Command does not support given operands"},
      {M_BYTE, "clflush [eax]", "0F AE 38"},
      {M_DWORD, "ldmxcsr dword ptr [esp]", "0F AE 14 24"},
      {M_DWORD, "ldmxcsr eax", "Command does not support given operands"},
      {M_DATA, "movbe ax,[ecx]", "66 0F 38 F0 01"},
      {M_DATA, "movbe eax,ecx", "Command does not support given operands"},
      {R32_M8, "pextrb eax,xmm1,3", "66 0F 3A 14 C8 03"},
      {R32_M8, "pextrb byte ptr [eax],xmm1,3", "66 0F 3A 14 08 03"},
      {R32_M8, "pextrb al,xmm1,3", "Bad operand size"},
      {R32_M16, "pinsrw xmm0,word ptr [eax],1", "66 0F C4 00 01"},
      {XMM0_IMPLIED, "blendvps xmm1,xmm2", "66 0F 38 14 CA"},
      {R_MODRM, "popcnt eax,ecx", "F3 0F B8 C1"},  // a mandatory F3 in the code
      {RM, "crc32 eax,cx", "66 F2 0F 38 F1 C1"},   // and 66 as the operand size before it
      {K3_RM, "pfmul mm0,mm1", "0F 0F C1 B4"},
      {RM_JUMP, "call eax", "FF D0"},
      {RM_JUMP, "call dword ptr [eax+4]", "FF 50 04"},
      {RM_JUMP, "call word ptr [eax]", "Command does not support given operands"},
      {M_ADDR, "lea ecx,[eax+ebx*8-0x10]", "8D 4C D8 F0"},
      {M_SEGPTR, "lds eax,fword ptr [ebx]", "C5 03"},
      {M_SEGPTR, "lds ax,[ebx]", "Different size of operands"},
      {M_FARJUMP, "jmp fword ptr [eax]", "FF 28"},
      {M_DESC, "sgdt [eax]", "0F 01 00"},
      {M_BOUND, "bound eax,qword ptr [ebx]", "62 03"},
      {M_INT16, "fiadd word ptr [eax]", "DE 00"},
      {M_WORD, "fldcw [eax]", "D9 28"},
      {M_INT32, "fiadd dword ptr [eax]", "DA 00"},
      {M_QWORD, "fild qword ptr [eax]", "DF 28"},
      {M_BCD, "fbld tbyte ptr [eax]", "DF 20"},
      {M_FLOAT32, "fld dword ptr [eax]", "D9 00"},
      {M_FLOAT64, "fld qword ptr [eax]", "DD 00"},
      {M_FLOAT80, "fld tbyte ptr [eax]", "DB 28"},
      {M_FPUENV, "fldenv [eax]", "D9 20"},
      {M_FPUENV, "fldenv dword ptr [eax]", "Bad operand size"},
      {M_FPUSTATE, "fsave [eax]", "DD 30"},
      {M_FXSTATE, "fxsave [eax]", "0F AE 00"},
      {STR_SRC, "lods dword ptr [esi]", "AD"},
      {STR_SRC, "lods byte ptr fs:[esi]", "64 AC"},
      {STR_SRC, "lods byte ptr [esi+1]", "Command does not support given operands"},
      {STR_DST, "movs word ptr es:[edi],word ptr [esi]", "66 A5"},
      {STR_DST, "rep stos dword ptr es:[edi]", "F3 AB"},
      {XLAT_TABLE, "xlat byte ptr [ebx+al]", "D7"},
      {XLAT_TABLE, "xlat byte ptr fs:[ebx+al]", "64 D7"},
      {IMM, "sub eax,0x12345678", "81 E8 78 56 34 12"},
      {IMM, "sub eax,-0x80", "83 E8 80"},
      {IMM, "sub eax,0x80", "81 E8 80 00 00 00"},
      {IMM, "sub al,0xFF", "80 E8 FF"},
      {IMM, "sub ax,0x10000", "Constant does not fit into operand"},
      {IMM_BITS, "test eax,0xFFFFFFF0", "F7 C0 F0 FF FF FF"},
      {VXD_SERVICE, "vxdcall 0x12345678", "CD 20 78 56 34 12"},
      {IMM_SBYTE, "imul eax,ecx,-0x80", "6B C1 80"},
      {IMM_SBYTE, "imul eax,ecx,0x80", "69 C1 80 00 00 00"},
      {CONST_ONE, "rol eax,1", "D1 C0"},
      {CONST_ONE, "rol eax,const", "D1 C0"},
      {CONST_ONE, "rol eax,2", "C1 C0 02"},
      {IMM_SHIFT, "shr eax,0xFF", "C1 E8 FF"},
      {IMM_SHIFT, "shr eax,0x100", "Command does not support given operands"},
      {IMM_BYTE, "int -0x80", "CD 80"},
      {IMM_WORD, "retn 0xFFFF", "C2 FF FF"},
      {IMM_WORD, "retn -1", "Command does not support given operands"},
      {M_OFFSET, "mov eax,[0x1000]", "8B 05 00 10 00 00"},
      {JUMP8, "jcxz 0x1000", "67 E3 FD"},
      {JUMP8, "jecxz short 0x1000", "E3 FE"},
      {JUMP8, "jecxz long 0x1000", "Invalid jump size modifier"},
      {JUMP_FULL, "je 0x2000", "0F 84 FA 0F 00 00"},
      {JUMP_FULL, "je 0x1000", "74 FE"},
      {FAR_IMM, "call 0x23:0x401000", "9A 00 10 40 00 23 00"},
      {FAR_IMM, "call 0x23:const", "9A 00 00 00 00 23 00"},
      {SEG_MODRM, "mov es,ax", "8E C0"},
      {SEG_MODRM, "mov gs,[eax]", "8E 28"},
      {SEG_OPCODE, "push ss", "16"},
      {CR_MODRM, "mov eax,cr3", "0F 20 D8"},
      {DR_MODRM, "mov dr7,ecx", "0F 23 F9"},
      {DR_MODRM, "mov dr7,cx", "Command does not support given operands"},
  };
  // The kind is cast to int because a uint8_t would be streamed as a character and not as a
  // number.
  for (const Case& c : cases)
    EXPECT_EQ(assemble(c.line), c.expected)
        << c.line << " (kind 0x" << std::hex << int(c.kind) << ")";
}

// The size words and aliases of the marked names, the REP-family rows and the generic
// condition rows.
TEST_F(Asm, Names) {
  struct Case {
    const char* line;
    const char* expected;
  };
  // The bare names PUSHF, IRET and LOOPE stand for the 16-bit forms and get a 66 or 67 prefix; the
  // names with a D give the 32-bit forms without one. In generic condition names the condition
  // field is 0, so "jcc" assembles to 70 and "setcc" to 0F 90, the same bytes as for overflow.
  // VXDCALL is CD 20 followed by the service number as four bytes.
  const Case cases[] = {
      {"cbw", "66 98"},
      {"cwde", "98"},
      {"cwd", "66 99"},
      {"cdq", "99"},
      {"pushf", "66 9C"},
      {"pushfw", "66 9C"},
      {"pushfd", "9C"},
      {"iretd", "CF"},
      {"iret", "66 CF"},
      {"loope 0x1000", "67 E1 FD"},
      {"loopde 0x1000", "E1 FE"},
      {"loopwne 0x1000", "67 E0 FD"},
      {"jz 0x1000", "74 FE"},
      {"jnbe 0x1000", "77 FE"},
      {"setc al", "0F 92 C0"},
      {"cmovnp eax,ecx", "0F 4B C1"},
      {"jcc 0x1000", "70 FE"},
      {"setcc al", "0F 90 C0"},
      {"cmovcc eax,ecx", "0F 40 C1"},
      {"JCC 0x2000", "0F 80 FA 0F 00 00"},
      {"VXDCALL 5", "CD 20 05 00 00 00"},
      {"repne scasb", "F2 AE"},
      {"repnz scasd", "F2 AF"},
      {"rep movsw", "66 F3 A5"},
      {"rep stosd", "F3 AB"},
      {"rep nop", "Unrecognized command"},
      {"sfence", "0F AE F8"},
      {"fwait", "9B"},
      {"xlatb", "D7"},
      {"retf", "CB"},
      {"int3", "CC"},
      // Intel's names of forms the dialect writes otherwise: aliases of the same rows.
      {"jae 0x1000", "73 FE"},
      {"jnae 0x1000", "72 FE"},
      {"JAE 0x2000", "0F 83 FA 0F 00 00"},
      {"jnae 0x2000", "0F 82 FA 0F 00 00"},
      {"setae al", "0F 93 C0"},
      {"setnae byte ptr [eax]", "0F 92 00"},
      {"cmovae eax,ecx", "0F 43 C1"},
      {"cmovnae ax,[ecx]", "66 0F 42 01"},
      {"fninit", "DB E3"},
      {"fnclex", "DB E2"},
      {"fnstsw ax", "DF E0"},
      {"fnstsw word ptr [eax]", "DD 38"},
      {"fnstcw [eax]", "D9 38"},
      {"fnstenv [eax]", "D9 30"},
      {"fnsave [ebp-8]", "DD 75 F8"},
      {"fnsave eax", "Command does not support given operands"},
      // The prefetch hints take any size word: it names no access.
      {"prefetchnta byte ptr [esp]", "0F 18 04 24"},
      {"prefetchnta [esp]", "0F 18 04 24"},
      {"prefetcht0 dword ptr [eax]", "0F 18 08"},
      {"prefetcht1 qword ptr [eax]", "0F 18 10"},
      {"prefetcht2 tbyte ptr [eax]", "0F 18 18"},
      {"prefetch byte ptr [eax]", "0F 0D 00"},
      {"prefetchw word ptr fs:[eax]", "64 0F 0D 08"},
      {"prefetchnta eax", "Command does not support given operands"},
      {"cmpxchg8b byte ptr [eax]", "Bad operand size"},  // other 8-byte operands keep theirs
  };
  for (const Case& c : cases) EXPECT_EQ(assemble(c.line), c.expected) << c.line;
}

// The aliases read back what the decoder writes: its text keeps the dialect's first names.
TEST_F(Asm, AliasesLeaveTheDecodedTextAsItWas) {
  // Each pair is an alias and the spelling the decoder prints for the same bytes. The second
  // column must match the decoder's text exactly, including its lower case, the 0x of the jump
  // target and the missing size word in "[eax]".
  const struct {
    const char* alias;
    const char* dialect;
  } rows[] = {
      {"jae 0x1000", "jnb 0x1000"},
      {"jnae 0x1000", "jb 0x1000"},
      {"setae al", "setnb al"},
      {"setnae cl", "setb cl"},
      {"cmovae eax,ecx", "cmovnb eax,ecx"},
      {"cmovnae eax,ecx", "cmovb eax,ecx"},
      {"fninit", "finit"},
      {"fnclex", "fclex"},
      {"fnstsw ax", "fstsw ax"},
      {"fnstsw [eax]", "fstsw [eax]"},
      {"fnstcw [eax]", "fstcw [eax]"},
      {"fnstenv [eax]", "fstenv [eax]"},
      {"fnsave [eax]", "fsave [eax]"},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.alias);
    // Comparing the two results is not enough by itself: two lines failing with the same message
    // would also be equal. The assertion below that bytes were produced closes that gap.
    EXPECT_EQ(assemble(r.alias), assemble(r.dialect));
    AsmCode code;
    char error[ASM_ERROR_SIZE];
    ASSERT_GT(AssembleInstruction(r.alias, 0x1000, 3, &code, error), 0) << error;
    InstrRecord record;
    // The address has to equal the one used for assembling. 73 FE jumps to itself, so decoded
    // anywhere else it would name a target other than 0x1000 and the text would differ.
    DecodeInstruction(code.bytes, code.count, 0x1000, &record, DECODE_TEXT);
    EXPECT_EQ(std::string(record.text), r.dialect);
  }
}

// ---- mended faults ------------------------------------------------------------------------------

// A segment register's number replaces bits 3-5 of the opcode: ORed into the first matching
// row's opcode (0E, PUSH CS) every segment would come out as another one.
TEST_F(Asm, SegmentOpcodeReplacesBits) {
  struct Case {
    const char* line;
    const char* expected;
  };
  // ES to DS are numbered 0 to 3, and 06 with the number in bits 3-5 gives 06, 0E, 16 and 1E.
  // ORing would turn SS into DS: 0E | 10 = 1E. FS and GS (4 and 5) have two-byte opcodes in which
  // the same bits turn A0 into A8.
  const Case cases[] = {
      {"push es", "06"},    {"push cs", "0E"},    {"push ss", "16"},   {"push ds", "1E"},
      {"push fs", "0F A0"}, {"push gs", "0F A8"}, {"pop es", "07"},    {"pop ss", "17"},
      {"pop ds", "1F"},     {"pop fs", "0F A1"},  {"pop gs", "0F A9"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(assemble(c.line), c.expected) << c.line;
    // The shortest request compares candidates instead of taking the first match, so the opcode is
    // checked on that path as well.
    EXPECT_EQ(shortest(c.line), c.expected) << c.line;
  }
}

// The wildcard registers stand for "any register" in a search pattern; whatever they encode as
// must stay inside their field and leave the rest of the instruction as written.
TEST_F(Asm, WildcardStaysInItsField) {
  struct Case {
    const char* line;
    const char* expected;
  };
  // The expected bytes have 0 in the wildcard's field, as if register number 0 had been written.
  // In "[ecx+r32*4]" the SIB byte 81 is scale 4, index 0, base ECX. "[r32*4+8]" has no base and
  // therefore needs the four-byte displacement, although 8 would fit in one byte.
  const Case cases[] = {
      {"push r32", "50"},
      {"bswap r32", "0F C8"},
      {"mov r32,ecx", "8B C1"},
      {"mov ecx,r32", "8B C8"},
      {"mov eax,[r32]", "8B 00"},
      {"mov eax,[r32+8]", "8B 40 08"},
      {"mov eax,[ecx+r32*4]", "8B 04 81"},
      {"mov eax,[r32*4+8]", "8B 04 85 08 00 00 00"},
      {"mov eax,ds:[r32]", "3E 8B 00"},
      {"fld fpu", "D9 C0"},
      {"movq mmx,mm1", "0F 6F C1"},
      {"mov crx,eax", "0F 22 C0"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(assemble(c.line), c.expected) << c.line;
    // Every form must still decode as the same instruction with the wildcard's field 0.
    AsmCode code;
    char error[ASM_ERROR_SIZE];
    // Assembled a second time because assemble() returns text, while the decoder needs the raw
    // bytes and their count.
    const int32_t n = AssembleInstruction(c.line, 0x1000, 3, &code, error);
    // Fatal, so the decoder is never given a buffer that a failed call did not fill.
    ASSERT_GT(n, 0) << c.line;
    InstrRecord r;
    // The decoder must use up exactly the bytes that were produced. A wildcard spilling into the
    // mod or r/m bits could change the instruction's length. The decoded text appears only in the
    // failure message; the bytes themselves are compared above.
    EXPECT_EQ(DecodeInstruction(code.bytes, code.count, 0x1000, &r, DECODE_TEXT), code.count)
        << c.line << " -> " << r.text;
  }
}

// An operand carries NEAR only when a jump modifier was written.
TEST_F(Asm, NearOnlyWithAModifier) {
  AsmStatement st;
  ASSERT_TRUE(asm_read_statement("mov eax,5", &st));
  EXPECT_EQ(st.operands[0].jump_modifiers, 0);
  EXPECT_EQ(st.operands[1].jump_modifiers, 0);
  EXPECT_EQ(assemble("mov eax,5"), "C7 C0 05 00 00 00");
  EXPECT_EQ(assemble("call [eax]"), "FF 10");
  ASSERT_TRUE(asm_read_statement("call near [eax]", &st));
  // On a memory operand the modifier is accepted and recorded but does not alter the encoding: FF
  // 10 comes out with and without it. A plain register refuses it, as "jmp near eax" shows in
  // ReaderCases.
  EXPECT_EQ(st.operands[0].jump_modifiers, ASM_NEAR);
  EXPECT_EQ(assemble("call near [eax]"), "FF 10");
}

// Every copy out of the line is bounded: an over-long identifier, mnemonic or line is an error
// at the offset where it was found.
TEST_F(Asm, LongTextsAreErrors) {
  AsmCode code;
  char error[ASM_ERROR_SIZE];
  // Exactly the longest identifier allowed. It is read whole and then fails as an unknown name,
  // which shows that the limit itself is still inside the range.
  std::string ident(ASM_IDENT_MAX, 'a');
  std::string line = "mov eax," + ident;
  // Eight characters of "mov eax," plus an identifier of 255 give 263.
  EXPECT_EQ(AssembleInstruction(line.c_str(), 0, 3, &code, error), -263);
  EXPECT_STREQ(error, "Unknown identifier");
  line = "mov eax," + ident + "b";
  // One character more gives the same offset with another message: the scanner stops once the
  // limit is full and does not run to the end of the identifier.
  EXPECT_EQ(AssembleInstruction(line.c_str(), 0, 3, &code, error), -263);
  EXPECT_STREQ(error, "Too long identifier");
  // At the mnemonic a scanner error reads as a missing mnemonic.
  EXPECT_EQ(AssembleInstruction((ident + "b").c_str(), 0, 3, &code, error), -255);
  EXPECT_STREQ(error, "Command mnemonic expected");
  // Short enough for the identifier scanner but one character over the mnemonic limit, so this
  // reaches the second, smaller bound. The offset of 17 is the end of the word.
  std::string mnemonic(ASM_MNEMONIC_MAX + 1, 'm');
  EXPECT_EQ(AssembleInstruction(mnemonic.c_str(), 0, 3, &code, error), -17);
  EXPECT_STREQ(error, "Command mnemonic expected");
  // The excess is made of blanks inside a comment, which shows that the length limit applies to
  // the raw line before comments are dropped.
  line = "nop ;" + std::string(ASM_LINE_MAX, ' ');
  EXPECT_EQ(AssembleInstruction(line.c_str(), 0, 3, &code, error),
            -static_cast<int32_t>(ASM_LINE_MAX));
  EXPECT_STREQ(error, "Too long line");
  // A mnemonic of the longest length in a full-length line still assembles as far as the table
  // allows, and the jump error names it within the error text.
  line = "jmp short 0x2000" + std::string(ASM_LINE_MAX - 16, ' ');
  EXPECT_EQ(AssembleInstruction(line.c_str(), 0x1000, 3, &code, error),
            -static_cast<int32_t>(ASM_LINE_MAX));
  EXPECT_STREQ(error, "Relative jump out of range, use JMP LONG form");
}

// Addresses read back as they were written: the first of two unscaled registers stays the base
// (EBP keeps its stack segment), and a register written twice is base and index, not a scaled
// index.
TEST_F(Asm, AddressesKeepTheirWrittenForm) {
  struct Case {
    const char* line;
    const char* expected;
  };
  // The SIB byte shows the order: 0E is base ESI with index ECX, and 31 is the reverse. With EBP
  // as the base a displacement is required, so "[ebp+eax]" gets a zero byte, while "[eax+ebp]" has
  // EBP as the index and needs none. "[edx+edx+...]" gives SIB 12, base and index both EDX,
  // whereas "[edx*2+...]" gives 55, an index without a base. Since a repeated register uses up
  // both places, a third one is too many.
  const Case cases[] = {
      {"mov eax,[esi+ecx]", "8B 04 0E"},
      {"mov eax,[ecx+esi]", "8B 04 31"},
      {"mov eax,[ebp+eax]", "8B 44 05 00"},
      {"mov eax,[eax+ebp]", "8B 04 28"},
      {"mov eax,[edx+edx+0x12345678]", "8B 84 12 78 56 34 12"},
      {"mov eax,[edx*2+0x12345678]", "8B 04 55 78 56 34 12"},
      {"mov eax,[edx+edx+ecx]", "Too many registers"},
  };
  for (const Case& c : cases) EXPECT_EQ(assemble(c.line), c.expected) << c.line;
}

// The decoder writes a far address's offset as eight hex digits without "0x"; an offset that
// starts with a letter digit must still read back as a number.
TEST_F(Asm, ListedFarAddressesReadBack) {
  for (const char* bytes :
       {"EA CC CC CC CC 1B 00", "9A 00 10 40 00 23 00", "EA FF FF FF FF 00 00"}) {
    const std::vector<uint8_t> code = parse_bytes(bytes);
    InstrRecord r;
    // Fatal and compared with the full size, because a partly decoded instruction would leave a
    // text that is not worth assembling again.
    ASSERT_EQ(decode_exact(code, 0x1000, &r, DECODE_TEXT), code.size()) << bytes;
    // The whole round trip is checked: bytes to text to the same bytes. Far targets are absolute,
    // so the address does not enter into the result.
    EXPECT_EQ(assemble(r.text), bytes) << r.text;
  }
}

// A size word no general register has would be taken for a dword access.
TEST_F(Asm, RegisterOrMemorySizes) {
  // "not" and "inc" are refused with different texts: the particular reason is given for the
  // first, and the general message for the others, as when several rows share a name.
  EXPECT_EQ(assemble("not qword ptr [eax]"), "Bad operand size");
  EXPECT_EQ(assemble("inc qword ptr [eax]"), "Command does not support given operands");
  EXPECT_EQ(assemble("add tbyte ptr [eax],1"), "Command does not support given operands");
  EXPECT_EQ(assemble("push fword ptr [eax]"), "Command does not support given operands");
  // The counterpart to the refusals above: a word is a size a general register has, so it is
  // accepted and expressed by the 66 prefix.
  EXPECT_EQ(assemble("inc word ptr [eax]"), "66 FF 00");
}

// ---- the shortest encoding ----------------------------------------------------------------------

TEST_F(Asm, ShortestEncoding) {
  struct Case {
    const char* line;
    // What assemble() gives with its default forms: the first row that fits wins, even when a
    // later row would be shorter.
    const char* table_order;
    const char* shortest;
  };
  // "mov eax,5" drops from six bytes to five through the register-in-opcode form, and the EAX and
  // AL address forms save a byte in the same way. For a 16-bit operand 0xFFF0 is the sign
  // extension of F0, so one immediate byte is enough: 66 83 C0 F0. The last rows have nothing to
  // gain, and check that errors and empty lines pass through both routes alike.
  const Case cases[] = {
      {"mov eax,5", "C7 C0 05 00 00 00", "B8 05 00 00 00"},
      {"mov eax,[0x1000]", "8B 05 00 10 00 00", "A1 00 10 00 00"},
      {"mov [0x1000],al", "88 05 00 10 00 00", "A2 00 10 00 00"},
      {"add eax,0x1000", "81 C0 00 10 00 00", "05 00 10 00 00"},
      {"add ax,0xFFF0", "66 81 C0 F0 FF", "66 83 C0 F0"},
      {"imul ax,cx,0xFFF0", "66 69 C1 F0 FF", "66 6B C1 F0"},
      {"shl eax,1", "C1 E0 01", "D1 E0"},
      {"mov dh,5", "C6 C6 05", "B6 05"},
      {"xchg eax,ecx", "91", "91"},
      {"jmp 0x2000", "E9 FB 0F 00 00", "E9 FB 0F 00 00"},
      {"push 5", "6A 05", "6A 05"},
      {"mov eax,foo", "Unknown identifier", "Unknown identifier"},
      {"", "(nothing)", "(nothing)"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(assemble(c.line), c.table_order) << c.line;
    EXPECT_EQ(shortest(c.line), c.shortest) << c.line;
  }
}

// What the exported interface does before it writes: short forms 0, 1, 2, the first that gives
// code wins.
TEST_F(Asm, FirstForm) {
  AsmCode code;
  // Form 0 is tried first and already gives code, so the result is the six-byte encoding and not
  // the three-byte one that a later form would allow.
  EXPECT_EQ(AssembleFirstForm("add esp,8", 0x1000, &code), 6u);
  EXPECT_EQ(asm_hex(code), "81 C4 08 00 00 00");
  EXPECT_EQ(AssembleFirstForm("frob", 0x1000, &code), 0u);
  // The previous call left six bytes in the same object, so a failure has to clear the count and
  // not merely return 0.
  EXPECT_EQ(code.count, 0u);
  EXPECT_EQ(AssembleFirstForm("", 0x1000, &code), 0u);
}

// The index by mnemonic chooses the row the plain scan chooses, with far fewer rows examined.
TEST_F(Asm, IndexAgreesWithPlainScan) {
  // A mix of plain names, aliases, a joined REP name, a generic condition, an unknown command and
  // lines that fail, so that both searches are compared on refusals as well as on successes.
  const char* lines[] = {"mov eax,5", "mov ax,ds", "pushaw",     "loopdne 0x1000",
                         "jz 0x2000", "rep movsb", "fld st(1)",  "cmovcc eax,ecx",
                         "frob",      "ret 8",     "jmp 0x2000", "mov [eax],5"};
  for (const char* line : lines) {
    // The mode is chosen and the counter cleared before each run, so that the count covers a
    // single assembly by a single method.
    asm_set_linear_scan(false);
    asm_reset_rows_tried();
    const std::string indexed = assemble(line);
    // The row and the counter are shared state that the second run overwrites, so they are saved
    // before the plain scan starts.
    const int indexed_row = asm_last_row();
    const uint64_t indexed_rows = asm_rows_tried();
    asm_set_linear_scan(true);
    asm_reset_rows_tried();
    const std::string plain = assemble(line);
    EXPECT_EQ(indexed, plain) << line;
    EXPECT_EQ(indexed_row, asm_last_row()) << line;
    // The bound allows equality: the index may save nothing on a given line, but it must not
    // examine more rows than the scan.
    EXPECT_LE(indexed_rows, asm_rows_tried()) << line;
  }
  // The switch is global and would otherwise stay on the plain scan. The checks in the loop are
  // not fatal, so this line is reached even after a mismatch.
  asm_set_linear_scan(false);
}

}  // namespace
