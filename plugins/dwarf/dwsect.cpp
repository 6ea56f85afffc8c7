/*
 * Finds the debug sections in the raw bytes of a PE32 file and records where they lie, copying
 * none of their contents. dw_locate checks the DOS, PE and optional headers in turn, then walks
 * the section table, where section_name yields the text to compare with the names array. The
 * pointers it stores lead into the caller's buffer, so that buffer must outlive their use.
 */
#include "plugins/dwarf/dwsect.h"

#include <cstring>

namespace {

constexpr uint32_t COFF_SYMBOL_SIZE = 18;  // a COFF symbol record: the string table follows them
constexpr uint32_t SECTION_HEADER_SIZE = 40;
constexpr uint16_t PE32_MAGIC = 0x10B;

// Indexed by DwSectionId, so a new id needs its name at the same position; a gap would hand strcmp
// a null pointer.
const char* const names[DWS_COUNT] = {".debug_info",     ".debug_abbrev", ".debug_str",
                                      ".debug_line_str", ".debug_line",   ".debug_ranges",
                                      ".debug_rnglists", ".debug_addr",   ".debug_str_offsets"};

uint16_t u16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
uint32_t u32(const uint8_t* p) {
  // Each byte is widened before its shift, since a top byte of 0x80 or more would overflow a
  // signed int.
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
         static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}
// Subtracting instead of adding keeps large values from wrapping: offset 90 with length 20 in size
// 100 fails because 20 > 10.
bool inside(uint64_t offset, uint64_t length, uint64_t size) {
  return offset <= size && length <= size - offset;
}

// The section's name into `out` (at most 63 characters): its eight bytes, or for "/N" the
// string-table entry N. False for a long name that points outside the file.
bool section_name(const uint8_t* file, uint32_t size, const uint8_t* header, uint64_t strings,
                  char* out) {
  // A name of exactly eight characters has no terminator in the header, hence the ninth byte.
  char shortname[9];
  std::memcpy(shortname, header, 8);
  shortname[8] = 0;
  if (shortname[0] != '/') {
    std::memcpy(out, shortname, 9);
    return true;
  }
  uint64_t offset = 0;
  for (int i = 1; i < 8 && shortname[i]; i++) {
    if (shortname[i] < '0' || shortname[i] > '9') return false;
    // "/19" gives 1, then 19. Seven digits at most keep the sum below ten million.
    offset = offset * 10 + static_cast<uint64_t>(shortname[i] - '0');
  }
  if (strings == 0 || !inside(strings, 4, size) || !inside(strings + offset, 1, size)) return false;
  uint32_t n = 0;
  const uint8_t* p = file + strings + offset;
  const uint64_t room = size - (strings + offset);
  while (n < 63 && n < room && p[n]) n++;
  std::memcpy(out, p, n);
  out[n] = 0;
  return true;
}

}  // namespace

const char* dw_section_name(int id) { return id >= 0 && id < DWS_COUNT ? names[id] : ""; }

bool dw_locate(const uint8_t* file, uint32_t size, DwImage* out) {
  std::memset(out, 0, sizeof *out);
  if (!file || !inside(0, 0x40, size) || file[0] != 'M' || file[1] != 'Z') return false;
  const uint32_t pe = u32(file + 0x3C);
  if (!inside(pe, 24, size) || std::memcmp(file + pe, "PE\0\0", 4) != 0) return false;
  const uint8_t* coff = file + pe + 4;
  const uint32_t section_count = u16(coff + 2);
  const uint32_t symbols = u32(coff + 8), symbol_count = u32(coff + 12);
  const uint32_t optional_size = u16(coff + 16);
  const uint64_t optional = static_cast<uint64_t>(pe) + 24;
  // 0x3C bytes are just enough to cover the image size read at offset 56.
  if (optional_size < 0x3C || !inside(optional, optional_size, size) ||
      u16(file + optional) != PE32_MAGIC)
    return false;
  out->image_base = u32(file + optional + 28);
  out->image_size = u32(file + optional + 56);
  // The string table follows the symbols; without symbols there is none.
  const uint64_t strings = symbols ? static_cast<uint64_t>(symbols) +
                                         static_cast<uint64_t>(symbol_count) * COFF_SYMBOL_SIZE
                                   : 0;
  const uint64_t table = optional + optional_size;
  for (uint32_t i = 0; i < section_count; i++) {
    const uint64_t at = table + static_cast<uint64_t>(i) * SECTION_HEADER_SIZE;
    if (!inside(at, SECTION_HEADER_SIZE, size)) break;
    const uint8_t* h = file + at;
    // Taken before the name is resolved, so an unreadable first name does not lose it.
    if (i == 0) out->text_rva = u32(h + 12);
    char name[64];
    if (!section_name(file, size, h, strings, name)) continue;
    for (int id = 0; id < DWS_COUNT; id++) {
      // The first section of a given name wins.
      if (std::strcmp(name, names[id]) != 0 || out->sec[id].data) continue;
      const uint32_t virtual_size = u32(h + 8), raw_size = u32(h + 16), raw = u32(h + 20);
      // The raw size is rounded up to the file alignment; the virtual size is the real one.
      uint64_t length = virtual_size && virtual_size < raw_size ? virtual_size : raw_size;
      if (raw > size) break;
      // With raw 0x2000 and length 0x1234 in a file of 0x3000 bytes, 0x1000 remain.
      if (length > size - raw) length = size - raw;
      out->sec[id].data = file + raw;
      out->sec[id].size = static_cast<uint32_t>(length);
    }
  }
  return out->sec[DWS_INFO].data != nullptr && out->sec[DWS_INFO].size > 0;
}
