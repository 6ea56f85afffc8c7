// The DWARF sections of a PE image as it lies in its file: a section table walk that knows the
// COFF string table's long names ("/4" stands for the name at offset 4 of that table), since
// every ".debug_*" name is longer than the eight bytes a section header holds.
//
// Platform-free: it reads the bytes it is given and nothing else. Every offset taken from the
// file is checked against the file's size before it is used.
#pragma once
#include <cstdint>

struct DwSection {
  const uint8_t* data;  // inside the mapped file; null when the image has no such section
  uint32_t size;        // bytes of data the section really holds (its virtual size, capped)
};

enum DwSectionId {
  DWS_INFO,
  DWS_ABBREV,
  DWS_STR,
  DWS_LINE_STR,
  DWS_LINE,
  DWS_RANGES,
  DWS_RNGLISTS,
  DWS_ADDR,
  DWS_STR_OFFSETS,
  DWS_COUNT
};

// What the reader needs of an image: its DWARF sections and where the linker meant it to lie.
struct DwImage {
  DwSection sec[DWS_COUNT];
  uint32_t image_base;  // the optional header's ImageBase: DWARF addresses assume it
  uint32_t image_size;  // SizeOfImage
  uint32_t text_rva;    // VirtualAddress of the first section, to learn the load base later
};

// The section names, in DwSectionId order.
const char* dw_section_name(int id);

// Locates the DWARF sections of a PE32 image in its file bytes. False when the bytes are not a
// PE32 image or it has no .debug_info; the other sections may be missing (data null).
bool dw_locate(const uint8_t* file, uint32_t size, DwImage* out);
