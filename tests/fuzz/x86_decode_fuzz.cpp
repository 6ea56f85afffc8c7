// libFuzzer target for the x86 decoder: the bytes a plug-in or the target's memory hands it are
// outside input. Checks: the decoder never reads past `available` (the input is copied into a
// heap block of exactly that size, so AddressSanitizer reports any overread); the length is
// 1..available whenever available > 0; the texts end with a NUL inside their buffers; the
// candidate index picks the same result as the linear reference scan.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "x86/disasm.h"

namespace {

void check_texts(const InstrRecord& r) {
  if (!std::memchr(r.hex, 0, sizeof r.hex) || !std::memchr(r.text, 0, sizeof r.text)) std::abort();
}

bool test_symbols(uint32_t address, char* out, size_t size) {
  if ((address & 0xF) != 0) return false;
  // Long names exercise the cut at the text limit.
  size_t n = (address >> 4) % 400;
  if (n >= size) n = size - 1;
  std::memset(out, 'n', n);
  out[n] = 0;
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  // First byte: switches and level; the rest: the instruction bytes.
  const uint8_t control = data[0];
  const uint32_t n = static_cast<uint32_t>(size - 1 > 300 ? 300 : size - 1);
  uint8_t* bytes = static_cast<uint8_t*>(std::malloc(n ? n : 1));
  if (n) std::memcpy(bytes, data + 1, n);
  AlignOperands = control & 1;
  SymbolicOperands = control & 2;
  disasm_set_symbol_hook((control & 4) ? test_symbols : nullptr);
  static const uint32_t levels[] = {DECODE_LENGTH, DECODE_ANALYSE, DECODE_TEXT, DECODE_SYMBOLIC};
  const uint32_t level = levels[(control >> 3) & 3];
  const uint32_t address = 0x401000u + (control & 0xF0) * 0x1111u;

  InstrRecord a;
  std::memset(&a, 0x5A, sizeof a);  // no terminator left over from an earlier call
  const uint32_t length = DecodeInstruction(bytes, n, address, &a, level);
  if (n > 0 && (length < 1 || length > n)) std::abort();
  if (n == 0 && length != 0) std::abort();
  check_texts(a);

  disasm_set_linear_scan(true);
  InstrRecord b;
  const uint32_t linear = DecodeInstruction(bytes, n, address, &b, level);
  disasm_set_linear_scan(false);
  if (linear != length || a.kind != b.kind || a.jump_target != b.jump_target ||
      a.immediate != b.immediate || std::strcmp(a.hex, b.hex) != 0 ||
      std::strcmp(a.text, b.text) != 0)
    std::abort();

  std::free(bytes);
  return 0;
}
