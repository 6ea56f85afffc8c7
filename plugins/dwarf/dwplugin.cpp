// The DWARF plug-in: source-level debugging of programs built by gcc and mingw-w64 with -g.
// When the debugger offers an image (by its path when it has no debug directory, or by its
// mapped file when it has one), the plug-in finds its DWARF sections, reads every unit and
// defines, through the exported functions only: one source per file with its line table,
// functions as entries typed by their frames (parameters and locals at offsets from EBP),
// global variables as entries with their types, and the types they use.
//
//   PLUGIN_SeekDebugInfo / PLUGIN_LoadDebugInfo -> load_image
//     -> dw_locate -> dw_read_units -> per unit: dw_read_lines, dw_unit_model, define_type
//     -> after the last unit: QK_DefineSource per file, then the entries (they name sources)
//     -> one log line with the counts and the time
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <unordered_map>
#include <vector>

#include "plugins/dwarf/dwarf.h"
#include "plugins/dwarf/dwmodel.h"
#include "qkplugin.h"

namespace {

#define QK_FUNCTIONS(X)                                                                       \
  X(QK_DefineSource)                                                                          \
  X(QK_DefineEntry) X(QK_DefinePointer) X(QK_DefineArray) X(QK_DefineEnum) X(QK_DefineStruct) \
      X(QK_DefineFrame) X(QK_DefineFunction) X(QK_DefineMember) X(QK_EnumTypeMember)          \
          X(QK_FindType) X(QK_GetTypeSize) X(QK_GetAddress) X(QK_Printf) X(QK_MapFile)        \
              X(QK_UnmapFile) X(QK_SetTitle) X(QK_GetModule) X(QK_GetModulePath)
#define QK_POINTER(name) name##_t p_##name;
QK_FUNCTIONS(QK_POINTER)
bool ready;  // every function above resolved

constexpr uint32_t LINE_MAX = 65535;  // the line table keeps 16-bit line numbers
constexpr int TYPE_DEPTH = 64;        // nesting of types followed before one counts as void
constexpr uint32_t ARRAY_MAX = 0x7FFFFFFFu;

// ---- the image being read ----------------------------------------------------------------

struct PendingEntry {
  std::string name;
  uint32_t address;
  HTYPE type;
  int32_t file;  // index into files, -1 for none
};

struct Load {
  const char* image;  // its name for the log
  DwImage dw;
  uint64_t low, high;  // the image's range as linked
  int64_t delta;       // loaded base minus linked base
  // Files by full path, their line records.
  std::unordered_map<std::string, int32_t> file_ids;
  std::vector<std::string> file_names;
  std::vector<std::vector<std::pair<uint32_t, uint16_t>>> file_lines;
  std::vector<PendingEntry> entries;
  // Per unit: the types made for its entries, by entry index (null: not yet, see busy).
  std::vector<HTYPE> types;
  std::vector<uint8_t> busy;
  uint32_t type_count, functions, globals, lines, kept, left_out, sources;
  uint32_t warnings;
  HTYPE void_type;
  DwLines unit_lines;
  std::vector<std::string> unit_files;
  std::vector<int32_t> unit_file_ids;
  DwCallbacks callbacks;
};

void warn(void* context, const char* text) {
  Load* l = static_cast<Load*>(context);
  l->warnings++;
  p_QK_Printf((char*)"DWARF: %s: %s\n", l->image, text);
}

HTYPE base_named(const char* name) { return p_QK_FindType((char*)name); }

// The debugger's base type for a DWARF base type of that encoding and size.
HTYPE base_type(uint8_t encoding, uint64_t size) {
  const bool sign = encoding == DW_ATE_signed || encoding == DW_ATE_signed_char;
  if (encoding == DW_ATE_float) {
    if (size == 4) return base_named("float");
    if (size == 8) return base_named("double");
  } else if (encoding != DW_ATE_complex_float) {
    switch (size) {
      case 1:
        return base_named(sign ? "char" : "byte");
      case 2:
        return base_named(sign ? "short" : "word");
      case 4:
        return base_named(sign ? "long" : "dword");
      case 8:
        return base_named(sign ? "quad" : "qword");
      default:
        break;
    }
  }
  // long double, complex numbers, 128-bit integers: bytes of the right size.
  return p_QK_DefineArray(base_named("byte"), size > ARRAY_MAX ? 0 : static_cast<DWORD>(size));
}

HTYPE define_type(Load* l, const DwUnit* u, uint32_t offset, const char* alias, int depth);

HTYPE type_at(Load* l, const DwUnit* u, uint32_t offset, int depth) {
  return define_type(l, u, offset, nullptr, depth);
}

uint64_t array_count(const DwDie& s) {
  if (s.flags & DWF_COUNT) return s.count > 0 ? static_cast<uint64_t>(s.count) : 0;
  if (s.flags & DWF_UPPER_BOUND)
    return s.upper_bound >= 0 ? static_cast<uint64_t>(s.upper_bound) + 1 : 0;
  return 0;  // a flexible array
}

HTYPE define_array(Load* l, const DwUnit* u, uint32_t index, int depth) {
  HTYPE element = type_at(l, u, u->dies[index].type, depth + 1);
  std::vector<uint64_t> dims;
  for (uint32_t i = index + 1; i < u->count && u->dies[i].parent == index; i++)
    if (u->dies[i].tag == DW_TAG_subrange_type) dims.push_back(array_count(u->dies[i]));
  if (dims.empty()) dims.push_back(0);
  HTYPE t = element;
  for (size_t k = dims.size(); k-- > 0;) {
    const uint64_t size = static_cast<uint64_t>(p_QK_GetTypeSize(t)) * dims[k];
    t = p_QK_DefineArray(t, size > ARRAY_MAX ? ARRAY_MAX : static_cast<DWORD>(size));
  }
  return t;
}

bool structure_tag(uint16_t tag) {
  return tag == DW_TAG_structure_type || tag == DW_TAG_class_type || tag == DW_TAG_union_type;
}

// The structure itself, without its members yet: they may point back at it.
HTYPE struct_shell(Load* l, const DwUnit* u, uint32_t index, const char* alias) {
  const DwDie& d = u->dies[index];
  std::string name = dw_qualified_name(u, index);
  if (name.empty() && alias) name = alias;
  const DWORD size = (d.flags & DWF_DECLARATION) ? 0 : static_cast<DWORD>(d.byte_size);
  HTYPE t = p_QK_DefineStruct(name.empty() ? nullptr : (char*)name.c_str(), size);
  l->types[index] = t;
  return t;
}

void struct_members(Load* l, const DwUnit* u, uint32_t index, HTYPE t, int depth) {
  const DwDie& d = u->dies[index];
  // A structure of that name already described (by another unit) keeps its members.
  if (!t || (d.flags & DWF_DECLARATION) || d.byte_size == 0 ||
      p_QK_EnumTypeMember(t, 0, nullptr, nullptr))
    return;
  for (uint32_t i = index + 1;
       i < u->count && u->dies[i].parent != DW_NONE && u->dies[i].parent >= index; i++) {
    const DwDie& m = u->dies[i];
    if (m.parent != index || m.tag != DW_TAG_member || !m.name || (m.flags & DWF_DECLARATION))
      continue;
    // Union members have no offset: they all start at 0.
    const int64_t shift = (m.flags & DWF_MEMBER_OFFSET) ? m.member_offset : 0;
    if ((m.flags & DWF_MEMBER_EXPR) || shift < 0 || shift > INT32_MAX) continue;
    p_QK_DefineMember(t, (char*)m.name, static_cast<int>(shift), type_at(l, u, m.type, depth + 1));
  }
}

HTYPE define_struct(Load* l, const DwUnit* u, uint32_t index, const char* alias, int depth) {
  HTYPE t = struct_shell(l, u, index, alias);
  struct_members(l, u, index, t, depth);
  return t;
}

// A pointer to a structure not made yet: the structure, then the pointer, then the members,
// so that a member pointing back (a list's next) meets both.
HTYPE define_struct_pointer(Load* l, const DwUnit* u, uint32_t index, uint32_t target, int depth) {
  HTYPE s = struct_shell(l, u, target, nullptr);
  l->type_count++;
  HTYPE t = p_QK_DefinePointer(s);
  l->types[index] = t;
  struct_members(l, u, target, s, depth);
  return t;
}

HTYPE define_enum(Load* l, const DwUnit* u, uint32_t index, const char* alias, int depth) {
  const DwDie& d = u->dies[index];
  std::string name = dw_qualified_name(u, index);
  if (name.empty() && alias) name = alias;
  HTYPE under = d.type ? type_at(l, u, d.type, depth + 1)
                       : base_type(DW_ATE_unsigned, (d.flags & DWF_BYTE_SIZE) ? d.byte_size : 4);
  return p_QK_DefineEnum(name.empty() ? nullptr : (char*)name.c_str(), under);
}

// The type of the entry at `offset` of the unit; alias names an anonymous structure, union or
// enumeration after the typedef that gave it its name.
HTYPE define_type(Load* l, const DwUnit* u, uint32_t offset, const char* alias, int depth) {
  if (!offset) return l->void_type;
  const uint32_t index = dw_find_die(u, offset);
  if (index == DW_NONE || depth > TYPE_DEPTH) return l->void_type;
  if (l->types[index]) return l->types[index];
  if (l->busy[index]) return l->void_type;  // a cycle that passes no structure
  l->busy[index] = 1;
  const DwDie& d = u->dies[index];
  HTYPE t = l->void_type;
  switch (d.tag) {
    case DW_TAG_base_type:
      t = base_type(d.encoding, d.byte_size);
      break;
    case DW_TAG_pointer_type:
    case DW_TAG_reference_type:
    case DW_TAG_rvalue_reference_type: {
      const uint32_t target = d.type ? dw_find_die(u, d.type) : DW_NONE;
      if (target != DW_NONE && structure_tag(u->dies[target].tag) && !l->types[target] &&
          !l->busy[target])
        t = define_struct_pointer(l, u, index, target, depth + 1);
      else
        t = p_QK_DefinePointer(type_at(l, u, d.type, depth + 1));
      break;
    }
    case DW_TAG_typedef:
      t = define_type(l, u, d.type, d.name, depth + 1);
      break;
    case DW_TAG_const_type:
    case DW_TAG_volatile_type:
    case DW_TAG_restrict_type:
    case DW_TAG_atomic_type:
      t = define_type(l, u, d.type, alias, depth + 1);
      break;
    case DW_TAG_structure_type:
    case DW_TAG_class_type:
    case DW_TAG_union_type:
      t = define_struct(l, u, index, alias, depth);
      break;
    case DW_TAG_enumeration_type:
      t = define_enum(l, u, index, alias, depth);
      break;
    case DW_TAG_array_type:
      t = define_array(l, u, index, depth);
      break;
    case DW_TAG_subroutine_type:
      t = p_QK_DefineFunction(nullptr, type_at(l, u, d.type, depth + 1), 0);
      break;
    default:
      break;  // pointers to members and types with no description (nullptr_t): seen as void
  }
  l->busy[index] = 0;
  if (!t) t = l->void_type;
  if (!l->types[index]) {
    l->types[index] = t;
    l->type_count++;
  }
  return t;
}

int32_t file_id(Load* l, const std::string& path) {
  if (path.empty()) return -1;
  auto found = l->file_ids.find(path);
  if (found != l->file_ids.end()) return found->second;
  const int32_t id = static_cast<int32_t>(l->file_names.size());
  l->file_ids.emplace(path, id);
  l->file_names.push_back(path);
  l->file_lines.emplace_back();
  return id;
}

uint32_t loaded(const Load* l, uint64_t address) {
  return static_cast<uint32_t>(static_cast<int64_t>(address) + l->delta);
}

bool on_unit(void* context, const DwUnit* u) {
  Load* l = static_cast<Load*>(context);
  // Line table: rows per file.
  l->unit_file_ids.clear();
  if (dw_read_lines(&l->dw, u, &l->unit_lines, &l->callbacks) || !l->unit_lines.rows.empty()) {
    dw_unit_files(u, &l->unit_lines, &l->unit_files);
    l->unit_file_ids.assign(l->unit_files.size(), -2);  // -2: not yet asked
    std::vector<DwRow> rows;
    dw_lookup_rows(&l->unit_lines, l->low, l->high, &rows);
    for (const DwRow& r : rows) {
      if (r.file >= l->unit_file_ids.size() || r.line > LINE_MAX) continue;
      int32_t& id = l->unit_file_ids[r.file];
      if (id == -2) id = file_id(l, l->unit_files[r.file]);
      if (id < 0) continue;
      l->file_lines[id].push_back({loaded(l, r.address), static_cast<uint16_t>(r.line)});
      l->lines++;
    }
  }
  // Functions and globals, with their types.
  DwModel model{};
  dw_unit_model(&l->dw, u, l->low, l->high, &model, &l->callbacks);
  l->types.assign(u->count, nullptr);
  l->busy.assign(u->count, 0);
  auto decl = [&](uint32_t file) -> int32_t {
    if (file >= l->unit_file_ids.size()) return -1;
    int32_t& id = l->unit_file_ids[file];
    if (id == -2) id = file_id(l, l->unit_files[file]);
    return id;
  };
  for (const DwFunction& f : model.functions) {
    HTYPE function = p_QK_DefineFunction(nullptr, type_at(l, u, f.type, 0), 0);
    // Frames are named types: the name must not meet a structure's or another function's.
    std::string name = f.name + "()";
    if (p_QK_FindType((char*)name.c_str())) {
      char at[16];
      std::snprintf(at, sizeof at, "@0x%X", loaded(l, f.low));
      name += at;
    }
    HTYPE frame =
        p_QK_DefineFrame((char*)name.c_str(), function, loaded(l, f.low), loaded(l, f.high));
    for (const DwVariable& v : f.vars)
      p_QK_DefineMember(frame, (char*)v.name, v.shift, type_at(l, u, v.type, 0));
    l->entries.push_back({f.name, loaded(l, f.low), frame, decl(f.decl_file)});
  }
  for (const DwGlobal& g : model.globals)
    l->entries.push_back(
        {g.name, loaded(l, g.address), type_at(l, u, g.type, 0), decl(g.decl_file)});
  l->functions += static_cast<uint32_t>(model.functions.size());
  l->globals += static_cast<uint32_t>(model.globals.size());
  l->kept += model.kept;
  l->left_out += model.left_out;
  return true;
}

// How many bytes of a view mapped at `view` can be read: the regions of its allocation.
uint32_t view_size(const BYTE* view) {
  MEMORY_BASIC_INFORMATION m;
  uint64_t size = 0;
  const BYTE* p = view;
  while (VirtualQuery(p, &m, sizeof m) == sizeof m && m.AllocationBase == (void*)view &&
         m.State == MEM_COMMIT && !(m.Protect & (PAGE_NOACCESS | PAGE_GUARD))) {
    size += m.RegionSize;
    p += m.RegionSize;
  }
  return size > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<uint32_t>(size);
}

const char* base_name(const char* path) {
  const char* name = path;
  for (const char* p = path; *p; p++)
    if (*p == '\\' || *p == '/') name = p + 1;
  return name;
}

// Reads the DWARF of the image file at `file`; true when it had some and it was defined.
bool load_image(const BYTE* file, const char* image) {
  LARGE_INTEGER t0, t1, hz;
  QueryPerformanceCounter(&t0);
  Load* l = new Load();
  l->image = image;
  bool ok = false;
  if (dw_locate(file, view_size(file), &l->dw)) {
    l->low = l->dw.image_base;
    l->high = static_cast<uint64_t>(l->dw.image_base) + l->dw.image_size;
    // Where the image really lies: section 1 of the module being handed over.
    const DWORD section1 = p_QK_GetAddress(1, 0);
    l->delta = section1 ? static_cast<int64_t>(section1) - l->dw.text_rva - l->dw.image_base : 0;
    l->void_type = base_named("void");
    l->callbacks = {on_unit, warn, l};
    const DwReadStats stats = dw_read_units(&l->dw, &l->callbacks);
    // Sources first: the entries name them.
    std::vector<HSOURCE> sources(l->file_names.size(), nullptr);
    std::vector<WORD> lines;
    std::vector<DWORD> addresses;
    for (size_t i = 0; i < l->file_names.size(); i++) {
      auto& rows = l->file_lines[i];
      if (rows.empty()) continue;
      std::stable_sort(rows.begin(), rows.end(),
                       [](const auto& a, const auto& b) { return a.first < b.first; });
      lines.clear();
      addresses.clear();
      for (const auto& r : rows) {
        addresses.push_back(r.first);
        lines.push_back(r.second);
      }
      sources[i] = p_QK_DefineSource((char*)l->file_names[i].c_str(), static_cast<int>(rows.size()),
                                     lines.data(), addresses.data());
      l->sources++;
    }
    for (const PendingEntry& e : l->entries)
      p_QK_DefineEntry((char*)e.name.c_str(), e.address, e.type,
                       e.file >= 0 ? sources[e.file] : nullptr);
    QueryPerformanceCounter(&t1);
    QueryPerformanceFrequency(&hz);
    const double ms =
        1000.0 * static_cast<double>(t1.QuadPart - t0.QuadPart) / static_cast<double>(hz.QuadPart);
    p_QK_Printf((char*)"DWARF: %s: %u units (%u skipped), %u sources, %u lines, %u functions, "
                "%u globals, %u types, %u locals and parameters (%u left out), %.1f ms\n",
                image, stats.units, stats.skipped, l->sources, l->lines, l->functions, l->globals,
                l->type_count, l->kept, l->left_out, ms);
    ok = stats.units > 0;
  }
  delete l;
  return ok;
}

}  // namespace

