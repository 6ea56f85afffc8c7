// Decoder and instruction text, checked byte for byte against tables of known encodings.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "tests/unit/x86/x86_test_util.h"
#include "x86/disasm.h"

namespace {

// Relative branches are printed as absolute addresses, so the expected texts depend on this value:
// E8 with displacement 0x10 is five bytes long and reads as 0x401000 + 5 + 0x10 = 0x401015. Change
// it and those literals must change too, as must the rows of SymbolNames whose bytes spell this
// address.
constexpr uint32_t BASE = 0x401000;  // address every case is decoded at

// One input and what the decoder must answer for it. The input may run past the instruction, which
// is how the tables show where decoding stops.
struct TextCase {
  const char* bytes;  // hex pairs
  // Bytes the decoder must consume, not bytes supplied: "F1 90" expects 1, and the empty input
  // expects 0.
  uint32_t length;
  // Expected hex column, or nullptr to leave it unchecked. A prefix is followed by a colon,
  // opcode, ModRM and SIB run together, and displacement and immediate stand apart in memory
  // order: C7 45 FC 00 00 00 00 gives "C745 FC 00000000".
  const char* hex;
  // Compared character for character, so spacing, letter case and the choice between "-0x10" and
  // "0xFFFFFFF0" all count.
  const char* text;
};

// Each case decoded at DECODE_TEXT with both switches off.
void check_text_cases(const TextCase* cases, size_t count) {
  for (size_t i = 0; i < count; ++i) {
    const TextCase& c = cases[i];
    // Lives for one pass of the loop, so a failure below names the bytes of the row that caused
    // it.
    SCOPED_TRACE(std::string("bytes ") + c.bytes);
    InstrRecord r;
    // EXPECT rather than ASSERT: a wrong length still lets the text, the hex and the remaining
    // rows be checked, so one run shows all the rows that broke.
    EXPECT_EQ(decode_exact(parse_bytes(c.bytes), BASE, &r, DECODE_TEXT), c.length);
    EXPECT_STREQ(r.text, c.text);
    // EXPECT_STREQ treats a null pointer as different from any string, so without this guard the
    // rows that leave the hex out would fail.
    if (c.hex) {
      EXPECT_STREQ(r.hex, c.hex);
    }
  }
}

// Brackets each test with disasm_init and disasm_done. The decoder's switches and hooks are
// globals that outlive a test, and AlignOperands, SymbolicOperands and the memory reader are not
// reset here, so a test that changes one of them has to put it back itself.
class DisasmText : public ::testing::Test {
 protected:
  void SetUp() override {
    disasm_init();
    // SymbolNames leaves its hook installed when it ends; clearing it here keeps those names out
    // of whichever test runs next.
    disasm_set_symbol_hook(nullptr);
  }
  // In WorksWithoutInit this is the second disasm_done, since that test calls it in its body as
  // well, so the call has to stand being repeated.
  void TearDown() override { disasm_done(); }
};

// A cross-section of the formatting rules. In 8D 04 8D the ModRM asks for a SIB byte, and SIB 8D
// means index ecx times 4 with no base, so four displacement bytes follow and the length is 3 + 4
// = 7. The je row counts both opcode bytes: 0x401000 + 6 + 0x10 = 0x401016.
TEST_F(DisasmText, DocumentedExamples) {
  static const TextCase cases[] = {
      {"8B 44 24 04", 4, "8B4424 04", "mov eax,[esp+0x4]"},
      {"C7 45 FC 00 00 00 00", 7, "C745 FC 00000000", "mov dword ptr [ebp-0x4],0x0"},
      {"64 A1 00 00 00 00", 6, "64:A1 00000000", "mov eax,fs:[0]"},
      {"83 C4 F0", 3, "83C4 F0", "add esp,-0x10"},
      {"25 F0 FF FF FF", 5, "25 F0FFFFFF", "and eax,0xFFFFFFF0"},
      {"6A FF", 2, "6A FF", "push -0x1"},
      {"8D 04 8D 00 20 00 10", 7, "8D048D 00200010", "lea eax,[ecx*4+0x10002000]"},
      {"0F B6 45 F8", 4, "0FB645 F8", "movzx eax,byte ptr [ebp-0x8]"},
      {"D9 45 08", 3, "D945 08", "fld dword ptr [ebp+0x8]"},
      {"D1 E0", 2, "D1E0", "shl eax,1"},
      {"8C D8", 2, "8CD8", "mov ax,ds"},
      {"F3 A5", 2, "F3:A5", "rep movsd"},
      {"66 A5", 2, "66:A5", "movsw"},
      {"F0 01 08", 3, "F0:0108", "lock add [eax],ecx"},
      {"66 66 90", 1, "66:", "prefix datasize:"},
      {"E8 10 00 00 00", 5, "E8 10000000", "call 0x401015"},
      {"0F 84 10 00 00 00", 6, "0F84 10000000", "je 0x401016"},
  };
  check_text_cases(cases, std::size(cases));
}

// What a failed decode consumes. In these rows a truncated instruction gives up its prefixes and
// one opcode byte, or two after 0F when the second is there: F0 E8 01 answers 2, 0F 84 00 00
// answers 2. An opcode without a row may or may not take its ModRM along (FF FF answers 2, D9 08
// answers 1), so take no count from a similar row. Non-empty input answers at least 1, which keeps
// a caller that steps by length moving.
TEST_F(DisasmText, FailuresConsumeLittleAndReadAsUnknown) {
  static const TextCase cases[] = {
      {"", 0, "", "???"},
      {"F3 C3", 2, "F3:C3", "???"},  // the REP byte joins the match code: no row
      {"0F 05", 2, "0F05", "???"},   // unmatched 0F takes the next byte with it
      {"FF FF", 2, "FFFF", "???"},
      {"F1", 1, "F1", "???"},
      {"F1 90", 1, "F1", "???"},
      {"E8 01 02 03", 1, "E8", "???"},  // short
      {"0F", 1, "0F", "???"},
      {"0F 84 00 00", 2, "0F84", "???"},
      {"F0 E8 01", 2, "F0:E8", "???"},  // no mnemonic survives a failure, LOCK or not
      {"64", 1, "64:", "???"},          // only a prefix
      {"0F 20 00", 2, "0F20", "???"},   // MOV CRn needs mod 3
      {"0F 22 00", 2, "0F22", "???"},
      {"0F 0F C1 00", 2, "0F0F", "???"},  // 3DNow! suffix without a row
      {"0F 0F C1", 1, "0F", "???"},       // suffix missing: short
      {"D9 08", 1, "D9", "???"},          // D9 /1 with memory has no row
  };
  check_text_cases(cases, std::size(cases));
}

// The rows beyond MMX: a mandatory 66, F2 or F3 is part of the opcode (no operand size, no
// repeat), XMM registers and the 16-byte size, three-byte opcodes, and the refused forms.
TEST_F(DisasmText, SseAndLaterRows) {
  // Neighbouring rows differ in one prefix or one field to show what selects the instruction. 0F
  // 6E C0 is the mm0 form and a 66 in front makes it xmm0; 0F 12 with ModRM C1 (mod 3) is movhlps,
  // with 00 (mod 0) movlps. In 66 F2 0F 38 F1 the F2 picks crc32, which leaves 66 free to turn ecx
  // into cx. The hex column puts a colon after a mandatory prefix just as it does after an
  // ordinary one.
  static const TextCase cases[] = {
      {"66 0F 6E C0", 4, "66:0F6EC0", "movd xmm0,eax"},
      {"0F 6E C0", 3, "0F6EC0", "movd mm0,eax"},
      {"66 0F 7F 07", 4, "66:0F7F07", "movdqa xmmword ptr [edi],xmm0"},
      {"F3 0F 6F 4D F0", 5, "F3:0F6F4D F0", "movdqu xmm1,xmmword ptr [ebp-0x10]"},
      {"F2 0F 10 45 08", 5, "F2:0F1045 08", "movsd xmm0,qword ptr [ebp+0x8]"},
      {"F3 0F 58 C1", 4, "F3:0F58C1", "addss xmm0,xmm1"},
      {"F2 0F 2C C1", 4, "F2:0F2CC1", "cvttsd2si eax,xmm1"},
      {"0F 57 C0", 3, "0F57C0", "xorps xmm0,xmm0"},
      {"66 0F EF C0", 4, "66:0FEFC0", "pxor xmm0,xmm0"},
      {"66 0F 73 D8 04", 5, "66:0F73D8 04", "psrldq xmm0,0x4"},
      {"0F 12 C1", 3, "0F12C1", "movhlps xmm0,xmm1"},  // one opcode, two instructions by mod
      {"0F 12 00", 3, "0F1200", "movlps xmm0,qword ptr [eax]"},
      {"66 0F 38 00 C1", 5, "66:0F3800C1", "pshufb xmm0,xmm1"},
      {"0F 38 00 C1", 4, "0F3800C1", "pshufb mm0,mm1"},
      {"66 0F 3A 0F C1 08", 6, "66:0F3A0FC1 08", "palignr xmm0,xmm1,0x8"},
      {"66 0F 38 10 C1", 5, "66:0F3810C1", "pblendvb xmm0,xmm1"},  // XMM0 implied
      {"66 0F 3A 14 C0 01", 6, "66:0F3A14C0 01", "pextrb eax,xmm0,0x1"},
      {"66 0F 3A 14 00 01", 6, "66:0F3A1400 01", "pextrb byte ptr [eax],xmm0,0x1"},
      {"66 0F 3A 63 C1 0C", 6, "66:0F3A63C1 0C", "pcmpistri xmm0,xmm1,0xC"},
      {"F2 0F 38 F1 C1", 5, "F2:0F38F1C1", "crc32 eax,ecx"},
      {"66 F2 0F 38 F1 C1", 6, "66:F2:0F38F1C1", "crc32 eax,cx"},  // 66 is an operand size here
      {"F3 0F B8 C1", 4, "F3:0FB8C1", "popcnt eax,ecx"},
      {"F3 0F BC C1", 4, "F3:0FBCC1", "tzcnt eax,ecx"},
      {"0F BC C1", 3, "0FBCC1", "bsf eax,ecx"},
      {"0F 38 F0 00", 4, "0F38F000", "movbe eax,[eax]"},
      {"F3 90", 2, "F3:90", "pause"},
      {"0F 1F 44 00 00", 5, "0F1F4400 00", "nop dword ptr [eax+eax],eax"},
      {"66 0F 1F 44 00 00", 6, "66:0F1F4400 00", "nop word ptr [eax+eax],ax"},
      {"0F 18 20", 3, "0F1820", "nop dword ptr [eax]"},
      {"0F 18 00", 3, "0F1800", "prefetchnta qword ptr [eax]"},
      {"0F 01 F9", 3, "0F01F9", "rdtscp"},
      {"0F 01 C8", 3, "0F01C8", "monitor"},
      {"0F AE E8", 3, "0FAEE8", "lfence"},
      {"0F AE F0", 3, "0FAEF0", "mfence"},
      {"0F AE FF", 3, "0FAEFF", "sfence"},
      {"0F AE 10", 3, "0FAE10", "ldmxcsr dword ptr [eax]"},
      {"0F AE 38", 3, "0FAE38", "clflush [eax]"},
      {"DB 08", 2, "DB08", "fisttp dword ptr [eax]"},
      // Memory-only forms given a register: the processor raises #UD.
      {"0F 01 38", 3, "0F0138", "invlpg [eax]"},
      {"0F 01 FF", 2, "0F01", "???"},     // was "invlpg edi"
      {"FF EF", 2, "FFEF", "???"},        // far jump through a register
      {"DB FA", 1, "DB", "???"},          // fstp m80 with a register
      {"C4 C0 00", 1, "C4", "???"},       // VEX, not les
      {"C5 F8 77", 1, "C5", "???"},       // vzeroupper, not lds
      {"8D C0", 1, "8D", "???"},          // lea of a register
      {"0F 38 F0 C0", 2, "0F38", "???"},  // movbe of a register
      // Register-only forms given memory.
      {"66 0F D7 00", 3, "66:0FD7", "???"},
      {"0F 50 00", 2, "0F50", "???"},
  };
  check_text_cases(cases, std::size(cases));
}

// A second prefix of the same kind ends the decode after one byte, and the rest is left for the
// next call. From 66 66 90 the first call takes one 66; the remaining 66 90 then reads as a
// two-byte nop. Prefixes of different kinds do combine, as 66 F3 A5 shows in the string table.
TEST_F(DisasmText, PrefixPseudoInstruction) {
  static const TextCase cases[] = {
      {"66 66 90", 1, "66:", "prefix datasize:"},
      {"64 64 A1 00 00 00 00", 1, "64:", "prefix fs:"},
      {"26 3E 8B 00", 1, "26:", "prefix es:"},  // one segment slot
      {"67 67 8B 00", 1, "67:", "prefix addrsize:"},
      {"F0 F0 01 08", 1, "F0:", "prefix lock:"},
      {"F3 F2 A4", 1, "F3:", "prefix repe:"},  // F2 and F3 share a slot
      {"F2 F2 AE", 1, "F2:", "prefix repne:"},
      {"64 66 66 90", 1, "64:", "prefix fs:"},  // named by the buffer's first byte
  };
  check_text_cases(cases, std::size(cases));
}

// The operand-size prefix changes the mnemonic's last letter here (movsd, movsw) instead of a
// register name. F3 66 and 66 F3 give the same text, while the hex keeps the order of the bytes.
// F3 reads as "rep" before movs, stos and outs but as "repe" before cmps.
TEST_F(DisasmText, StringInstructionsAndOperandSizePrefix) {
  static const TextCase cases[] = {
      {"A5", 1, "A5", "movsd"},
      {"66 A5", 2, "66:A5", "movsw"},
      {"F3 66 A5", 3, "F3:66:A5", "rep movsw"},
      {"66 F3 A5", 3, "66:F3:A5", "rep movsw"},
      {"F3 A4", 2, "F3:A4", "rep movsb"},
      {"66 90", 2, "66:90", "nop"},  // no word form: an ordinary operand-size prefix
      {"66 AB", 2, "66:AB", "stosw"},
      {"F3 AB", 2, "F3:AB", "rep stosd"},
      {"F3 A6", 2, "F3:A6", "repe cmpsb"},
      {"F2 AE", 2, "F2:AE", "repne scasb"},
      {"66 F2 AF", 3, "66:F2:AF", "repne scasw"},
      {"AC", 1, "AC", "lodsb"},
      {"6E", 1, "6E", "outsb"},
      {"F3 6F", 2, "F3:6F", "rep outsd"},
      {"66 6D", 2, "66:6D", "insw"},
      {"D7", 1, "D7", "xlat byte ptr [ebx+al]"},
      {"67 D7", 2, "67:D7", "xlat byte ptr [bx+al]"},
      {"26 D7", 2, "26:D7", "xlat byte ptr es:[ebx+al]"},
  };
  check_text_cases(cases, std::size(cases));
}

// A segment override is shown when it differs from the default of the address: SS with ebp or esp
// as base, DS otherwise. So 36 disappears before [ebp+0x8] while 3E is printed. After a register,
// displacements from -0x3FFF up to -1 print as negative, and 0xFFFFC000 (-0x4000) prints unsigned;
// with no register the number is an address and stays unsigned, as in [0xFFFFFFFC].
TEST_F(DisasmText, MemoryOperands) {
  // Address zero is written "[0]", though a zero immediate is "0x0". A far jump through memory
  // reads offset and selector, 4 + 2 bytes, hence "fword"; with 66 the offset shrinks to 2 bytes
  // and the keyword becomes "dword".
  static const TextCase cases[] = {
      {"8B 45 FC", 3, "8B45 FC", "mov eax,[ebp-0x4]"},
      {"A1 FC FF FF FF", 5, "A1 FCFFFFFF", "mov eax,[0xFFFFFFFC]"},
      {"8B 05 FC FF FF FF", 6, "8B05 FCFFFFFF", "mov eax,[0xFFFFFFFC]"},
      {"A1 00 00 00 00", 5, nullptr, "mov eax,[0]"},
      {"3E 8B 00", 3, "3E:8B00", "mov eax,[eax]"},  // default segment not shown
      {"36 8B 45 08", 4, nullptr, "mov eax,[ebp+0x8]"},
      {"3E 8B 45 08", 4, nullptr, "mov eax,ds:[ebp+0x8]"},
      {"36 8B 04 24", 4, nullptr, "mov eax,[esp]"},
      {"3E 8B 04 24", 4, nullptr, "mov eax,ds:[esp]"},
      {"36 8B 04 25 00 10 00 00", 8, nullptr, "mov eax,ss:[0x1000]"},  // no base: DS
      {"8B 04 85 00 00 00 00", 7, "8B0485 00000000", "mov eax,[eax*4]"},
      {"8B 44 AD 08", 4, "8B44AD 08", "mov eax,[ebp+ebp*4+0x8]"},
      {"8B 04 25 78 56 34 12", 7, nullptr, "mov eax,[0x12345678]"},
      {"8B 04 0C", 3, "8B040C", "mov eax,[esp+ecx]"},
      {"8B 84 24 00 01 00 00", 7, "8B8424 00010000", "mov eax,[esp+0x100]"},
      {"8B 80 00 C0 FF FF", 6, nullptr, "mov eax,[eax+0xFFFFC000]"},  // -16384 after a base
      {"8B 80 01 C0 FF FF", 6, nullptr, "mov eax,[eax-0x3FFF]"},
      {"8B 40 80", 3, nullptr, "mov eax,[eax-0x80]"},
      {"89 18", 2, nullptr, "mov [eax],ebx"},
      {"C6 00 05", 3, "C600 05", "mov byte ptr [eax],0x5"},
      {"66 C7 00 34 12", 5, "66:C700 3412", "mov word ptr [eax],0x1234"},
      {"FF 30", 2, nullptr, "push dword ptr [eax]"},
      {"FF 15 00 20 40 00", 6, "FF15 00204000", "call [0x402000]"},
      {"FF 2D 00 20 40 00", 6, nullptr, "jmp fword ptr [0x402000]"},
      {"66 FF 2D 00 20 40 00", 7, nullptr, "jmp dword ptr [0x402000]"},
      {"C5 00", 2, nullptr, "lds eax,[eax]"},
      {"0F 01 10", 3, nullptr, "lgdt [eax]"},
      {"64 C7 05 00 00 00 00 01 00 00 00", 11, "64:C705 00000000 01000000",
       "mov dword ptr fs:[0],0x1"},
      // 16-bit address forms: the displacement is a 16-bit value, never negative
      {"67 8B 46 FC", 4, "67:8B46 FC", "mov eax,[bp+0xFFFC]"},
      {"67 8B 06 34 12", 5, "67:8B06 3412", "mov eax,[0x1234]"},
      {"67 8B 00", 3, nullptr, "mov eax,[bx+si]"},
      {"67 36 8B 02", 4, nullptr, "mov eax,[bp+si]"},
      {"67 3E 8B 02", 4, nullptr, "mov eax,ds:[bp+si]"},
      {"67 8B 87 00 10", 5, nullptr, "mov eax,[bx+0x1000]"},
      {"67 A1 34 12", 4, "67:A1 3412", "mov eax,[0x1234]"},
  };
  check_text_cases(cases, std::size(cases));
}

// The threshold for a pushed immediate lies one further than for a displacement: 0xFFFFC000 prints
// as -0x4000 and 0xFFFFBFFF stays unsigned. Bit operations such as and keep the unsigned form
// whatever the value. Immediates of 8-bit and 16-bit operations are unsigned too: in 66 83 C4 F0
// the byte F0 is sign-extended and cut to 16 bits, giving 0xFFF0.
TEST_F(DisasmText, ImmediatesAndSignThresholds) {
  // For aam and aad the usual 0A belongs to the opcode, so the hex is "D40A" without a gap and no
  // operand is printed; D4 08 shows its operand. A far pointer stores the offset before the
  // selector: 78 56 34 12 22 11 reads 0x1122:12345678, and a 16-bit offset is still padded to
  // eight digits.
  static const TextCase cases[] = {
      {"68 00 C0 FF FF", 5, nullptr, "push -0x4000"},
      {"68 FF BF FF FF", 5, nullptr, "push 0xFFFFBFFF"},
      {"25 00 C0 FF FF", 5, nullptr, "and eax,0xFFFFC000"},  // IMM_BITS never negative
      {"83 E0 F0", 3, nullptr, "and eax,0xFFFFFFF0"},
      {"66 83 C4 F0", 4, "66:83C4 F0", "add sp,0xFFF0"},
      {"B0 FF", 2, "B0 FF", "mov al,0xFF"},
      {"B8 78 56 34 12", 5, nullptr, "mov eax,0x12345678"},
      {"66 B8 34 12", 4, "66:B8 3412", "mov ax,0x1234"},
      {"6B C0 FF", 3, "6BC0 FF", "imul eax,eax,-0x1"},
      {"66 6B C0 FF", 4, nullptr, "imul ax,ax,0xFFFF"},
      {"69 C0 00 01 00 00", 6, "69C0 00010000", "imul eax,eax,0x100"},
      {"C1 E0 04", 3, nullptr, "shl eax,0x4"},
      {"C0 F8 FF", 3, nullptr, "sar al,0xFF"},
      {"C2 08 00", 3, "C2 0800", "retn 0x8"},
      {"C2 FC FF", 3, nullptr, "retn 0xFFFC"},  // IMM_WORD never negative
      {"CA 04 00", 3, nullptr, "retf 0x4"},
      {"C8 10 00 01", 4, "C8 100001", "enter 0x10,0x1"},
      {"80 C0 F0", 3, "80C0 F0", "add al,0xF0"},
      {"82 C0 F0", 3, "82C0 F0", "add al,0xF0"},  // 82: the sign-extended byte is cut to 8 bits
      {"82 C0 05", 3, nullptr, "add al,0x5"},
      {"3C 80", 2, nullptr, "cmp al,0x80"},
      {"A8 01", 2, nullptr, "test al,0x1"},
      {"F6 C1 80", 3, nullptr, "test cl,0x80"},
      {"F7 00 00 00 00 80", 6, nullptr, "test dword ptr [eax],0x80000000"},
      {"CD 2E", 2, "CD 2E", "int 0x2E"},
      {"CD 20 01 00 01 00", 2, "CD 20", "int 0x20"},  // VxDCall is the assembler's
      {"E6 80", 2, nullptr, "out 0x80,al"},
      {"E5 40", 2, nullptr, "in eax,0x40"},
      {"EC", 1, nullptr, "in al,dx"},
      {"EF", 1, nullptr, "out dx,eax"},
      {"D4 0A", 2, "D40A", "aam"},
      {"D5 0A", 2, "D50A", "aad"},
      {"D4 08", 2, "D4 08", "aam 0x8"},
      {"EA 78 56 34 12 22 11", 7, "EA 78563412 2211", "jmp far 0x1122:12345678"},
      {"66 EA 78 56 22 11", 6, "66:EA 7856 2211", "jmp far 0x1122:00005678"},
      {"9A 00 10 40 00 1B 00", 7, nullptr, "call far 0x001B:00401000"},
  };
  check_text_cases(cases, std::size(cases));
}

// Two prefixes pick between mnemonics: 66, the operand size, turns cwde into cbw and pushad into
// pusha, while 67, the address size, turns jecxz into jcxz and loopd into loop. The prefix also
// counts towards the branch origin: E2 FE is 2 - 2 and 67 E2 FD is 3 - 3, so both reach BASE.
TEST_F(DisasmText, RegistersMnemonicMarksAndGroups) {
  // In 8C F0 the reg field is 6, which names no segment register; the row still decodes with its
  // full length and prints "seg?" rather than failing. 90 reads as nop, but the two-byte 87 C0
  // keeps its xchg text.
  static const TextCase cases[] = {
      {"90", 1, "90", "nop"},
      {"87 C0", 2, nullptr, "xchg eax,eax"},
      {"91", 1, nullptr, "xchg eax,ecx"},
      {"98", 1, nullptr, "cwde"},
      {"66 98", 2, nullptr, "cbw"},
      {"99", 1, nullptr, "cdq"},
      {"66 99", 2, nullptr, "cwd"},
      {"60", 1, nullptr, "pushad"},
      {"66 60", 2, nullptr, "pusha"},
      {"9C", 1, nullptr, "pushfd"},
      {"66 9D", 2, nullptr, "popf"},
      {"CF", 1, nullptr, "iretd"},
      {"E3 00", 2, nullptr, "jecxz 0x401002"},
      {"67 E3 00", 3, nullptr, "jcxz 0x401003"},
      {"E2 FE", 2, nullptr, "loopd 0x401000"},
      {"67 E2 FD", 3, nullptr, "loop 0x401000"},
      {"E1 FE", 2, nullptr, "loopde 0x401000"},
      {"67 E0 FD", 3, nullptr, "loopne 0x401000"},
      {"8C F0", 2, nullptr, "mov ax,seg?"},
      {"8E D0", 2, nullptr, "mov ss,ax"},
      {"8C 18", 2, nullptr, "mov [eax],ds"},
      {"0F A0", 2, "0FA0", "push fs"},
      {"0F A9", 2, nullptr, "pop gs"},
      {"1E", 1, nullptr, "push ds"},
      {"0F C8", 2, nullptr, "bswap eax"},
      {"0F CF", 2, nullptr, "bswap edi"},
      {"0F 44 C1", 3, nullptr, "cmove eax,ecx"},
      {"0F 4F C1", 3, nullptr, "cmovg eax,ecx"},
      {"0F 94 C0", 3, nullptr, "sete al"},
      {"0F 92 00", 3, nullptr, "setb [eax]"},
      {"0F BF C0", 3, nullptr, "movsx eax,ax"},
      {"66 0F B6 C0", 4, nullptr, "movzx ax,al"},
      {"0F A3 C8", 3, nullptr, "bt eax,ecx"},
      {"0F BA E0 05", 4, nullptr, "bt eax,0x5"},
      {"0F A4 C8 04", 4, nullptr, "shld eax,ecx,0x4"},
      {"0F AD C8", 3, nullptr, "shrd eax,ecx,cl"},
      {"D3 E0", 2, nullptr, "shl eax,cl"},
      {"D0 F8", 2, nullptr, "sar al,1"},
      {"0F B1 0A", 3, nullptr, "cmpxchg [edx],ecx"},
      {"F0 0F C7 0E", 4, nullptr, "lock cmpxchg8b qword ptr [esi]"},
      {"0F C1 C8", 3, nullptr, "xadd eax,ecx"},
      {"0F 22 D8", 3, "0F22D8", "mov cr3,eax"},
      {"0F 21 C0", 3, nullptr, "mov eax,dr0"},
      {"0F 31", 2, nullptr, "rdtsc"},
      {"0F A2", 2, nullptr, "cpuid"},
      {"F4", 1, nullptr, "hlt"},
      {"9B", 1, nullptr, "wait"},
      {"D6", 1, "D6", "salc"},
      {"0F 00 C8", 3, nullptr, "str ax"},
      {"63 C8", 2, nullptr, "arpl ax,cx"},
      {"62 00", 2, nullptr, "bound eax,[eax]"},
  };
  check_text_cases(cases, std::size(cases));
}

// A 3DNow! instruction is named by a byte that follows the whole memory operand, so the operand
// must be measured before the mnemonic is known. In 0F 0F 05 00 10 40 00 BF the ModRM 05 calls for
// four displacement bytes, the suffix BF sits at offset 7, and the length is 2 + 1 + 4 + 1 = 8.
TEST_F(DisasmText, FpuMmxAnd3DNow) {
  // D8 C1 and DC C1 share a mnemonic and a ModRM byte; the opcode alone decides which of st(0) and
  // st(1) is the destination, so the operand order matters here.
  static const TextCase cases[] = {
      {"D8 C1", 2, "D8C1", "fadd st(0),st(1)"},
      {"DC C1", 2, nullptr, "fadd st(1),st(0)"},
      {"DE C1", 2, nullptr, "faddp st(1),st(0)"},
      {"D9 C9", 2, nullptr, "fxch st(1)"},
      {"DD D8", 2, nullptr, "fstp st(0)"},
      {"DF E0", 2, "DFE0", "fstsw ax"},
      {"DD 7D FE", 3, nullptr, "fstsw [ebp-0x2]"},
      {"D9 7D FE", 3, nullptr, "fstcw [ebp-0x2]"},
      {"DD 5D F8", 3, nullptr, "fstp qword ptr [ebp-0x8]"},
      {"DB 2D 00 10 40 00", 6, nullptr, "fld tbyte ptr [0x401000]"},
      {"DF 2C 24", 3, nullptr, "fild qword ptr [esp]"},
      {"DE 0C 24", 3, nullptr, "fimul word ptr [esp]"},
      {"DA 4D 08", 3, nullptr, "fimul dword ptr [ebp+0x8]"},
      {"DF 30", 2, nullptr, "fbstp tbyte ptr [eax]"},
      {"D9 30", 2, nullptr, "fstenv [eax]"},
      {"DD 30", 2, nullptr, "fsave [eax]"},
      {"0F AE 00", 3, nullptr, "fxsave [eax]"},
      {"D9 E8", 2, nullptr, "fld1"},
      {"DE D9", 2, nullptr, "fcompp"},
      {"DB E3", 2, nullptr, "finit"},
      {"DB F1", 2, nullptr, "fcomi st(0),st(1)"},
      {"DA C1", 2, nullptr, "fcmovb st(0),st(1)"},
      {"0F 6F C1", 3, nullptr, "movq mm0,mm1"},
      {"0F 6E C0", 3, nullptr, "movd mm0,eax"},
      {"0F 7E 00", 3, nullptr, "movd dword ptr [eax],mm0"},
      {"0F 7F 08", 3, nullptr, "movq qword ptr [eax],mm1"},
      {"0F FC C1", 3, nullptr, "paddb mm0,mm1"},
      {"0F 71 F0 05", 4, "0F71F0 05", "psllw mm0,0x5"},
      {"0F 77", 2, nullptr, "emms"},
      {"0F C5 C1 02", 4, "0FC5C1 02", "pextrw eax,mm1,0x2"},
      {"0F C4 C0 03", 4, nullptr, "pinsrw mm0,ax,0x3"},
      {"0F C4 00 03", 4, nullptr, "pinsrw mm0,word ptr [eax],0x3"},
      {"0F 70 C1 1B", 4, nullptr, "pshufw mm0,mm1,0x1B"},
      {"0F D7 C1", 3, nullptr, "pmovmskb eax,mm1"},
      {"0F E7 00", 3, nullptr, "movntq qword ptr [eax],mm0"},
      {"0F 18 00", 3, nullptr, "prefetchnta qword ptr [eax]"},
      {"0F AE F8", 3, "0FAEF8", "sfence"},
      {"0F 0F C1 B4", 4, "0F0FC1 B4", "pfmul mm0,mm1"},
      {"0F 0F CC B4", 4, "0F0FCC B4", "pfmul mm1,mm4"},  // mod 3 with r/m 4: no SIB
      {"0F 0F 08 B4", 4, "0F0F08 B4", "pfmul mm1,qword ptr [eax]"},
      {"0F 0F 04 24 B4", 5, "0F0F0424 B4", "pfmul mm0,qword ptr [esp]"},
      {"0F 0F 45 08 9E", 5, "0F0F45 08 9E", "pfadd mm0,qword ptr [ebp+0x8]"},
      {"0F 0F 05 00 10 40 00 BF", 8, "0F0F05 00104000 BF", "pavgusb mm0,qword ptr [0x401000]"},
      {"0F 0F 44 24 08 0D", 6, "0F0F4424 08 0D", "pi2fd mm0,qword ptr [esp+0x8]"},
      {"67 0F 0F 46 08 BB", 6, "67:0F0F46 08 BB", "pswapd mm0,qword ptr [bp+0x8]"},
  };
  check_text_cases(cases, std::size(cases));
}

// With alignment on, operands start at column 8: "mov" gets five spaces and "push" four. A repeat
// prefix takes the mnemonic's place in that column. "lock add" already fills eight characters, so
// a single space follows it, and a bare "nop" gets no trailing spaces.
TEST_F(DisasmText, AlignedOperands) {
  static const TextCase cases[] = {
      {"8B 44 24 04", 4, nullptr, "mov     eax,[esp+0x4]"},
      {"F3 A5", 2, nullptr, "rep     movsd"},
      {"F2 AE", 2, nullptr, "repne   scasb"},
      {"F0 01 08", 3, nullptr, "lock add [eax],ecx"},
      {"F0 0F C7 0E", 4, nullptr, "lock cmpxchg8b qword ptr [esi]"},
      {"90", 1, nullptr, "nop"},
      {"6A FF", 2, nullptr, "push    -0x1"},
  };
  AlignOperands = true;
  check_text_cases(cases, std::size(cases));
  // The switch is global, so leaving it on would pad the texts that later tests compare.
  AlignOperands = false;
}

// Expected analysis results for one instruction decoded at BASE, without any text.
struct AnalyseCase {
  const char* bytes;
  uint32_t length;
  // The whole value is compared, class and flags together, so a row whose instruction carries
  // CMD_SHOWSIZE has to list it.
  uint32_t kind;
  // Zero where the bytes alone give no destination, as with an indirect jump, a return or a
  // truncated CALL.
  uint32_t jump_target;
  // The value after extension to the operand size: F0 becomes 0xFFFFFFF0 for esp, 0xFFF0 for sp
  // and 0xF0 for al. A far jump puts its selector here, and the shift D1 E0 reports its implied
  // count of 1.
  uint32_t immediate;
};

// Targets count from the end of the instruction, prefixes included: 64 74 05 goes to BASE + 3 + 5.
// With 66 the result is cut to 16 bits, so 66 E9 00 10 gives 0x401000 + 4 + 0x1000 = 0x402004,
// kept as 0x2004. Conditional loops are classed as CMD_JCC and the INT forms as CMD_CALL.
TEST_F(DisasmText, AnalysisFields) {
  static const AnalyseCase cases[] = {
      {"EB FE", 2, CMD_JUMP, BASE, 0},
      {"66 E9 00 10", 4, CMD_JUMP, (BASE + 4 + 0x1000) & 0xFFFF, 0},
      {"E8 FB FF FF FF", 5, CMD_CALL, BASE, 0},
      {"E8 01 02 03", 1, CMD_CALL, 0, 0},  // truncated CALL keeps its class
      {"74 05", 2, CMD_JCC, BASE + 7, 0},
      {"0F 84 00 01 00 00", 6, CMD_JCC, BASE + 0x106, 0},
      {"64 74 05", 3, CMD_JCC, BASE + 8, 0},
      {"E2 FE", 2, CMD_JCC, BASE, 0},
      {"FF 25 00 20 40 00", 6, CMD_JUMP, 0, 0},
      {"FF D0", 2, CMD_CALL, 0, 0},
      {"CC", 1, CMD_CALL, 0, 0},
      {"CD 03", 2, CMD_CALL, 0, 3},
      {"CE", 1, CMD_CALL, 0, 0},
      {"C3", 1, CMD_RET, 0, 0},
      {"C2 08 00", 3, CMD_RET, 0, 8},
      {"9D", 1, CMD_POPF, 0, 0},
      {"CF", 1, CMD_IRET, 0, 0},
      {"F4", 1, CMD_HALT, 0, 0},
      {"F3 A5", 2, CMD_REP, 0, 0},
      {"50", 1, CMD_PUSH, 0, 0},
      {"58", 1, CMD_POP, 0, 0},
      {"83 C4 F0", 3, CMD_PLAIN | CMD_SHOWSIZE, 0, 0xFFFFFFF0},
      {"66 83 C4 F0", 4, CMD_PLAIN | CMD_SHOWSIZE, 0, 0xFFF0},
      {"82 C0 F0", 3, CMD_PLAIN | CMD_SHOWSIZE, 0, 0xF0},
      {"C8 00 00 08", 4, CMD_PLAIN, 0, 8},  // the first immediate was 0
      {"D1 E0", 2, CMD_PLAIN | CMD_SHOWSIZE, 0, 1},
      {"68 00 20 40 00", 5, CMD_PUSH, 0, 0x402000},
      {"EA 78 56 34 12 22 11", 7, CMD_JUMP, 0x12345678, 0x1122},
      {"66 EA 78 56 22 11", 6, CMD_JUMP, 0x5678, 0x1122},
      {"D9 45 08", 3, CMD_FPU | CMD_SHOWSIZE, 0, 0},
      {"0F 6F C1", 3, CMD_MMX, 0, 0},
      {"0F 0F C1 B4", 4, CMD_3DNOW, 0, 0},
      {"66 66 90", 1, CMD_PREFIX, 0, 0},
      {"0F 05", 2, CMD_INVALID, 0, 0},
      {"F1", 1, CMD_INVALID, 0, 0},
      {"0F AE F8", 3, CMD_MMX, 0, 0},
  };
  for (const AnalyseCase& c : cases) {
    SCOPED_TRACE(std::string("bytes ") + c.bytes);
    InstrRecord r;
    // ASSERT, unlike the text checks: if the length is wrong the other fields describe some
    // different instruction, so the test stops at this row.
    ASSERT_EQ(decode_exact(parse_bytes(c.bytes), BASE, &r, DECODE_ANALYSE), c.length);
    EXPECT_EQ(r.kind, c.kind);
    EXPECT_EQ(r.jump_target, c.jump_target);
    EXPECT_EQ(r.immediate, c.immediate);
    EXPECT_EQ(r.address, BASE);
    // The length and kind do not depend on the level.
    InstrRecord l;
    // Decoded into a second record, so that nothing left over from the analysis decode can satisfy
    // the check on kind.
    EXPECT_EQ(decode_exact(parse_bytes(c.bytes), BASE, &l, DECODE_LENGTH), c.length);
    EXPECT_EQ(l.kind, c.kind);
  }
}

// Symbol names of the test's own little database.
bool test_symbols(uint32_t address, char* out, size_t size) {
  // Stays null for an address without a name.
  const char* name = nullptr;
  if (address == BASE) name = "start";
  if (address == 0x10002000) name = "table";
  // Mixed case on purpose: the expected text "call [MixedCase_Name]" shows that the decoder's
  // lower-case style is not applied to symbols.
  if (address == 0x402000) name = "MixedCase_Name";
  if (address == 0x500000) {
    // Static because the pointer taken from it is read after this block has closed; an automatic
    // string would be destroyed by then.
    static std::string long_name(300, 'x');
    name = long_name.c_str();
  }
  // Answering false makes the decoder fall back to the number, as "mov eax,[eax+0x500000]" would
  // look for an address without a name.
  if (!name) return false;
  // snprintf cuts the name to the buffer it is given and terminates it, so the 300-character name
  // cannot overrun the decoder's buffer.
  std::snprintf(out, size, "%s", name);
  return true;
}

// A name appears when two conditions hold: the decode level is DECODE_SYMBOLIC and
// SymbolicOperands is on. The first three rows decode the same call, whose target is BASE + 5 - 5,
// and drop one condition at a time. Even with both met, the immediate of and stays a number.
TEST_F(DisasmText, SymbolNames) {
  struct Case {
    const char* bytes;
    uint32_t level;
    // Value given to the global SymbolicOperands before this row is decoded.
    bool symbolic;
    const char* text;
  } cases[] = {
      {"E8 FB FF FF FF", DECODE_SYMBOLIC, true, "call start"},
      {"E8 FB FF FF FF", DECODE_TEXT, true, "call 0x401000"},
      {"E8 FB FF FF FF", DECODE_SYMBOLIC, false, "call 0x401000"},
      {"EB FE", DECODE_SYMBOLIC, true, "jmp start"},
      {"68 00 10 40 00", DECODE_SYMBOLIC, true, "push start"},
      {"25 00 10 40 00", DECODE_SYMBOLIC, true, "and eax,0x401000"},  // IMM_BITS: a number
      {"8D 04 8D 00 20 00 10", DECODE_SYMBOLIC, true, "lea eax,[ecx*4+table]"},
      {"A1 00 20 00 10", DECODE_SYMBOLIC, true, "mov eax,[table]"},
      {"FF 15 00 20 40 00", DECODE_SYMBOLIC, true, "call [MixedCase_Name]"},
      {"64 A1 00 20 40 00", DECODE_SYMBOLIC, true, "mov eax,fs:[MixedCase_Name]"},
      {"8B 80 00 20 00 10", DECODE_SYMBOLIC, true, "mov eax,[eax+table]"},
      {"8B 80 00 00 50 00", DECODE_SYMBOLIC, false, "mov eax,[eax+0x500000]"},
  };
  disasm_set_symbol_hook(test_symbols);
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("bytes ") + c.bytes);
    // Set anew for each row, since rows with the switch on and off are mixed.
    SymbolicOperands = c.symbolic;
    InstrRecord r;
    decode_exact(parse_bytes(c.bytes), BASE, &r, c.level);
    EXPECT_STREQ(r.text, c.text);
  }
  // A long name is cut so the text stays within the limit.
  SymbolicOperands = true;
  InstrRecord r;
  decode_exact(parse_bytes("68 00 00 50 00"), BASE, &r, DECODE_SYMBOLIC);
  // An exact length, not an upper bound: the name has to fill the text right up to the limit.
  EXPECT_EQ(std::strlen(r.text), SYMBOL_TEXT_LIMIT);
  // The start must survive, so the cut falls on the end of the name and not on the mnemonic.
  EXPECT_EQ(std::string(r.text).substr(0, 6), "push x");
  // Restored for the tests that follow, because SetUp does not touch this switch.
  SymbolicOperands = false;
}

