// The reader keeps no state between calls: each call walks the sections it is given, with the
// decoded abbreviations and entries of the current unit in vectors that are reused from unit to
// unit. A Cursor is a bounded view of one section (or one unit); a read past its end marks it
// bad and answers 0, and every loop consumes at least one byte per round, so a hostile input
// ends every loop at its section's end.
#include "plugins/dwarf/dwarf.h"

#include <cinttypes>
#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace {

// ---- bounded reads ------------------------------------------------------------------------

struct Cursor {
  // The next byte to read; p never passes end, and a failed read moves it there.
  const uint8_t* p;
  const uint8_t* end;
  // Sticky: once set, each later read fails too, so a caller may do several reads and test it once
  // afterwards.
  bool bad;
};

Cursor cursor(const uint8_t* begin, uint64_t size) { return Cursor{begin, begin + size, false}; }

// Checks that n more bytes are there before they are touched. It compares n with the bytes left
// instead of forming p + n, which could overflow for a huge n taken from the data.
bool need(Cursor& c, uint64_t n) {
  if (c.bad || static_cast<uint64_t>(c.end - c.p) < n) {
    c.bad = true;
    c.p = c.end;
    return false;
  }
  return true;
}

// Reads n bytes, lowest first: 34 12 gives 0x1234. n must be at most 8, or the shift would exceed
// the 64-bit value; n of 0 reads nothing and gives 0.
uint64_t read_le(Cursor& c, unsigned n) {
  if (!need(c, n)) return 0;
  uint64_t v = 0;
  for (unsigned i = 0; i < n; i++) v |= static_cast<uint64_t>(c.p[i]) << (8 * i);
  c.p += n;
  return v;
}
uint8_t u8(Cursor& c) { return static_cast<uint8_t>(read_le(c, 1)); }
uint16_t u16(Cursor& c) { return static_cast<uint16_t>(read_le(c, 2)); }
uint32_t u32(Cursor& c) { return static_cast<uint32_t>(read_le(c, 4)); }

// Unsigned LEB128: seven bits per byte, lowest group first, with the top bit set on each byte but
// the last. 80 01 gives 0 + (1 << 7) = 128.
uint64_t uleb(Cursor& c) {
  uint64_t v = 0;
  unsigned shift = 0;
  while (true) {
    if (!need(c, 1)) return 0;
    const uint8_t b = *c.p++;
    // Groups past bit 63 are dropped, as a shift of 64 or more is undefined, but their bytes are
    // still consumed so that the cursor ends after the whole number.
    if (shift < 64) v |= static_cast<uint64_t>(b & 0x7F) << shift;
    shift += 7;
    if (!(b & 0x80)) return v;
  }
}

int64_t sleb(Cursor& c) {
  uint64_t v = 0;
  unsigned shift = 0;
  uint8_t b;
  do {
    if (!need(c, 1)) return 0;
    b = *c.p++;
    if (shift < 64) v |= static_cast<uint64_t>(b & 0x7F) << shift;
    shift += 7;
  } while (b & 0x80);
  // Bit 6 of the last byte is the sign and is copied into the bits above those read. 7F alone
  // leaves shift at 7 and becomes -1; 80 7F gives 0x3F80 with shift 14 and becomes -128.
  if (shift < 64 && (b & 0x40)) v |= ~static_cast<uint64_t>(0) << shift;
  return static_cast<int64_t>(v);
}

void skip(Cursor& c, uint64_t n) {
  // A skip longer than what is left moves to the end and marks the cursor bad, like a failed read.
  if (need(c, n)) c.p += n;
}

// A NUL-terminated text at the cursor; null (and the cursor bad) when it runs past the end.
const char* cstr(Cursor& c) {
  if (c.bad) return nullptr;
  const void* nul = std::memchr(c.p, 0, static_cast<size_t>(c.end - c.p));
  if (!nul) {
    c.bad = true;
    c.p = c.end;
    return nullptr;
  }
  // The text is not copied: it points into the section and is valid as long as the section's data
  // is.
  const char* s = reinterpret_cast<const char*>(c.p);
  c.p = static_cast<const uint8_t*>(nul) + 1;
  return s;
}

// The text at an offset of a string section; null when the offset or its text is outside.
const char* section_text(const DwSection& s, uint64_t offset) {
  if (!s.data || offset >= s.size) return nullptr;
  // Finding the NUL inside the section is what lets callers treat the result as an ordinary C
  // string.
  const void* nul = std::memchr(s.data + offset, 0, static_cast<size_t>(s.size - offset));
  return nul ? reinterpret_cast<const char*>(s.data + offset) : nullptr;
}

void warnf(const DwCallbacks* cb, const char* format, ...) __attribute__((format(printf, 2, 3)));
void warnf(const DwCallbacks* cb, const char* format, ...) {
  if (!cb || !cb->warn) return;
  // Longer messages are cut to 255 characters by vsnprintf, which still ends them with a NUL.
  char text[256];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  cb->warn(cb->context, text);
}

// ---- forms --------------------------------------------------------------------------------

enum Form : uint16_t {
  F_addr = 0x01,
  F_block2 = 0x03,
  F_block4 = 0x04,
  F_data2 = 0x05,
  F_data4 = 0x06,
  F_data8 = 0x07,
  F_string = 0x08,
  F_block = 0x09,
  F_block1 = 0x0a,
  F_data1 = 0x0b,
  F_flag = 0x0c,
  F_sdata = 0x0d,
  F_strp = 0x0e,
  F_udata = 0x0f,
  F_ref_addr = 0x10,
  F_ref1 = 0x11,
  F_ref2 = 0x12,
  F_ref4 = 0x13,
  F_ref8 = 0x14,
  F_ref_udata = 0x15,
  F_indirect = 0x16,
  F_sec_offset = 0x17,
  F_exprloc = 0x18,
  F_flag_present = 0x19,
  F_strx = 0x1a,
  F_addrx = 0x1b,
  F_ref_sup4 = 0x1c,
  F_strp_sup = 0x1d,
  F_data16 = 0x1e,
  F_line_strp = 0x1f,
  F_ref_sig8 = 0x20,
  F_implicit_const = 0x21,
  F_loclistx = 0x22,
  F_rnglistx = 0x23,
  F_ref_sup8 = 0x24,
  F_strx1 = 0x25,
  F_strx2 = 0x26,
  F_strx3 = 0x27,
  F_strx4 = 0x28,
  F_addrx1 = 0x29,
  F_addrx2 = 0x2a,
  F_addrx3 = 0x2b,
  F_addrx4 = 0x2c,
  // The GNU index forms are read like addrx and strx; the two alt forms refer to another file, so
  // read_form steps over their offset.
  F_GNU_addr_index = 0x1f01,
  F_GNU_str_index = 0x1f02,
  F_GNU_ref_alt = 0x1f20,
  F_GNU_strp_alt = 0x1f21,
};