extern "C" {

__declspec(dllexport) void QK_CALL PLUGIN_Init(void) {
  HMODULE host = GetModuleHandleA(nullptr);
  ready = true;
#define QK_RESOLVE(name)                                                                     \
  p_##name =                                                                                 \
      reinterpret_cast<name##_t>(reinterpret_cast<void (*)()>(GetProcAddress(host, #name))); \
  if (!p_##name) ready = false;
  QK_FUNCTIONS(QK_RESOLVE)
  if (ready) p_QK_SetTitle((char*)"DWARF debug information of gcc and mingw-w64 programs");
}

__declspec(dllexport) void QK_CALL PLUGIN_Shutdown(void) { ready = false; }

// An image with a debug directory (a build id, say): the DWARF lies in the image file itself.
__declspec(dllexport) BOOL QK_CALL PLUGIN_LoadDebugInfo(BYTE* file_root, BYTE* debug_root) {
  (void)debug_root;
  if (!ready || !file_root) return FALSE;
  char path[MAX_PATH] = "";
  const DWORD section1 = p_QK_GetAddress(1, 0);
  if (!p_QK_GetModulePath(p_QK_GetModule(section1), path))
    std::snprintf(path, sizeof path, "image");
  return load_image(file_root, base_name(path)) ? TRUE : FALSE;
}

// An image without a debug directory, as gcc and ld make it: the DWARF sections are in it.
__declspec(dllexport) BOOL QK_CALL PLUGIN_SeekDebugInfo(char* image_path) {
  if (!ready || !image_path || !*image_path) return FALSE;
  BYTE* view = p_QK_MapFile(image_path);
  if (!view) return FALSE;
  const bool ok = load_image(view, base_name(image_path));
  p_QK_UnmapFile(view);
  return ok ? TRUE : FALSE;
}

}  // extern "C"
