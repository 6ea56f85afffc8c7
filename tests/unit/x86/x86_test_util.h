// Helpers shared by the x86 tests: hex-text byte strings and decoding from exactly-sized heap
// copies, so AddressSanitizer reports any read past `available`.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "x86/disasm.h"

inline std::vector<uint8_t> parse_bytes(const char* hex) {
  std::vector<uint8_t> out;
  for (const char* p = hex; *p;) {
    if (*p == ' ') {
      ++p;
      continue;
    }
    char pair[3] = {p[0], p[1], 0};
    out.push_back(static_cast<uint8_t>(std::strtoul(pair, nullptr, 16)));
    p += 2;
  }
  return out;
}

// Decodes a heap copy of exactly `bytes.size()` bytes.
inline uint32_t decode_exact(const std::vector<uint8_t>& bytes, uint32_t address,
                             InstrRecord* record, uint32_t level) {
  const size_t n = bytes.size();
  uint8_t* copy = static_cast<uint8_t*>(std::malloc(n ? n : 1));
  if (n) std::memcpy(copy, bytes.data(), n);
  const uint32_t length = DecodeInstruction(copy, static_cast<uint32_t>(n), address, record, level);
  std::free(copy);
  return length;
}