enum ValueClass : uint8_t {
  V_NONE,      // read and dropped (a supplementary-file reference, 16 bytes of data)
  V_UNSIGNED,  // data1-8, udata
  V_SIGNED,    // sdata, implicit_const
  V_ADDRESS,
  V_REF,     // a .debug_info offset
  V_STRING,  // text (null when the offset was outside its section: see bad_offset)
  V_BLOCK,   // block*, exprloc
  V_FLAG,
  V_SECOFF,  // sec_offset
  // An index, not an offset: dw_read_ranges turns it into one through the unit's rnglists_base.
  V_RNGLISTX,
  V_LOCLISTX,
};

// One decoded attribute. Numbers, flags, addresses and references are in u, with signed ones
// stored as their two's complement bits; blocks use block and size, strings use text. Fields a
// class does not use stay zero, and block and text point into the sections.
struct Value {
  ValueClass cls;
  uint64_t u;
  const uint8_t* block;
  uint32_t size;
  const char* text;
};

// What reading a unit needs to know about it.
struct UnitContext {
  const DwImage* image;
  // Added to the unit-relative reference forms, which makes them .debug_info offsets.
  uint32_t unit_offset;
  uint16_t version;
  uint8_t address_size, offset_size;
  // Both stay 0 until dw_read_units has read them from the unit's first entry.
  uint64_t str_offsets_base, addr_base;
  bool bad_offset;  // a string offset pointed outside its section
  uint32_t bad_at;  // the entry where it did
};

// Follows an index through .debug_str_offsets to a text in .debug_str: with base 8, index 3 and
// 4-byte offsets the offset is read at 20. A failure gives null without setting bad_offset, so the
// unit is still read, with that text missing.
const char* indexed_text(UnitContext& u, uint64_t index) {
  const DwSection& so = u.image->sec[DWS_STR_OFFSETS];
  const uint64_t at = u.str_offsets_base + index * u.offset_size;
  // at > so.size must be tested first, because the subtraction after it would wrap around.
  if (!so.data || at > so.size || so.size - at < u.offset_size) return nullptr;
  Cursor c = cursor(so.data + at, u.offset_size);
  return section_text(u.image->sec[DWS_STR], read_le(c, u.offset_size));
}

// Reads entry index of the .debug_addr table at base. An index outside the section gives 0, which
// the caller cannot tell from a stored address of 0. It takes plain arguments, not a UnitContext,
// because dw_read_ranges has none.
uint64_t indexed_address(const DwImage* image, uint64_t base, uint8_t size, uint64_t index) {
  const DwSection& a = image->sec[DWS_ADDR];
  const uint64_t at = base + index * size;
  if (!a.data || at > a.size || a.size - at < size) return 0;
  Cursor c = cursor(a.data + at, size);
  return read_le(c, size);
}

// Reads one attribute value; false for an unknown form (the cursor is then unusable).
bool read_form(Cursor& c, uint16_t form, int64_t implicit, UnitContext& u, Value* v) {
  // Set up front so that *v is defined on each return, also for forms that are skipped and for
  // reads that fail.
  v->cls = V_NONE;
  v->u = 0;
  v->block = nullptr;
  v->size = 0;
  v->text = nullptr;
  // DW_FORM_indirect names the form in the data; a chain of them is bounded by the bytes.
  while (form == F_indirect) {
    form = static_cast<uint16_t>(uleb(c));
    // True although nothing was read: the form was not unknown, the data ended. Callers test c.bad
    // next and treat it as truncation.
    if (c.bad) return true;
  }
  switch (form) {
    case F_addr:
      v->cls = V_ADDRESS;
      v->u = read_le(c, u.address_size);
      return true;
    case F_data1:
      v->cls = V_UNSIGNED;
      v->u = u8(c);
      return true;
    case F_data2:
      v->cls = V_UNSIGNED;
      v->u = u16(c);
      return true;
    case F_data4:
      v->cls = V_UNSIGNED;
      v->u = u32(c);
      return true;
    case F_data8:
      v->cls = V_UNSIGNED;
      v->u = read_le(c, 8);
      return true;
    case F_data16:
      // Sixteen bytes do not fit in u, so the value is stepped over and stays V_NONE.
      skip(c, 16);
      return true;
    case F_udata:
      v->cls = V_UNSIGNED;
      v->u = uleb(c);
      return true;
    case F_sdata:
      v->cls = V_SIGNED;
      v->u = static_cast<uint64_t>(sleb(c));
      return true;
    case F_implicit_const:
      v->cls = V_SIGNED;
      // Takes no bytes from the entry; the value was stored with the abbreviation.
      v->u = static_cast<uint64_t>(implicit);
      return true;
    case F_flag:
      v->cls = V_FLAG;
      v->u = u8(c);
      return true;
    case F_flag_present:
      v->cls = V_FLAG;
      // Takes no bytes either: the attribute's presence is its value.
      v->u = 1;
      return true;
    case F_string:
      v->cls = V_STRING;
      v->text = cstr(c);
      return true;
    case F_strp:
    case F_line_strp: {
      const uint64_t off = read_le(c, u.offset_size);
      // Without this test the 0 of a failed read would be looked up as a real offset, and a
      // truncated unit could be reported as a bad string offset.
      if (c.bad) return true;
      v->cls = V_STRING;
      v->text = section_text(u.image->sec[form == F_strp ? DWS_STR : DWS_LINE_STR], off);
      // Kept apart from c.bad, since the cursor itself is fine and could go on; read_die turns it
      // into a fault of its own.
      if (!v->text) u.bad_offset = true;
      return true;
    }
    case F_strp_sup:
    case F_GNU_strp_alt:
      skip(c, u.offset_size);
      return true;  // text of another file
    case F_strx:
    case F_GNU_str_index:
      v->cls = V_STRING;
      v->text = indexed_text(u, uleb(c));
      return true;
    case F_strx1:
      v->cls = V_STRING;
      v->text = indexed_text(u, u8(c));
      return true;
    case F_strx2:
      v->cls = V_STRING;
      v->text = indexed_text(u, u16(c));
      return true;
    case F_strx3:
      v->cls = V_STRING;
      v->text = indexed_text(u, read_le(c, 3));
      return true;
    case F_strx4:
      v->cls = V_STRING;
      v->text = indexed_text(u, u32(c));
      return true;
    case F_addrx:
    case F_GNU_addr_index:
    case F_addrx1:
    case F_addrx2:
    case F_addrx3:
    case F_addrx4: {
      uint64_t index;
      // The four fixed-size forms have consecutive codes, so the difference gives the byte count:
      // F_addrx3 is 0x2b - 0x29 + 1 = 3.
      if (form == F_addrx || form == F_GNU_addr_index)
        index = uleb(c);
      else
        index = read_le(c, static_cast<unsigned>(form - F_addrx1 + 1));
      v->cls = V_ADDRESS;
      v->u = indexed_address(u.image, u.addr_base, u.address_size, index);
      return true;
    }
    case F_ref1:
      v->cls = V_REF;
      // Made relative to the section, so that it can be compared with DwDie::offset: 0x2D in a
      // unit at 0x100 becomes 0x12D. The other ref forms below do the same, except ref_addr, which
      // already counts from the section's start.
      v->u = u.unit_offset + static_cast<uint64_t>(u8(c));
      return true;
    case F_ref2:
      v->cls = V_REF;
      v->u = u.unit_offset + static_cast<uint64_t>(u16(c));
      return true;
    case F_ref4:
      v->cls = V_REF;
      v->u = u.unit_offset + static_cast<uint64_t>(u32(c));
      return true;
    case F_ref8:
      v->cls = V_REF;
      v->u = u.unit_offset + read_le(c, 8);
      return true;
    case F_ref_udata:
      v->cls = V_REF;
      v->u = u.unit_offset + uleb(c);
      return true;
    case F_ref_addr:
      // An address-sized offset in version 2, an offset-sized one after it.
      v->cls = V_REF;
      v->u = read_le(c, u.version <= 2 ? u.address_size : u.offset_size);
      return true;
    case F_ref_sig8:
      skip(c, 8);
      return true;  // a type unit's signature: not followed
    case F_ref_sup4:
      skip(c, 4);
      return true;
    case F_ref_sup8:
      skip(c, 8);
      return true;
    case F_GNU_ref_alt:
      skip(c, u.offset_size);
      return true;
    case F_sec_offset:
      v->cls = V_SECOFF;
      v->u = read_le(c, u.offset_size);
      return true;
    case F_rnglistx:
      v->cls = V_RNGLISTX;
      v->u = uleb(c);
      return true;
    case F_loclistx:
      v->cls = V_LOCLISTX;
      v->u = uleb(c);
      return true;
    case F_block1:
    case F_block2:
    case F_block4:
    case F_block:
    case F_exprloc: {
      uint64_t n;
      if (form == F_block1)
        n = u8(c);
      else if (form == F_block2)
        n = u16(c);
      else if (form == F_block4)
        n = u32(c);
      else
        n = uleb(c);
      // Checked before the length is cut to 32 bits and before block is set, so a V_BLOCK value
      // lies wholly inside the cursor's view.
      if (!need(c, n)) return true;
      v->cls = V_BLOCK;
      v->block = c.p;
      v->size = static_cast<uint32_t>(n);
      c.p += n;
      return true;
    }
    default:
      // An unknown form has an unknown size, so nothing after it in the unit can be located.
      return false;
  }
}

