// Code samples shared by the x86 tests: the .text section of a PE image on disk, and one typical
// encoding per CommandTable row.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "x86/disasm.h"
#include "x86/x86table.h"

inline bool memory_only(uint8_t k) { return IsMemoryOnlyKind(k); }

struct CodeSection {
  std::vector<uint8_t> bytes;
  uint32_t address = 0;  // image base + section RVA
};

inline uint32_t u32(const std::vector<uint8_t>& f, size_t at) {
  return at + 4 <= f.size() ? f[at] | f[at + 1] << 8 | f[at + 2] << 16 | uint32_t(f[at + 3]) << 24
                            : 0;
}
inline uint16_t u16(const std::vector<uint8_t>& f, size_t at) {
  return at + 2 <= f.size() ? static_cast<uint16_t>(f[at] | f[at + 1] << 8) : 0;
}

inline bool read_text_section(const std::string& path, CodeSection* out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::vector<uint8_t> f((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const uint32_t pe = u32(f, 0x3C);
  if (u16(f, 0) != 0x5A4D || u32(f, pe) != 0x00004550) return false;
  const uint16_t sections = u16(f, pe + 6);
  const uint16_t optional = u16(f, pe + 20);
  const uint32_t image_base = u32(f, pe + 24 + 28);
  const size_t table = pe + 24 + optional;
  for (uint16_t i = 0; i < sections; ++i) {
    const size_t h = table + 40u * i;
    if (h + 40 > f.size()) return false;
    if (std::memcmp(&f[h], ".text", 6) != 0) continue;
    const uint32_t vsize = u32(f, h + 8), rva = u32(f, h + 12);
    const uint32_t raw_size = u32(f, h + 16), raw = u32(f, h + 20);
    const uint32_t size = std::min(vsize ? vsize : raw_size, raw_size);
    if (raw + size > f.size()) return false;
    out->bytes.assign(f.begin() + raw, f.begin() + raw + size);
    out->address = image_base + rva;
    return true;
  }
  return false;
}

// ---- one typical encoding per row -------------------------------------------------------------

inline bool uses_modrm(uint8_t k) {
  return k == R_MODRM || k == R32_MODRM || k == MM_MODRM || k == K3_MODRM || k == SEG_MODRM ||
         k == CR_MODRM || k == DR_MODRM || k == XMM_MODRM || IsModrmKind(k);
}

inline std::vector<uint8_t> typical_encoding(const CommandRow& r, bool force_register) {
  std::vector<uint8_t> out;
  uint32_t mask = r.mask, code = r.code;
  uint32_t opcode_bytes = r.len;
  if ((mask & 0xFF) == 0xFF && (code & 0xFF) == 0x66) {
    out.push_back(0x66);
    mask >>= 8;
    code >>= 8;
    opcode_bytes -= 1;
  }
  if ((code & 0xFF) == 0xF3 || (code & 0xFF) == 0xF2) opcode_bytes += 1;
  const bool is3dnow = (r.kind & CMD_CLASS_MASK) == CMD_3DNOW;
  for (uint32_t i = 0; i < opcode_bytes; ++i) {
    uint8_t b = static_cast<uint8_t>(code >> (8 * i));
    const uint8_t m = static_cast<uint8_t>(mask >> (8 * i));
    if (i + 1 == opcode_bytes && m == 0xF8) b |= 1;  // register 1, not 0 (90+0 is NOP)
    out.push_back(b);
  }
  bool modrm = false, reg_form = false, memory = false;
  for (uint8_t k : {r.arg1, r.arg2, r.arg3}) {
    if (uses_modrm(k)) modrm = true;
    if (k == R32_RM || k == MM_REG || k == K3_REG || k == XMM_REG) reg_form = true;
    if (memory_only(k)) memory = true;
  }
  const uint8_t fixed_mask =
      opcode_bytes < 4 ? static_cast<uint8_t>(mask >> (8 * opcode_bytes)) : 0;
  const uint8_t fixed_code =
      opcode_bytes < 4 ? static_cast<uint8_t>(code >> (8 * opcode_bytes)) : 0;
  if (opcode_bytes < 4 && fixed_mask && !is3dnow) modrm = true;
  if ((fixed_mask & 0xC0) == 0xC0 && (fixed_code & 0xC0) == 0xC0) reg_form = true;
  if (force_register) reg_form = true, memory = false;
  if (modrm) {
    uint8_t m = reg_form && !memory ? 0xD1 : 0x53;  // edx,ecx  or  edx,[ebx+0x10]
    m = static_cast<uint8_t>((m & ~fixed_mask) | (fixed_code & fixed_mask));
    out.push_back(m);
    if ((m >> 6) == 1) out.push_back(0x10);
  }
  if (is3dnow) out.push_back(static_cast<uint8_t>(r.code >> 16));
  for (uint8_t b : {0x34, 0x12, 0x00, 0x00, 0x78, 0x56, 0x00, 0x00}) out.push_back(b);
  return out;
}

// An encoding the decoder reads with row i: the typical one; else its register form (rows that
// earlier memory-only rows leave the registers to); else the typical one with reg field 5 (rows
// behind earlier rows for the typical ModRM's reg field, the 0F 18 NOP behind the prefetches).
inline std::vector<uint8_t> reaching_encoding(int i) {
  const CommandRow& r = CommandTable[i];
  std::vector<uint8_t> e = typical_encoding(r, false);
  InstrRecord rec;
  DecodeInstruction(e.data(), static_cast<uint32_t>(e.size()), 0x401000, &rec, DECODE_TEXT);
  const size_t at = r.len;  // the ModRM of a row without a REP byte (66 counts in len)
  if (disasm_last_row() != i) {
    std::vector<uint8_t> reg = typical_encoding(r, true);
    DecodeInstruction(reg.data(), static_cast<uint32_t>(reg.size()), 0x401000, &rec, DECODE_TEXT);
    if (disasm_last_row() == i) return reg;
  }
  if (disasm_last_row() != i && at < 4 && at < e.size() && ((r.mask >> (8 * at)) & 0x38) == 0) {
    std::vector<uint8_t> alt = e;
    alt[at] = static_cast<uint8_t>((alt[at] & ~0x38) | 0x28);
    DecodeInstruction(alt.data(), static_cast<uint32_t>(alt.size()), 0x401000, &rec, DECODE_TEXT);
    if (disasm_last_row() == i) return alt;
  }
  return e;
}
