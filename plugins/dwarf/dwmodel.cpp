#include "plugins/dwarf/dwmodel.h"

#include <cstring>

namespace {

constexpr uint8_t OP_addr = 0x03;
constexpr uint8_t OP_reg5 = 0x55;   // EBP
constexpr uint8_t OP_breg5 = 0x75;  // EBP + offset
constexpr uint8_t OP_fbreg = 0x91;
constexpr uint8_t OP_call_frame_cfa = 0x9c;
constexpr uint8_t OP_addrx = 0xa1;
constexpr uint8_t OP_GNU_addr_index = 0xfb;

// gcc's i686 code sets up EBP after pushing it below the return address: the canonical frame
// address (the caller's ESP before the call) is EBP + 8.
constexpr int64_t CFA_FROM_EBP = 8;
constexpr int RESOLVE_DEPTH = 16;  // declaration/abstract origin chains followed

bool absolute(const char* p) { return p[0] == '/' || p[0] == '\\' || (p[0] && p[1] == ':'); }

bool sleb_exact(const uint8_t* p, uint32_t n, int64_t* out) {
  uint64_t v = 0;
  unsigned shift = 0;
  for (uint32_t i = 0; i < n; i++) {
    const uint8_t b = p[i];
    if (shift < 64) v |= static_cast<uint64_t>(b & 0x7F) << shift;
    shift += 7;
    if (!(b & 0x80)) {
      if (i + 1 != n) return false;  // more operations follow: not the simple form
      if (shift < 64 && (b & 0x40)) v |= ~static_cast<uint64_t>(0) << shift;
      *out = static_cast<int64_t>(v);
      return true;
    }
  }
  return false;
}

// The frame base as an offset from EBP; false for a base the frame model cannot express.
bool frame_base_from_ebp(const DwDie& f, int64_t* out) {
  if (!(f.flags & DWF_FRAME_BASE) || f.frame_base_size == 0) return false;
  const uint8_t* e = f.frame_base;
  if (f.frame_base_size == 1 && e[0] == OP_call_frame_cfa) {
    *out = CFA_FROM_EBP;
    return true;
  }
  if (f.frame_base_size == 1 && e[0] == OP_reg5) {
    *out = 0;
    return true;
  }
  if (e[0] == OP_breg5) return sleb_exact(e + 1, f.frame_base_size - 1, out);
  return false;
}

// A variable's location as an offset from EBP; false when it is anything else.
bool variable_shift(const DwDie& v, bool has_base, int64_t base, int32_t* out) {
  if (!(v.flags & DWF_LOCATION) || v.location_size < 2) return false;
  int64_t n;
  int64_t shift;
  if (v.location[0] == OP_fbreg && has_base && sleb_exact(v.location + 1, v.location_size - 1, &n))
    shift = base + n;
  else if (v.location[0] == OP_breg5 && sleb_exact(v.location + 1, v.location_size - 1, &n))
    shift = n;
  else
    return false;
  if (shift < INT32_MIN || shift > INT32_MAX) return false;
  *out = static_cast<int32_t>(shift);
  return true;
}

// A global's address: DW_OP_addr A (or its indexed form) and nothing after it.
bool global_address(const DwImage* image, const DwUnit* unit, const DwDie& v, uint64_t* out) {
  if (!(v.flags & DWF_LOCATION) || v.location_size == 0) return false;
  const uint8_t* e = v.location;
  if (e[0] == OP_addr && v.location_size == 1u + unit->address_size) {
    uint64_t a = 0;
    for (unsigned i = 0; i < unit->address_size; i++)
      a |= static_cast<uint64_t>(e[1 + i]) << (8 * i);
    *out = a;
    return true;
  }
  if (e[0] == OP_addrx || e[0] == OP_GNU_addr_index) {
    uint64_t index = 0;
    unsigned shift = 0;
    uint32_t i = 1;
    for (; i < v.location_size; i++) {
      if (shift < 64) index |= static_cast<uint64_t>(e[i] & 0x7F) << shift;
      shift += 7;
      if (!(e[i] & 0x80)) break;
    }
    if (i + 1 != v.location_size) return false;
    const DwSection& s = image->sec[DWS_ADDR];
    const uint64_t at = unit->addr_base + index * unit->address_size;
    if (!s.data || at > s.size || s.size - at < unit->address_size) return false;
    uint64_t a = 0;
    for (unsigned k = 0; k < unit->address_size; k++)
      a |= static_cast<uint64_t>(s.data[at + k]) << (8 * k);
    *out = a;
    return true;
  }
  return false;
}

bool scope_tag(uint16_t tag) {
  return tag == DW_TAG_namespace || tag == DW_TAG_structure_type || tag == DW_TAG_class_type ||
         tag == DW_TAG_union_type;
}

// The attribute giving entry: follows the completed declaration and the abstract origin for what the entry
// itself lacks.
uint32_t follow(const DwUnit* unit, uint32_t index) {
  for (int depth = 0; depth < RESOLVE_DEPTH && index != DW_NONE; depth++) {
    const DwDie& d = unit->dies[index];
    const uint32_t next = d.declaration ? d.declaration : d.abstract_origin;
    if (d.name || !next) return index;
    index = dw_find_die(unit, next);
  }
  return index;
}

uint32_t type_of(const DwUnit* unit, uint32_t index) {
  for (int depth = 0; depth < RESOLVE_DEPTH && index != DW_NONE; depth++) {
    const DwDie& d = unit->dies[index];
    const uint32_t next = d.declaration ? d.declaration : d.abstract_origin;
    if (d.type || !next) return d.type;
    index = dw_find_die(unit, next);
  }
  return 0;
}

// Collects the named parameters and locals below the function entry `f` (nested blocks
// included, nested functions not).
void collect_vars(const DwUnit* unit, uint32_t f, bool has_base, int64_t base, DwFunction* fn,
                  DwModel* out) {
  // Entries below f are the ones after it whose parent chain reaches f; in entry order they
  // end at the first entry whose parent lies before f.
  std::vector<uint8_t> inside_fn;  // per entry after f: whether it is in f's own scope
  for (uint32_t i = f + 1; i < unit->count; i++) {
    const DwDie& d = unit->dies[i];
    if (d.parent == DW_NONE || d.parent < f) break;
    const bool parent_ok = d.parent == f || (d.parent > f && inside_fn[d.parent - f - 1]);
    const uint16_t tag = d.tag;
    const bool own = parent_ok && tag != DW_TAG_subprogram && tag != DW_TAG_inlined_subroutine &&
                     !scope_tag(tag);
    inside_fn.push_back(own ? 1 : 0);
    if (!own || (tag != DW_TAG_formal_parameter && tag != DW_TAG_variable)) continue;
    if (d.flags & DWF_DECLARATION) continue;  // an extern declared inside the function
    const uint32_t named = follow(unit, i);
    const char* name = named != DW_NONE ? unit->dies[named].name : nullptr;
    if (!name || !*name) continue;
    int32_t shift;
    if (!variable_shift(d, has_base, base, &shift)) {
      out->left_out++;
      continue;
    }
    fn->vars.push_back({name, shift, type_of(unit, i)});
    out->kept++;
  }
}

}  // namespace