bool is_constant(const Value& v) { return v.cls == V_UNSIGNED || v.cls == V_SIGNED; }

// ---- abbreviations ------------------------------------------------------------------------

// One attribute of an abbreviation: its name, its form and, for DW_FORM_implicit_const, the
// value the abbreviation itself carries.
struct AttrForm {
  uint16_t at;
  uint16_t form;
  int64_t implicit;
};
struct Abbrev {
  uint64_t code;
  uint16_t tag;
  bool children;
  uint32_t first, count;  // its attributes in the table's `attrs`
};
// One decoded abbreviation table. The attributes of all abbreviations lie in one vector, and each
// Abbrev names its stretch: if the first has 5, the second starts at 5. This avoids a vector per
// abbreviation, and the storage is kept from table to table.
struct AbbrevTable {
  bool valid;
  // Together with valid, the key by which parse_abbrevs knows that this table is already decoded.
  uint64_t offset;
  std::vector<Abbrev> list;
  std::vector<AttrForm> attrs;
  std::vector<uint32_t> direct;  // code -> list index + 1, for the small codes gcc numbers densely
};

// Limits `direct` to 4096 slots; without it one huge code in the data would make parse_abbrevs
// resize the vector to that size.
constexpr uint64_t DIRECT_CODES = 4096;

// Decodes the abbreviation table at offset into *t, up to the code 0 that ends it. False when the
// offset is outside the section or the table runs past its end.
bool parse_abbrevs(const DwImage* image, uint64_t offset, AbbrevTable* t) {
  // Units can share a table; one that names the same offset as the last decoded table uses it as
  // it is.
  if (t->valid && t->offset == offset) return true;
  // Stays false until the closing 0 is reached, so a half-read table is not taken for a good one
  // by the next unit with this offset.
  t->valid = false;
  t->list.clear();
  t->attrs.clear();
  t->direct.clear();
  const DwSection& s = image->sec[DWS_ABBREV];
  if (!s.data || offset >= s.size) return false;
  Cursor c = cursor(s.data + offset, s.size - offset);
  while (true) {
    const uint64_t code = uleb(c);
    // Must come before the test for 0: a failed read also gives 0 and would pass for the end of
    // the table.
    if (c.bad) return false;
    if (code == 0) break;
    Abbrev a;
    a.code = code;
    a.tag = static_cast<uint16_t>(uleb(c));
    a.children = u8(c) != 0;
    a.first = static_cast<uint32_t>(t->attrs.size());
    while (true) {
      AttrForm pair;
      pair.at = static_cast<uint16_t>(uleb(c));
      pair.form = static_cast<uint16_t>(uleb(c));
      // The constant of DW_FORM_implicit_const follows the form right here in the table. Leaving
      // it unread would shift all later pairs.
      pair.implicit = pair.form == F_implicit_const ? sleb(c) : 0;
      // Tested before the 0, 0 pair that ends the list, because reads past the end give the same
      // two zeros.
      if (c.bad) return false;
      if (pair.at == 0 && pair.form == 0) break;
      t->attrs.push_back(pair);
    }
    a.count = static_cast<uint32_t>(t->attrs.size()) - a.first;
    if (code < DIRECT_CODES) {
      if (t->direct.size() <= code) t->direct.resize(code + 1, 0);
      // Index + 1, so that 0 can mean no such code. The first of two equal codes is kept, as in
      // the linear search of find_abbrev.
      if (!t->direct[code]) t->direct[code] = static_cast<uint32_t>(t->list.size()) + 1;
    }
    t->list.push_back(a);
  }
  t->valid = true;
  t->offset = offset;
  return true;
}

// Looks a code up through `direct` when it is small, else by a search of the list. With codes 1
// and 3 declared in that order, `direct` is {0, 1, 0, 2}: code 3 gives list[1] and code 2 gives
// null.
const Abbrev* find_abbrev(const AbbrevTable& t, uint64_t code) {
  if (code < t.direct.size()) return t.direct[code] ? &t.list[t.direct[code] - 1] : nullptr;
  // Each small code declared would have widened `direct` to hold it, so one beyond its size does
  // not exist and needs no search.
  if (code < DIRECT_CODES) return nullptr;
  for (const Abbrev& a : t.list)
    if (a.code == code) return &a;
  return nullptr;
}