// A fake target: 0x1000 holds a short instruction sequence, 0x2000 a CALL cut by the end of
// readable memory.
uint32_t fake_reader(uint32_t address, void* dst, uint32_t count) {
  // The first four bytes are mov eax,[esp+0x4]; the nops after them check that the length stops at
  // the first instruction.
  static const uint8_t code[] = {0x8B, 0x44, 0x24, 0x04, 0x90, 0x90, 0x90, 0x90,
                                 0x90, 0x90, 0x90, 0x90, 0x90, 0x90, 0x90, 0x90};
  // A CALL needs four displacement bytes and finds two here.
  static const uint8_t tail[] = {0xE8, 0x00, 0x10};
  const uint8_t* src = nullptr;
  // Remains 0 for an address that matches neither block, which is how the reader reports
  // unreadable memory.
  uint32_t n = 0;
  // Matches the block's start alone; an address inside it, such as 0x1001, counts as unreadable.
  if (address == 0x1000) src = code, n = sizeof code;
  if (address == 0x2000) src = tail, n = sizeof tail;
  // Must come before the copy: dst has room for count bytes, and the smaller number is also what
  // the caller is told it received.
  if (n > count) n = count;
  // memcpy may not be given a null source, even for zero bytes, so the unreadable case skips it.
  if (src) std::memcpy(dst, src, n);
  return n;
}

