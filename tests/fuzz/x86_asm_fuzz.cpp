// libFuzzer target for the assembler: a plug-in's QK_Assemble text and the user's typed line are
// outside input. Checks: the reader never reads past the text's NUL (the text is copied into a
// heap block of exactly its size, so AddressSanitizer reports any overread); results are
// consistent (a count equals the code's count and stays within ASM_CODE_MAX, an error has a
// message, the message ends inside its buffer); every produced encoding decodes, with the
// decoder, to an instruction of the produced length, whose text assembles back to the same
// text; the index by mnemonic gives what the plain scan gives; the shortest request is never
// longer than table order.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "x86/asmencode.h"
#include "x86/disasm.h"

namespace {

// Names beginning with "sym" resolve, so operands with names reach the encoder.
uint32_t fuzz_names(const char* name) {
  if (std::strncmp(name, "sym", 3) != 0) return 0;
  return 0x401000u + static_cast<uint32_t>(std::strlen(name)) * 0x10u;
}

// The one row whose encoding the decoder reads differently by design: "VxDCall n" is CD 20 and a
// 32-bit service number, which the decoder takes for INT 0x20 and four more bytes.
bool decoder_reads_differently(int row) {
  return row >= 0 && (CommandTable[row].arg1 == VXD_SERVICE);
}

// A shift by the constant 1 reads "1" (D1) or "0x1" (C1 /4 01): one instruction.
void same_shift(char* text) {
  const size_t n = std::strlen(text);
  if (n >= 4 && std::strcmp(text + n - 4, ",0x1") == 0) std::memmove(text + n - 3, "1", 2);
}

// Decodes an exact-size copy of the code at `address`; the text goes to rec.
uint32_t decode(const AsmCode& code, uint32_t address, InstrRecord* rec) {
  uint8_t* copy = static_cast<uint8_t*>(std::malloc(code.count));
  std::memcpy(copy, code.bytes, code.count);
  const uint32_t length = DecodeInstruction(copy, code.count, address, rec, DECODE_TEXT);
  std::free(copy);
  return length;
}

// A produced encoding decodes to an instruction of its length, and the decoder's text of it
// assembles back to the same text.
void check_code(int32_t r, const AsmCode& code, const char* error, uint32_t address) {
  if (!std::memchr(error, 0, ASM_ERROR_SIZE)) std::abort();
  if (r < 0 && error[0] == 0) std::abort();
  if (r <= 0) return;
  if (static_cast<uint32_t>(r) != code.count || code.count > ASM_CODE_MAX) std::abort();
  if (decoder_reads_differently(asm_last_row())) return;
  InstrRecord first, again;
  if (decode(code, address, &first) != code.count || std::strcmp(first.text, "???") == 0)
    std::abort();
  AsmCode back;
  char back_error[ASM_ERROR_SIZE];
  if (AssembleInstruction(first.text, address, 3, &back, back_error) <= 0) std::abort();
  decode(back, address, &again);
  same_shift(first.text);
  same_shift(again.text);
  if (std::strcmp(first.text, again.text) != 0) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool ready = [] {
    disasm_init();
    asm_init();
    asm_set_name_resolver(fuzz_names);
    return true;
  }();
  (void)ready;
  if (size == 0) return 0;
  // First byte: short forms and the address; the rest: the line.
  const uint8_t control = data[0];
  const uint32_t forms = control & 3;
  const uint32_t address = (control & 4) ? 0 : 0x1000u + (control >> 3) * 0x01010101u;
  const size_t n = size - 1;
  char* text = static_cast<char*>(std::malloc(n + 1));
  std::memcpy(text, data + 1, n);
  text[n] = 0;

  AsmCode a, b;
  char ea[ASM_ERROR_SIZE], eb[ASM_ERROR_SIZE];
  const int32_t ra = AssembleInstruction(text, address, forms, &a, ea);
  check_code(ra, a, ea, address);

  asm_set_linear_scan(true);
  const int32_t rb = AssembleInstruction(text, address, forms, &b, eb);
  asm_set_linear_scan(false);
  if (ra != rb || std::strcmp(ea, eb) != 0 ||
      (ra > 0 && std::memcmp(a.bytes, b.bytes, a.count) != 0))
    std::abort();

  const int32_t r3 = AssembleInstruction(text, address, 3, &a, ea);
  const int32_t rs = AssembleShortest(text, address, &b, eb);
  check_code(rs, b, eb, address);
  if (r3 > 0 && (rs <= 0 || rs > r3)) std::abort();
  if (r3 == 0 && rs != 0) std::abort();

  std::free(text);
  return 0;
}