// ---- entries ------------------------------------------------------------------------------

enum Attr : uint16_t {
  AT_location = 0x02,
  AT_name = 0x03,
  AT_byte_size = 0x0b,
  AT_stmt_list = 0x10,
  AT_low_pc = 0x11,
  AT_high_pc = 0x12,
  AT_comp_dir = 0x1b,
  AT_const_value = 0x1c,
  AT_upper_bound = 0x2f,
  AT_abstract_origin = 0x31,
  AT_artificial = 0x34,
  AT_count = 0x37,
  AT_data_member_location = 0x38,
  AT_decl_file = 0x3a,
  AT_declaration = 0x3c,
  AT_encoding = 0x3e,
  AT_external = 0x3f,
  AT_frame_base = 0x40,
  AT_declaration_of = 0x47,  // a definition names the declaration it completes
  AT_type = 0x49,
  AT_ranges = 0x55,
  AT_linkage_name = 0x6e,
  AT_str_offsets_base = 0x72,
  AT_addr_base = 0x73,
  AT_rnglists_base = 0x74,
  AT_MIPS_linkage_name = 0x2007,
};

constexpr uint8_t DW_OP_plus_uconst = 0x23;

// Stores one value in the entry or, for the attributes that describe the unit, in *unit. A value
// of an unexpected class is mostly ignored and its DWF_ flag stays clear. The flags are needed
// because 0 is a possible value for these fields and cannot mean absent.
void apply(DwDie* d, DwUnit* unit, const AttrForm& pair, const Value& v, bool* high_is_length) {
  switch (pair.at) {
    case AT_name:
      d->name = v.text;
      break;
    case AT_linkage_name:
    case AT_MIPS_linkage_name:
      d->linkage_name = v.text;
      break;
    case AT_comp_dir:
      unit->comp_dir = v.text;
      break;
    case AT_type:
      if (v.cls == V_REF) d->type = static_cast<uint32_t>(v.u);
      break;
    case AT_declaration_of:
      if (v.cls == V_REF) d->declaration = static_cast<uint32_t>(v.u);
      break;
    case AT_abstract_origin:
      if (v.cls == V_REF) d->abstract_origin = static_cast<uint32_t>(v.u);
      break;
    case AT_decl_file:
      if (is_constant(v)) d->decl_file = static_cast<uint32_t>(v.u);
      break;
    case AT_encoding:
      d->encoding = static_cast<uint8_t>(v.u);
      break;
    case AT_declaration:
      // The value is tested, not just the attribute's presence: DW_FORM_flag can carry an explicit
      // 0.
      if (v.u) d->flags |= DWF_DECLARATION;
      break;
    case AT_external:
      if (v.u) d->flags |= DWF_EXTERNAL;
      break;
    case AT_artificial:
      if (v.u) d->flags |= DWF_ARTIFICIAL;
      break;
    case AT_low_pc:
      if (v.cls == V_ADDRESS) {
        d->low_pc = v.u;
        d->flags |= DWF_LOW_PC;
      }
      break;
    case AT_high_pc:
      if (v.cls == V_ADDRESS || is_constant(v)) {
        d->high_pc = v.u;
        d->flags |= DWF_HIGH_PC;
        *high_is_length = v.cls != V_ADDRESS;  // a constant is the length from low_pc (v4+)
      }
      break;
    case AT_byte_size:
      if (is_constant(v)) {
        d->byte_size = v.u;
        d->flags |= DWF_BYTE_SIZE;
      }
      break;
    case AT_upper_bound:
      if (is_constant(v)) {
        d->upper_bound = static_cast<int64_t>(v.u);
        d->flags |= DWF_UPPER_BOUND;
      }
      break;
    case AT_count:
      if (is_constant(v)) {
        d->count = static_cast<int64_t>(v.u);
        d->flags |= DWF_COUNT;
      }
      break;
    case AT_const_value:
      if (is_constant(v)) {
        // The cast brings back the sign of sdata and implicit_const values. The data forms were
        // zero-extended, so a data1 of 0xFF is 255 here, not -1.
        d->const_value = static_cast<int64_t>(v.u);
        d->flags |= DWF_CONST_VALUE;
      }
      break;
    case AT_data_member_location:
      if (is_constant(v)) {
        d->member_offset = static_cast<int64_t>(v.u);
        d->flags |= DWF_MEMBER_OFFSET;
      } else if (v.cls == V_BLOCK) {
        // Older compilers write the offset as DW_OP_plus_uconst N.
        Cursor e = cursor(v.block, v.size);
        // The bytes 23 08 mean offset 8. The number must also end exactly at the block's end, as
        // more operations after it would change the result.
        if (v.size >= 2 && u8(e) == DW_OP_plus_uconst) {
          const uint64_t n = uleb(e);
          if (!e.bad && e.p == e.end) {
            d->member_offset = static_cast<int64_t>(n);
            d->flags |= DWF_MEMBER_OFFSET;
            // Leaves the switch, so a plain offset is not recorded as an expression as well.
            break;
          }
        }
        // Any other expression is handed on undecoded, under DWF_MEMBER_EXPR, which tells it from
        // the location of a variable.
        d->location = v.block;
        d->location_size = v.size;
        d->flags |= DWF_MEMBER_EXPR;
      }
      break;
    case AT_location:
      if (v.cls == V_BLOCK) {
        d->location = v.block;
        d->location_size = v.size;
        d->flags |= DWF_LOCATION;
      } else if (v.cls != V_NONE) {
        d->flags |= DWF_LOCLIST;  // an offset or index of a location list
      }
      break;
    case AT_frame_base:
      if (v.cls == V_BLOCK) {
        d->frame_base = v.block;
        d->frame_base_size = v.size;
        d->flags |= DWF_FRAME_BASE;
      }
      break;
    case AT_ranges:
      // Versions before 4 have no sec_offset form and write section offsets as data4 or data8, so
      // plain unsigned values count too; the same holds for DW_AT_stmt_list below.
      if (v.cls == V_SECOFF || v.cls == V_UNSIGNED || v.cls == V_RNGLISTX) {
        d->ranges = v.u;
        d->flags |= DWF_RANGES | (v.cls == V_RNGLISTX ? static_cast<uint32_t>(DWF_RNGLISTX) : 0u);
      }
      break;
    case AT_stmt_list:
      if (v.cls == V_SECOFF || v.cls == V_UNSIGNED) {
        unit->has_line = true;
        unit->line_offset = v.u;
      }
      break;
    case AT_str_offsets_base:
      if (v.cls == V_SECOFF) unit->str_offsets_base = v.u;
      break;
    case AT_addr_base:
      if (v.cls == V_SECOFF) unit->addr_base = v.u;
      break;
    case AT_rnglists_base:
      if (v.cls == V_SECOFF) unit->rnglists_base = v.u;
      break;
    default:
      break;
  }
}