void dw_unit_files(const DwUnit* unit, const DwLines* lines, std::vector<std::string>* out) {
  out->clear();
  out->reserve(lines->files.size());
  for (const DwFile& f : lines->files) {
    std::string path;
    if (f.name && *f.name) {
      if (!absolute(f.name)) {
        if (f.dir && *f.dir) {
          if (!absolute(f.dir) && unit->comp_dir && *unit->comp_dir) {
            path = unit->comp_dir;
            path += '/';
          }
          path += f.dir;
          path += '/';
        } else if (unit->comp_dir && *unit->comp_dir) {
          path = unit->comp_dir;
          path += '/';
        }
      }
      path += f.name;
    }
    out->push_back(std::move(path));
  }
}

void dw_lookup_rows(const DwLines* lines, uint64_t low, uint64_t high, std::vector<DwRow>* out) {
  out->clear();
  bool pending = false;
  DwRow last{};
  for (const DwRow& r : lines->rows) {
    if (pending && (r.address != last.address || r.end_sequence)) {
      // A row lasts until the next address; one whose next row has the same address, or that
      // stands at its sequence's end, covers no byte.
      if (r.address > last.address && last.line != 0 && last.address >= low && last.address < high)
        out->push_back(last);
      pending = false;
    }
    if (r.end_sequence) {
      pending = false;
      continue;
    }
    last = r;
    pending = true;
  }
}

