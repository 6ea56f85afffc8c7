// Helpers shared by the assembler's tests: an encoding as spaced hex bytes ("C7 C0 05 00 00 00").
#pragma once

#include <cstdio>
#include <string>

#include "x86/asmencode.h"

inline std::string asm_hex(const AsmCode& c) {
  std::string s;
  char b[4];
  for (uint32_t i = 0; i < c.count; ++i) {
    std::snprintf(b, sizeof b, i ? " %02X" : "%02X", c.bytes[i]);
    s += b;
  }
  return s;
}