enum UnitFault { UNIT_OK, UNIT_TRUNCATED, UNIT_BAD_CODE, UNIT_BAD_FORM, UNIT_BAD_OFFSET };

struct Fault {
  UnitFault kind;
  uint32_t at;     // .debug_info offset of the entry
  uint64_t value;  // the code or form
};

// Reads the entry at the cursor into *d; false with the fault filled in.
bool read_die(Cursor& c, const Abbrev& a, const AbbrevTable& t, UnitContext& u, DwUnit* unit,
              DwDie* d, Fault* fault) {
  // Set by apply when high_pc came as a length, which cannot be resolved until all attributes are
  // read.
  bool high_is_length = false;
  for (uint32_t i = 0; i < a.count; i++) {
    const AttrForm& pair = t.attrs[a.first + i];
    Value v;
    // The three tests run in this order because read_form returns true for truncated data;
    // whichever fails first names the fault. *d may be partly filled by then, and the caller drops
    // it.
    if (!read_form(c, pair.form, pair.implicit, u, &v)) {
      *fault = {UNIT_BAD_FORM, d->offset, pair.form};
      return false;
    }
    if (c.bad) {
      *fault = {UNIT_TRUNCATED, d->offset, 0};
      return false;
    }
    if (u.bad_offset) {
      *fault = {UNIT_BAD_OFFSET, d->offset, 0};
      return false;
    }
    apply(d, unit, pair, v, &high_is_length);
  }
  // Done after the loop because high_pc may come before low_pc: low 0x401000 with length 0x2A
  // gives 0x40102A, the first address past the code.
  if (high_is_length && (d->flags & DWF_HIGH_PC)) d->high_pc += d->low_pc;
  if (a.children) d->flags |= DWF_CHILDREN;
  return true;
}

// Turns the fault of a skipped unit into a warning. f.value matters just for a bad code or form.
void report(const DwCallbacks* cb, uint32_t unit_offset, const Fault& f) {
  switch (f.kind) {
    case UNIT_TRUNCATED:
      warnf(cb, "unit at .debug_info offset 0x%X skipped: truncated at entry 0x%X", unit_offset,
            f.at);
      break;
    case UNIT_BAD_CODE:
      warnf(cb,
            "unit at .debug_info offset 0x%X skipped: bad abbreviation code %" PRIu64 " at 0x%X",
            unit_offset, f.value, f.at);
      break;
    case UNIT_BAD_FORM:
      warnf(cb, "unit at .debug_info offset 0x%X skipped: unknown form 0x%" PRIX64 " at 0x%X",
            unit_offset, f.value, f.at);
      break;
    case UNIT_BAD_OFFSET:
      warnf(cb, "unit at .debug_info offset 0x%X skipped: string offset past its section at 0x%X",
            unit_offset, f.at);
      break;
    default:
      break;
  }
}

}  // namespace

// Walks the units of .debug_info and hands each one that decodes completely to cb->unit. A broken
// unit is reported, counted as skipped and passed over by its length; a broken length ends the
// walk. No .debug_info gives zero counts.
DwReadStats dw_read_units(const DwImage* image, const DwCallbacks* cb) {
  DwReadStats stats{};
  const DwSection& info = image->sec[DWS_INFO];
  if (!info.data) return stats;
  AbbrevTable abbrevs{};
  std::vector<DwDie> dies;
  std::vector<uint32_t> parents;
  uint64_t at = 0;
  while (at < info.size) {
    const uint32_t unit_offset = static_cast<uint32_t>(at);
    Cursor h = cursor(info.data + at, info.size - at);
    uint64_t length = u32(h);
    uint8_t offset_size = 4;
    // This value announces the 64-bit format: the real length follows in 8 bytes, and the section
    // offsets in the unit take 8 bytes instead of 4.
    if (length == 0xFFFFFFFFu) {
      length = read_le(h, 8);
      offset_size = 8;
    } else if (length >= 0xFFFFFFF0u) {
      warnf(cb,
            "unit at .debug_info offset 0x%X: reserved length 0x%" PRIX64 ", the rest is skipped",
            unit_offset, length);
      stats.skipped++;
      break;
    }
    // The length counts from after the length field: 4 bytes past the unit's start, or 12 in the
    // 64-bit format.
    const uint64_t header = static_cast<uint64_t>(h.p - info.data);
    if (h.bad || length > info.size - header) {
      warnf(cb,
            "unit at .debug_info offset 0x%X: truncated (length 0x%" PRIX64 " past the section)",
            unit_offset, length);
      stats.skipped++;
      break;  // without a length there is no next unit to go on with
    }
    const uint64_t unit_end = header + length;
    // Moved on before the contents are looked at, so each `continue` below goes on with the next
    // unit.
    at = unit_end;
    // Ends at the unit's own end, so a damaged entry cannot read into the next unit.
    Cursor c = cursor(info.data + header, length);
    DwUnit unit{};
    unit.offset = unit_offset;
    unit.end = static_cast<uint32_t>(unit_end);
    unit.offset_size = offset_size;
    unit.version = u16(c);
    // Versions 2 to 4 have no type field; their units count as type 1, DW_UT_compile.
    unit.unit_type = 1;
    uint64_t abbrev_offset;
    if (unit.version >= 2 && unit.version <= 4) {
      // Version 5 turned the order round: there the address size comes before the abbreviation
      // offset.
      abbrev_offset = read_le(c, offset_size);
      unit.address_size = u8(c);
    } else if (unit.version == 5) {
      unit.unit_type = u8(c);
      unit.address_size = u8(c);
      abbrev_offset = read_le(c, offset_size);
      if (unit.unit_type == 4 || unit.unit_type == 5) skip(c, 8);  // skeleton/split: dwo id
      if (unit.unit_type == 2 || unit.unit_type == 6) skip(c, 8 + offset_size);  // type units
    } else {
      warnf(cb, "unit at .debug_info offset 0x%X skipped: unknown version %u", unit_offset,
            unit.version);
      stats.skipped++;
      continue;
    }
    if (c.bad) {
      warnf(cb, "unit at .debug_info offset 0x%X skipped: truncated header", unit_offset);
      stats.skipped++;
      continue;
    }
    // Later reads depend on these two sizes: read_le takes at most 8 bytes, and dw_read_ranges
    // picks its marker value by comparing with 4.
    if (unit.address_size != 4 && unit.address_size != 8) {
      warnf(cb, "unit at .debug_info offset 0x%X skipped: address size %u", unit_offset,
            unit.address_size);
      stats.skipped++;
      continue;
    }
    if (!parse_abbrevs(image, abbrev_offset, &abbrevs)) {
      warnf(cb,
            "unit at .debug_info offset 0x%X skipped: abbreviations at 0x%" PRIX64
            " past or broken in .debug_abbrev",
            unit_offset, abbrev_offset);
      stats.skipped++;
      continue;
    }
    UnitContext u{image, unit_offset, unit.version, unit.address_size, offset_size, 0, 0, false, 0};
    // The unit entry names the bases of indexed strings and addresses, perhaps after an
    // attribute that needs them: read it once for the bases alone.
    {
      // A copy, so c still stands at the unit's first entry for the full read below.
      Cursor pre = c;
      const Abbrev* a = find_abbrev(abbrevs, uleb(pre));
      if (a) {
        DwDie d{};
        Fault f;
        UnitContext pu = u;
        pu.bad_offset = false;
        // The result is ignored: a fault here shows up again in the full read, which reports it.
        // Indexed texts looked up with a base not yet known are dropped with d.
        read_die(pre, *a, abbrevs, pu, &unit, &d, &f);
        u.str_offsets_base = unit.str_offsets_base;
        u.addr_base = unit.addr_base;
      }
      // The trial read may have set these two through apply; they are cleared so that the full
      // read alone decides them. The bases in unit are kept.
      unit.comp_dir = nullptr;
      unit.has_line = false;
    }
    dies.clear();
    parents.clear();
    Fault fault{UNIT_OK, 0, 0};
    while (c.p < c.end) {
      // c points into info.data, so this is an offset from the section's start, the same measure
      // references use.
      const uint32_t die_offset = static_cast<uint32_t>(c.p - info.data);
      const uint64_t code = uleb(c);
      if (c.bad) {
        fault = {UNIT_TRUNCATED, die_offset, 0};
        break;
      }
      if (code == 0) {
        // A 0 closes the innermost open list of children. Further zeros, such as padding at the
        // unit's end, find no parent and are passed over.
        if (!parents.empty()) parents.pop_back();
        continue;
      }
      const Abbrev* a = find_abbrev(abbrevs, code);
      if (!a) {
        fault = {UNIT_BAD_CODE, die_offset, code};
        break;
      }
      DwDie d{};
      d.offset = die_offset;
      // The index in dies of the innermost entry whose children are still open; DW_NONE for the
      // unit's first entry.
      d.parent = parents.empty() ? DW_NONE : parents.back();
      d.tag = a->tag;
      if (!read_die(c, *a, abbrevs, u, &unit, &d, &fault)) break;
      dies.push_back(d);
      // Parents are kept as indexes because dies may move its storage as it grows.
      if (a->children) parents.push_back(static_cast<uint32_t>(dies.size() - 1));
    }
    // One fault drops the whole unit: the callback gets complete units or none. A unit without any
    // entry counts as truncated.
    if (fault.kind != UNIT_OK || dies.empty()) {
      if (fault.kind == UNIT_OK) fault = {UNIT_TRUNCATED, unit_offset, 0};
      report(cb, unit_offset, fault);
      stats.skipped++;
      continue;
    }
    unit.name = dies[0].name;
    // Range lists start from this address until an entry in the list sets another base.
    unit.base_address = dies[0].low_pc;
    // Taken after the last push_back, which could have moved the storage. The next unit reuses the
    // vector, so the callback must copy entries it wants to keep.
    unit.dies = dies.data();
    unit.count = static_cast<uint32_t>(dies.size());
    stats.units++;
    stats.dies += dies.size();
    // A callback that returns false ends the walk; its unit is already in the counts.
    if (cb && cb->unit && !cb->unit(cb->context, &unit)) break;
  }
  return stats;
}