uint32_t dw_named_entry(const DwUnit* unit, uint32_t index) { return follow(unit, index); }

std::string dw_qualified_name(const DwUnit* unit, uint32_t index) {
  const uint32_t named = follow(unit, index);
  if (named == DW_NONE || !unit->dies[named].name) return std::string();
  std::string name = unit->dies[named].name;
  uint32_t p = unit->dies[named].parent;
  for (int depth = 0; p != DW_NONE && depth < RESOLVE_DEPTH; depth++) {
    const DwDie& d = unit->dies[p];
    if (!scope_tag(d.tag)) break;
    // An anonymous namespace adds nothing a user could type.
    if (d.name && *d.name) name = std::string(d.name) + "::" + name;
    p = d.parent;
  }
  return name;
}

void dw_unit_model(const DwImage* image, const DwUnit* unit, uint64_t low, uint64_t high,
                   DwModel* out, const DwCallbacks* callbacks) {
  std::vector<DwRange> ranges;
  for (uint32_t i = 0; i < unit->count; i++) {
    const DwDie& d = unit->dies[i];
    if (d.tag == DW_TAG_subprogram && !(d.flags & DWF_DECLARATION)) {
      uint64_t begin = 0, end = 0;
      if ((d.flags & DWF_LOW_PC) && (d.flags & DWF_HIGH_PC)) {
        begin = d.low_pc;
        end = d.high_pc;
      } else if (d.flags & DWF_RANGES) {
        // A function split into hot and cold parts: the first range is its entry.
        if (dw_read_ranges(image, unit, &d, &ranges, callbacks) && !ranges.empty()) {
          begin = ranges[0].begin;
          end = ranges[0].end;
        }
      }
      if (begin < low || begin >= high || end <= begin) continue;
      DwFunction fn;
      fn.name = dw_qualified_name(unit, i);
      if (fn.name.empty()) continue;
      fn.low = begin;
      fn.high = end;
      fn.type = type_of(unit, i);
      const uint32_t named = follow(unit, i);
      fn.decl_file = named != DW_NONE ? unit->dies[named].decl_file : 0;
      fn.linkage = d.linkage_name;
      if (!fn.linkage && named != DW_NONE) fn.linkage = unit->dies[named].linkage_name;
      int64_t base = 0;
      const bool has_base = frame_base_from_ebp(d, &base);
      collect_vars(unit, i, has_base, base, &fn, out);
      out->functions.push_back(std::move(fn));
    } else if (d.tag == DW_TAG_variable && !(d.flags & DWF_DECLARATION)) {
      // Globals sit at the unit's top or in namespaces; a function's statics are not globals.
      bool global = true;
      for (uint32_t p = d.parent; p != DW_NONE; p = unit->dies[p].parent)
        if (unit->dies[p].tag != DW_TAG_namespace && p != 0) global = false;
      uint64_t address;
      if (!global || !global_address(image, unit, d, &address)) continue;
      if (address < low || address >= high) continue;
      DwGlobal g;
      g.name = dw_qualified_name(unit, i);
      if (g.name.empty()) continue;
      g.address = address;
      g.type = type_of(unit, i);
      const uint32_t named = follow(unit, i);
      g.decl_file = named != DW_NONE ? unit->dies[named].decl_file : 0;
      out->globals.push_back(std::move(g));
    }
  }
}
