// A DWARF reader (versions 2 to 5) over the sections dw_locate found: compilation units with
// their debugging entries, address ranges and line programs.
//
//   dw_read_units    unit headers -> abbreviations -> every entry of the unit, flattened into
//                    DwDie records (parent links, the attributes a debugger needs, decoded)
//                    -> the caller's unit callback, one unit at a time
//   dw_read_ranges   DW_AT_ranges of a unit or entry (.debug_ranges, .debug_rnglists)
//   dw_read_lines    the unit's line program -> its file table and address rows
//
// Everything read is outside input. Every read is bounded by its section; a unit that is
// truncated, names an abbreviation that does not exist, uses an unknown form or version, or
// points past a section is skipped with one warning naming its offset, and the units after it
// are still read. Names point into the mapped sections (NUL-terminated there), never copied.
// Platform-free: built and tested natively.
#pragma once
#include <cstdint>
#include <vector>

#include "plugins/dwarf/dwsect.h"

// Tags and constants the callers compare against.
enum : uint16_t {
  DW_TAG_array_type = 0x01,
  DW_TAG_class_type = 0x02,
  DW_TAG_enumeration_type = 0x04,
  DW_TAG_formal_parameter = 0x05,
  DW_TAG_lexical_block = 0x0b,
  DW_TAG_member = 0x0d,
  DW_TAG_pointer_type = 0x0f,
  DW_TAG_reference_type = 0x10,
  DW_TAG_compile_unit = 0x11,
  DW_TAG_structure_type = 0x13,
  DW_TAG_subroutine_type = 0x15,
  DW_TAG_typedef = 0x16,
  DW_TAG_union_type = 0x17,
  DW_TAG_inlined_subroutine = 0x1d,
  DW_TAG_subrange_type = 0x21,
  DW_TAG_base_type = 0x24,
  DW_TAG_const_type = 0x26,
  DW_TAG_enumerator = 0x28,
  DW_TAG_subprogram = 0x2e,
  DW_TAG_variable = 0x34,
  DW_TAG_volatile_type = 0x35,
  DW_TAG_restrict_type = 0x37,
  DW_TAG_namespace = 0x39,
  DW_TAG_rvalue_reference_type = 0x42,
  DW_TAG_atomic_type = 0x47,
  DW_TAG_partial_unit = 0x3c,
  DW_TAG_type_unit = 0x41,
};

enum : uint8_t {
  DW_ATE_address = 0x1,
  DW_ATE_boolean = 0x2,
  DW_ATE_complex_float = 0x3,
  DW_ATE_float = 0x4,
  DW_ATE_signed = 0x5,
  DW_ATE_signed_char = 0x6,
  DW_ATE_unsigned = 0x7,
  DW_ATE_unsigned_char = 0x8,
  DW_ATE_UTF = 0x10,
};

// Flags of a DwDie.
enum : uint32_t {
  DWF_CHILDREN = 1u << 0,
  DWF_DECLARATION = 1u << 1,
  DWF_EXTERNAL = 1u << 2,
  DWF_LOW_PC = 1u << 3,
  DWF_HIGH_PC = 1u << 4,  // high_pc is absolute (already added to low_pc when it was a length)
  DWF_BYTE_SIZE = 1u << 5,
  DWF_MEMBER_OFFSET = 1u << 6,  // data_member_location as a constant
  DWF_UPPER_BOUND = 1u << 7,
  DWF_COUNT = 1u << 8,
  DWF_RANGES = 1u << 9,
  DWF_LOCATION = 1u << 10,  // location is an expression (location/location_size)
  DWF_LOCLIST = 1u << 11,   // location is a location list: not an expression
  DWF_FRAME_BASE = 1u << 12,
  DWF_CONST_VALUE = 1u << 13,
  DWF_ARTIFICIAL = 1u << 14,
  DWF_RNGLISTX = 1u << 15,     // ranges is an index into the unit's rnglists offsets
  DWF_MEMBER_EXPR = 1u << 16,  // data_member_location as an expression (location fields)
};