// Binary search for the first entry at or after offset, then a test for an exact match. It needs
// the entries in rising offset order, which is how dw_read_units appends them. An offset between
// two entries, or a unit with none, gives DW_NONE.
uint32_t dw_find_die(const DwUnit* unit, uint32_t offset) {
  uint32_t lo = 0, hi = unit->count;
  while (lo < hi) {
    const uint32_t mid = lo + (hi - lo) / 2;
    if (unit->dies[mid].offset < offset)
      lo = mid + 1;
    else
      hi = mid;
  }
  return lo < unit->count && unit->dies[lo].offset == offset ? lo : DW_NONE;
}

// ---- ranges -------------------------------------------------------------------------------

bool dw_read_ranges(const DwImage* image, const DwUnit* unit, const DwDie* die,
                    std::vector<DwRange>* out, const DwCallbacks* cb) {
  out->clear();
  // An entry without DW_AT_ranges is no failure: true with an empty list.
  if (!(die->flags & DWF_RANGES)) return true;
  const uint8_t as = unit->address_size;
  // In lists before version 5, a pair starting with the largest address sets a new base instead of
  // giving a range.
  const uint64_t max_address = as == 4 ? 0xFFFFFFFFull : ~0ull;
  uint64_t base = unit->base_address;
  if (unit->version < 5) {
    const DwSection& s = image->sec[DWS_RANGES];
    if (!s.data || die->ranges >= s.size) {
      warnf(cb, "ranges of entry 0x%X: offset 0x%" PRIX64 " past .debug_ranges", die->offset,
            die->ranges);
      return false;
    }
    Cursor c = cursor(s.data + die->ranges, s.size - die->ranges);
    while (true) {
      const uint64_t b = read_le(c, as), e = read_le(c, as);
      // Tested before the pair of zeros that ends the list, since a read past the end gives zeros
      // as well.
      if (c.bad) {
        warnf(cb, "ranges of entry 0x%X: list at 0x%" PRIX64 " runs past .debug_ranges",
              die->offset, die->ranges);
        return false;
      }
      if (b == 0 && e == 0) return true;
      // With 4-byte addresses the pair FFFFFFFF, 500000 makes 0x500000 the base, and 10, 20 after
      // it gives 0x500010 to 0x500020.
      if (b == max_address)
        base = e;
      else
        out->push_back({base + b, base + e});
    }
  }
  const DwSection& s = image->sec[DWS_RNGLISTS];
  uint64_t offset = die->ranges;
  if (die->flags & DWF_RNGLISTX) {
    // An index into the offsets table that follows the list header at rnglists_base.
    const uint64_t entry = unit->rnglists_base + die->ranges * unit->offset_size;
    // entry > s.size comes first so that the subtraction cannot wrap around.
    if (!s.data || entry > s.size || s.size - entry < unit->offset_size) {
      warnf(cb, "ranges of entry 0x%X: index %" PRIu64 " past .debug_rnglists", die->offset,
            die->ranges);
      return false;
    }
    Cursor c = cursor(s.data + entry, unit->offset_size);
    // The table holds offsets counted from rnglists_base, not from the section's start. With base
    // 12, index 2 and 4-byte offsets the slot is at 20, and its value plus 12 is where the list
    // begins.
    offset = unit->rnglists_base + read_le(c, unit->offset_size);
  }
  if (!s.data || offset >= s.size) {
    warnf(cb, "ranges of entry 0x%X: offset 0x%" PRIX64 " past .debug_rnglists", die->offset,
          offset);
    return false;
  }
  Cursor c = cursor(s.data + offset, s.size - offset);
  while (true) {
    const uint8_t kind = u8(c);
    // Kind 0 ends the list, and a failed read gives 0 too, so a list cut off here must be caught
    // before the switch.
    if (c.bad) break;
    // Kinds 1 and 5 set the base, 4 gives offsets from it, and 2, 3, 6 and 7 give addresses that
    // ignore it. Kinds 1 to 3 find theirs through .debug_addr.
    switch (kind) {
      case 0:
        return true;  // DW_RLE_end_of_list
      case 1:
        base = indexed_address(image, unit->addr_base, as, uleb(c));
        break;
      case 2: {
        const uint64_t b = indexed_address(image, unit->addr_base, as, uleb(c));
        const uint64_t e = indexed_address(image, unit->addr_base, as, uleb(c));
        out->push_back({b, e});
        break;
      }
      case 3: {
        const uint64_t b = indexed_address(image, unit->addr_base, as, uleb(c));
        // The start was read in its own statement above, because the length follows it in the
        // data.
        out->push_back({b, b + uleb(c)});
        break;
      }
      case 4: {
        const uint64_t b = uleb(c), e = uleb(c);
        out->push_back({base + b, base + e});
        break;
      }
      case 5:
        base = read_le(c, as);
        break;
      case 6: {
        const uint64_t b = read_le(c, as), e = read_le(c, as);
        out->push_back({b, e});
        break;
      }
      case 7: {
        const uint64_t b = read_le(c, as);
        out->push_back({b, b + uleb(c)});
        break;
      }
      default:
        warnf(cb, "ranges of entry 0x%X: unknown range kind %u at 0x%X", die->offset, kind,
              static_cast<uint32_t>(c.p - 1 - s.data));
        return false;
    }
    // Catches operands that ran past the end. The break leaves the loop for the warning below;
    // ranges pushed so far stay in *out.
    if (c.bad) break;
  }
  warnf(cb, "ranges of entry 0x%X: list at 0x%" PRIX64 " runs past .debug_rnglists", die->offset,
        offset);
  return false;
}

