#include "image/debuginfo.h"

#include <cctype>
#include <cstdio>
#include <cstring>

#include "core/log.h"
#include "expr/type.h"
#include "image/modsys.h"
#include "image/modules.h"

namespace {

ModuleRecord* current_module = nullptr;  // set during a hand-off only
DebugInfoTakers takers = {};             // the plug-in host's walks, none until it starts

uint32_t read_u32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
         static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

// Whether [offset, offset + length) lies in a buffer of `size` bytes (64-bit, no wrap).
bool inside(uint64_t offset, uint64_t length, uint64_t size) {
  return offset <= size && length <= size - offset;
}

bool read_entry(const uint8_t* file, uint32_t size, uint64_t offset, PeDebugEntry* out) {
  if (!inside(offset, sizeof *out, size)) return false;
  std::memcpy(out, file + offset, sizeof *out);
  return true;
}

// Offers the entries at [first, first + count * 28) of `file`, each only when its data lies
// wholly in the file; logs each and the outcome.
void walk_entries(ModuleRecord* module, const uint8_t* file, uint32_t size, uint64_t first,
                  uint32_t count) {
  for (uint32_t i = 0; i < count; i++) {
    PeDebugEntry entry;
    if (!read_entry(file, size, first + 28ull * i, &entry)) break;
    char signature[16];
    DebugSignatureText(file, size, &entry, signature, sizeof signature);
    log_printf("Debugging information %i with signature %s\n", static_cast<int>(entry.Type),
               signature);
    if (!inside(entry.PointerToRawData, entry.SizeOfData ? entry.SizeOfData : 1, size)) continue;
    if (OfferDebugInfo(module, file, file + entry.PointerToRawData)) {
      log_printf("OK, debug information is loaded.\n\n");
      return;
    }
  }
  log_printf("No acceptable debug information found\n\n");
}

// A stripped image's .DBG file, named by its one MISC entry.
void read_dbg_file(ModuleRecord* module, PeImage* image, const DebugDirectory& dir) {
  PeDebugEntry entry;
  if (dir.count != 1 || dir.usable != 1 ||
      !read_entry(image->data, image->size, dir.offset, &entry) || entry.Type != DEBUG_TYPE_MISC)
    return;
  if (!inside(entry.PointerToRawData, entry.SizeOfData, image->size) ||
      entry.SizeOfData < MISC_NAME_OFFSET + 1)
    return;
  const uint8_t* misc = image->data + entry.PointerToRawData;
  if (read_u32(misc) != MISC_EXENAME) return;
  // The name as stored, ended by its NUL inside the entry's data.
  const char* name = reinterpret_cast<const char*>(misc + MISC_NAME_OFFSET);
  const uint32_t room = entry.SizeOfData - MISC_NAME_OFFSET;
  if (!std::memchr(name, 0, room)) return;
  MappedFile dbg;
  if (!modsys_map(name, &dbg)) return;
  DbgFileHeader header;
  if (dbg.size >= sizeof header) {
    std::memcpy(&header, dbg.data, sizeof header);
    if (header.TimeDateStamp != image->file.TimeDateStamp)
      log_printf("Warning - %s has incorrect internal timestamp\n", name);
    const uint64_t first =
        sizeof header + 40ull * header.NumberOfSections + header.ExportedNamesSize;
    uint64_t count = header.DebugDirectorySize / 28;
    // Never more entries than the file can hold after `first`.
    const uint64_t room_entries = first <= dbg.size ? (dbg.size - first) / 28 : 0;
    if (count > room_entries) count = room_entries;
    walk_entries(module, dbg.data, dbg.size, first, static_cast<uint32_t>(count));
  }
  modsys_unmap(&dbg);
}

}  // namespace

bool LocateDebugDirectory(PeImage* image, DebugDirectory* out) {
  *out = {};
  const PeDataDirectory d = image->optional.DataDirectory[PE_DIR_DEBUG];
  PeSectionHeader s;
  for (uint32_t i = 0; pe_section(image, i, &s); i++) {
    if (d.VirtualAddress < s.VirtualAddress ||
        d.VirtualAddress - static_cast<uint64_t>(s.VirtualAddress) >= s.SizeOfRawData)
      continue;
    out->present = true;
    const uint64_t offset =
        static_cast<uint64_t>(d.VirtualAddress) - s.VirtualAddress + s.PointerToRawData;
    out->offset = offset <= 0xFFFFFFFFu ? static_cast<uint32_t>(offset) : 0xFFFFFFFFu;
    out->count = d.Size % 28 == 0 ? d.Size / 28 : d.Size;
    // What the section's data and the file can hold from there: a corrupt size field must not
    // turn into thousands of entries read from whatever follows.
    const uint64_t section_end = static_cast<uint64_t>(s.PointerToRawData) + s.SizeOfRawData;
    const uint64_t end = section_end < image->size ? section_end : image->size;
    const uint64_t room = offset < end ? (end - offset) / 28 : 0;
    out->usable = out->count < room ? out->count : static_cast<uint32_t>(room);
    return true;
  }
  return false;
}

void DebugSignatureText(const uint8_t* file, uint32_t file_size, const PeDebugEntry* entry,
                        char* out, uint32_t size) {
  if (size == 0) return;
  out[0] = 0;
  if (!inside(entry->PointerToRawData, 4, file_size)) return;
  const uint8_t* p = file + entry->PointerToRawData;
  bool letters = true;
  for (int i = 0; i < 4; i++) letters = letters && std::isalnum(p[i]);
  if (letters)
    std::snprintf(out, size, "'%c%c%c%c'", p[0], p[1], p[2], p[3]);
  else
    std::snprintf(out, size, "0x%X", read_u32(p));
}

bool OfferDebugInfo(ModuleRecord* module, const uint8_t* file_root, const uint8_t* debug_root) {
  if (!takers.load) return false;
  current_module = module;
  type_set_owner(module);  // the types the plug-in defines belong to the module
  bool accepted = takers.load(file_root, debug_root);
  current_module = nullptr;
  type_set_owner(nullptr);
  return accepted;
}

bool SeekDebugInfo(ModuleRecord* module, const char* image_path) {
  if (!takers.seek) return false;
  current_module = module;
  type_set_owner(module);
  bool accepted = takers.seek(image_path);
  current_module = nullptr;
  type_set_owner(nullptr);
  return accepted;
}

void SetDebugInfoTakers(const DebugInfoTakers& t) { takers = t; }

ModuleRecord* CurrentModule() { return current_module; }

void DiscoverDebugInfo(ModuleRecord* module, PeImage* image) {
  DebugDirectory dir;
  if (!LocateDebugDirectory(image, &dir)) {
    if (SeekDebugInfo(module, module->path))
      log_printf("OK, debug information is loaded from unusual place.\n\n");
    return;
  }
  if (image->file.Characteristics & FILE_DEBUG_STRIPPED) {
    read_dbg_file(module, image, dir);
    return;
  }
  walk_entries(module, image->data, image->size, dir.offset, dir.usable);
}

void DebugInfoInit() {
  current_module = nullptr;
  SetModuleImageHook(DiscoverDebugInfo);
}

void DebugInfoDone() {
  SetModuleImageHook(nullptr);
  current_module = nullptr;
}