// The length falls back to 1 whenever no whole instruction can be read, whether the reader is
// absent, the address unreadable or the code cut short, so code that walks by this length still
// advances.
TEST_F(DisasmText, InstructionLengthAtReadsTargetMemory) {
  // Has to run before the reader is installed; it relies on no earlier test having left one
  // behind.
  EXPECT_EQ(InstructionLengthAt(0x1000), 1u);  // no reader: nothing readable
  disasm_set_memory_reader(fake_reader);
  EXPECT_EQ(InstructionLengthAt(0x1000), 4u);
  EXPECT_EQ(InstructionLengthAt(0x2000), 1u);  // truncated CALL
  EXPECT_EQ(InstructionLengthAt(0x3000), 1u);  // unreadable
  // Put back to none here, since SetUp clears the symbol hook but not the reader.
  disasm_set_memory_reader(nullptr);
}

TEST_F(DisasmText, WorksWithoutInit) {
  // Undoes the disasm_init from SetUp, so the decode below starts without the prepared state and
  // must still give the full length and text.
  disasm_done();
  InstrRecord r;
  EXPECT_EQ(decode_exact(parse_bytes("8B 44 24 04"), BASE, &r, DECODE_TEXT), 4u);
  EXPECT_STREQ(r.text, "mov eax,[esp+0x4]");
}

}  // namespace