// ---- line programs ------------------------------------------------------------------------

namespace {

enum : uint8_t {
  LNS_copy = 1,
  LNS_advance_pc,
  LNS_advance_line,
  LNS_set_file,
  LNS_set_column,
  LNS_negate_stmt,
  LNS_set_basic_block,
  LNS_const_add_pc,
  LNS_fixed_advance_pc,
  LNS_set_prologue_end,
  LNS_set_epilogue_begin,
  LNS_set_isa,
};
// Extended operations: in the program a 0 byte and a length come before the operation's code.
enum : uint8_t { LNE_end_sequence = 1, LNE_set_address, LNE_define_file, LNE_set_discriminator };
enum : uint16_t { LNCT_path = 1, LNCT_directory_index = 2 };

// One entry of a version 5 directory or file table: the path and the directory index; the
// other contents (time, size, MD5, vendor kinds) are read past.
bool read_entry_format(Cursor& c, const std::vector<std::pair<uint16_t, uint16_t>>& format,
                       UnitContext& u, const char** path, uint64_t* dir) {
  *path = nullptr;
  *dir = 0;
  for (const auto& f : format) {
    Value v;
    // The format pairs hold no implicit constant, so 0 is passed. A table has no later test for
    // truncation, hence c.bad here.
    if (!read_form(c, f.second, 0, u, &v) || c.bad) return false;
    if (f.first == LNCT_path)
      *path = v.text;
    else if (f.first == LNCT_directory_index && is_constant(v))
      *dir = v.u;
  }
  // A path whose offset lies outside its string section makes the whole table malformed.
  return !u.bad_offset;
}

// Reads a version 5 table: a list of (content, form) pairs, a count, then that many entries laid
// out by the pairs. It is called first for the directories, filling *dirs, then for the files,
// which find their directory there by index; an index out of range leaves the directory null.
bool read_v5_table(Cursor& c, UnitContext& u, std::vector<const char*>* dirs, DwLines* out,
                   bool files) {
  const uint8_t format_count = u8(c);
  std::vector<std::pair<uint16_t, uint16_t>> format;
  for (uint8_t i = 0; i < format_count; i++) {
    const uint16_t kind = static_cast<uint16_t>(uleb(c));
    format.push_back({kind, static_cast<uint16_t>(uleb(c))});
  }
  const uint64_t count = uleb(c);
  if (c.bad) return false;
  for (uint64_t i = 0; i < count; i++) {
    const char* path;
    uint64_t dir;
    // Each entry takes at least one byte when it has a format; an empty format with a huge
    // count would loop without reading, so it is taken as malformed.
    if (format.empty() || !read_entry_format(c, format, u, &path, &dir)) return false;
    if (files)
      out->files.push_back({dir < dirs->size() ? (*dirs)[dir] : nullptr, path});
    else
      dirs->push_back(path);
  }
  return true;
}

}  // namespace