constexpr uint32_t DW_NONE = 0xFFFFFFFFu;

// One debugging entry, with the attributes this debugger uses decoded. References are offsets
// in .debug_info (0 when absent); high_pc is absolute.
struct DwDie {
  uint32_t offset;  // of the entry in .debug_info
  uint32_t parent;  // index of the parent entry in the unit, DW_NONE for the unit entry
  uint32_t flags;   // DWF_*
  uint16_t tag;
  uint8_t encoding;  // DW_AT_encoding of a base type
  uint8_t pad;
  const char* name;
  const char* linkage_name;
  uint32_t type;
  uint32_t declaration;  // the declaration this definition completes (attribute 0x47)
  uint32_t abstract_origin;
  uint32_t decl_file;
  uint64_t low_pc, high_pc;
  uint64_t byte_size;
  int64_t member_offset;
  int64_t upper_bound, count, const_value;
  uint64_t ranges;          // offset (or index with DWF_RNGLISTX) of DW_AT_ranges
  const uint8_t* location;  // exprloc/block bytes of DW_AT_location or data_member_location
  uint32_t location_size;
  uint32_t frame_base_size;
  const uint8_t* frame_base;  // exprloc of DW_AT_frame_base
};

struct DwUnit {
  uint32_t offset;       // of the unit header in .debug_info
  uint32_t end;          // first byte after the unit
  uint16_t version;      // 2-5
  uint8_t unit_type;     // DW_UT_* (1 compile for versions before 5)
  uint8_t address_size;  // 4 or 8
  uint8_t offset_size;   // 4, or 8 for the 64-bit format
  const char* name;      // DW_AT_name and DW_AT_comp_dir of the unit entry
  const char* comp_dir;
  bool has_line;
  uint64_t line_offset;   // DW_AT_stmt_list
  uint64_t base_address;  // DW_AT_low_pc of the unit entry: the base of its ranges
  uint64_t str_offsets_base, addr_base, rnglists_base;
  const DwDie* dies;  // in .debug_info order; dies[0] is the unit entry
  uint32_t count;
};

// Where warnings go: one line each, without a final line feed.
typedef void (*DwWarn)(void* context, const char* text);

struct DwCallbacks {
  // One unit whose entries were all read; false stops the walk.
  bool (*unit)(void* context, const DwUnit* unit);
  DwWarn warn;
  void* context;
};

struct DwReadStats {
  uint32_t units;    // units read whole
  uint32_t skipped;  // units skipped with a warning
  uint64_t dies;     // entries read
};

// Walks every unit of .debug_info. Answers the counts.
DwReadStats dw_read_units(const DwImage* image, const DwCallbacks* callbacks);

// Index of the entry at a .debug_info offset inside the unit, DW_NONE when there is none.
uint32_t dw_find_die(const DwUnit* unit, uint32_t offset);

// One address range [begin, end).
struct DwRange {
  uint64_t begin, end;
};
// The ranges of DW_AT_ranges of an entry of the unit (flags and ranges of the DwDie). False
// (with a warning) when the list runs past its section or uses an unknown entry kind.
bool dw_read_ranges(const DwImage* image, const DwUnit* unit, const DwDie* die,
                    std::vector<DwRange>* out, const DwCallbacks* callbacks);

// A line program's result: its files (each a directory, possibly null, and a name) and its
// rows in program order. Rows with end_sequence close a sequence at their address.
struct DwFile {
  const char* dir;
  const char* name;
};
struct DwRow {
  uint64_t address;
  uint32_t file;  // index into files
  uint32_t line;
  uint8_t end_sequence;
};
struct DwLines {
  uint16_t version;
  std::vector<DwFile> files;
  std::vector<DwRow> rows;
};
// Runs the unit's line program (when it has one). False, with a warning, for a program that
// is truncated, of an unknown version or has a malformed header; rows read before the fault
// are kept.
bool dw_read_lines(const DwImage* image, const DwUnit* unit, DwLines* out,
                   const DwCallbacks* callbacks);