// Reads the unit's line program: the header, the directory and file tables, then the operations,
// which run a small state machine whose registers are written out as rows. False after a warning
// when something is malformed; files and rows read until then stay in *out.
bool dw_read_lines(const DwImage* image, const DwUnit* unit, DwLines* out, const DwCallbacks* cb) {
  out->version = 0;
  out->files.clear();
  out->rows.clear();
  // A unit without a line program is no failure: true with version 0 and empty lists.
  if (!unit->has_line) return true;
  const DwSection& s = image->sec[DWS_LINE];
  if (!s.data || unit->line_offset >= s.size) {
    warnf(cb, "line program of unit 0x%X: offset 0x%" PRIX64 " past .debug_line", unit->offset,
          unit->line_offset);
    return false;
  }
  const uint32_t at = static_cast<uint32_t>(unit->line_offset);
  Cursor h = cursor(s.data + at, s.size - at);
  uint64_t length = u32(h);
  uint8_t offset_size = 4;
  if (length == 0xFFFFFFFFu) {
    length = read_le(h, 8);
    offset_size = 8;
  }
  if (h.bad || length > static_cast<uint64_t>(h.end - h.p)) {
    warnf(cb, "line program at .debug_line offset 0x%X: truncated", at);
    return false;
  }
  // Limited to this program's length, so its operations cannot run on into the next program in the
  // section.
  Cursor c = cursor(h.p, length);
  const uint16_t version = u16(c);
  out->version = version;
  if (version < 2 || version > 5) {
    warnf(cb, "line program at .debug_line offset 0x%X: unknown version %u", at, version);
    return false;
  }
  // Version 5 states the address size in its own header; older programs use the unit's.
  uint8_t address_size = unit->address_size;
  if (version == 5) {
    address_size = u8(c);
    u8(c);  // segment selector size
  }
  const uint64_t header_length = read_le(c, offset_size);
  if (c.bad || header_length > static_cast<uint64_t>(c.end - c.p)) {
    warnf(cb, "line program at .debug_line offset 0x%X: truncated header", at);
    return false;
  }
  // The operations are found by the header's length, not by where the tables stop, so header data
  // this reader does not know is passed over.
  const uint8_t* program = c.p + header_length;
  const uint8_t min_inst = u8(c);
  if (version >= 4) u8(c);  // maximum operations per instruction: 1 on x86
  const bool default_is_stmt = u8(c) != 0;
  (void)default_is_stmt;
  // Signed: special opcodes can move the line backwards.
  const int8_t line_base = static_cast<int8_t>(u8(c));
  const uint8_t line_range = u8(c);
  const uint8_t opcode_base = u8(c);
  uint8_t lengths[256] = {0};
  // Operand counts of the standard opcodes, indexed by opcode: an opcode_base of 13 fills 1 to 12.
  // The array has a slot for any byte value.
  for (unsigned i = 1; i < opcode_base; i++) lengths[i] = u8(c);
  // line_range is a divisor below. An opcode_base of 0 would make each byte a special opcode, even
  // the 0 that starts an extended operation.
  if (c.bad || line_range == 0 || opcode_base == 0 || (address_size != 4 && address_size != 8)) {
    warnf(cb, "line program at .debug_line offset 0x%X: malformed header", at);
    return false;
  }
  UnitContext u{image,           unit->offset, unit->version,
                address_size,    offset_size,  unit->str_offsets_base,
                unit->addr_base, false,        0};
  if (version == 5) {
    std::vector<const char*> dirs;
    // The directories must be read before the files, which refer to them by index.
    if (!read_v5_table(c, u, &dirs, out, false) || !read_v5_table(c, u, &dirs, out, true)) {
      warnf(cb, "line program at .debug_line offset 0x%X: malformed file table", at);
      return false;
    }
  } else {
    // Directory 0 is the unit's own folder; file 0 does not exist before version 5.
    std::vector<const char*> dirs{unit->comp_dir};
    while (true) {
      const char* d = cstr(c);
      if (c.bad) break;
      if (!*d) break;
      dirs.push_back(d);
    }
    // Files are numbered from 1 before version 5; this empty entry lets the file number in a row
    // index the vector directly.
    out->files.push_back({nullptr, nullptr});
    while (!c.bad) {
      const char* name = cstr(c);
      if (c.bad || !*name) break;
      const uint64_t dir = uleb(c);
      uleb(c);  // time
      uleb(c);  // size
      // A directory number outside the table leaves the directory null but keeps the file, so the
      // numbers of later files stay right.
      out->files.push_back({dir < dirs.size() ? dirs[dir] : nullptr, name});
    }
    if (c.bad) {
      warnf(cb, "line program at .debug_line offset 0x%X: malformed file table", at);
      return false;
    }
  }
  if (program > c.end) program = c.end;
  Cursor p = cursor(program, static_cast<uint64_t>(c.end - program));
  // The state machine's registers.
  uint64_t address = 0;
  uint32_t file = 1, line = 1;
  // Adds a row from the current registers. With end set, its address is the first one past the
  // sequence and not itself code on that line.
  auto emit = [&](bool end) {
    out->rows.push_back({address, file, line, end ? uint8_t(1) : uint8_t(0)});
  };
  auto reset = [&] {
    address = 0;
    file = 1;
    line = 1;
  };
  while (p.p < p.end) {
    const uint8_t op = u8(p);
    // Tested before the switch because opcode_base is the program's own: with a base of 10,
    // opcodes 10 to 12 are special ones, not the standard ones named above.
    if (op >= opcode_base) {
      // One special opcode moves both address and line and adds a row. With opcode_base 13,
      // line_base -5 and line_range 14, opcode 75 gives 62: the address grows by 62 / 14 = 4
      // instructions and the line by -5 + 62 % 14 = 1.
      const unsigned adjusted = static_cast<unsigned>(op - opcode_base);
      address += static_cast<uint64_t>(adjusted / line_range) * min_inst;
      line += static_cast<uint32_t>(line_base + static_cast<int>(adjusted % line_range));
      emit(false);
      continue;
    }
    switch (op) {
      case 0: {
        const uint64_t n = uleb(p);
        // The length includes the operation's code, so 0 is malformed. Setting bad leaves the loop
        // through the test after the switch.
        if (p.bad || n == 0 || n > static_cast<uint64_t>(p.end - p.p)) {
          p.bad = true;
          break;
        }
        const uint8_t* next = p.p + n;
        const uint8_t sub = u8(p);
        if (sub == LNE_end_sequence) {
          emit(true);
          // The next sequence starts from fresh registers and sets its own address.
          reset();
        } else if (sub == LNE_set_address) {
          // The address takes what the length leaves after the code byte: a length of 5 means 4
          // bytes, 9 means 8.
          address = read_le(p, n - 1 <= 8 ? static_cast<unsigned>(n - 1) : 8);
        } else if (sub == LNE_define_file) {
          Cursor f = cursor(p.p, static_cast<uint64_t>(next - p.p));
          const char* name = cstr(f);
          const uint64_t dir = uleb(f);
          // The directory table is out of scope here, so just directory 0, the unit's own folder,
          // is resolved.
          if (!f.bad) out->files.push_back({dir == 0 ? unit->comp_dir : nullptr, name});
        }
        p.p = next;  // DW_LNE_set_discriminator and vendor operations: their length is given
        break;
      }
      case LNS_copy:
        emit(false);
        break;
      case LNS_advance_pc:
        address += uleb(p) * min_inst;
        break;
      case LNS_advance_line:
        line += static_cast<uint32_t>(sleb(p));
        break;
      case LNS_set_file:
        file = static_cast<uint32_t>(uleb(p));
        break;
      case LNS_const_add_pc:
        // The address step of special opcode 255, without a line change or a row. With opcode_base
        // 13 and line_range 14 it is 242 / 14 = 17 instructions.
        address += static_cast<uint64_t>((255u - opcode_base) / line_range) * min_inst;
        break;
      case LNS_fixed_advance_pc:
        // A plain two-byte operand, not LEB128 and not multiplied by min_inst.
        address += u16(p);
        break;
      // These four have no operands, and the rows keep nothing of what they set, so there is
      // nothing to read or store.
      case LNS_negate_stmt:
      case LNS_set_basic_block:
      case LNS_set_prologue_end:
      case LNS_set_epilogue_begin:
        break;
      default:
        // DW_LNS_set_column, DW_LNS_set_isa and opcodes of later versions: as many LEB128
        // operands as the header says.
        for (unsigned i = 0; i < lengths[op] && !p.bad; i++) uleb(p);
        break;
    }
    if (p.bad) break;
  }
  if (p.bad) {
    warnf(cb, "line program at .debug_line offset 0x%X: truncated at 0x%X", at,
          static_cast<uint32_t>(p.end - s.data));
    return false;
  }
  return true;
}
