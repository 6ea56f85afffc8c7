// The module list.
//
//   RefreshModules   the snapshot is collected first, then matched against the records by base
//                    and path; the records that are gone are unloaded before the new entries are
//                    loaded, so a DLL that replaces another at the same base keeps its symbols
//   LoadModule       record, "Loading module" line, then the image analysis
//   Analyse          map the file, headers, listing, export symbols, sections, image hook, unmap
//   UnloadModule     "Unloading module" line, the module's symbols and types, the record
//
// A refresh that sees the same modules as the last one maps no file and raises nothing: the
// cost of a DLL event is the snapshot and one image per new module.
#include "target/modules.h"

#include <cstring>

#include "core/notify.h"
#include "core/log.h"
#include "core/zone.h"
#include "expr/modlookup.h"
#include "expr/sym.h"
#include "expr/type.h"
#include "target/modsys.h"

namespace {

TABLE modules;         // ModuleRecord* per slot; width 0 while stopped
ImageHook image_hook;  // debug information discovery, or none
uint32_t analysed;     // images mapped and read since start-up

struct Snapshot {
  SnapshotModule* items;  // the entries (a zone block)
  int32_t count;          // entries in use
  int32_t capacity;       // entries allocated
  uint8_t* matched;       // per entry: a record already stands for it (a zone block)
};

inline ModuleRecord* at(int32_t slot) { return *(ModuleRecord**)tab_record(&modules, slot); }

// Paths and names come from the system; ASCII folding agrees with its own comparison for them.
bool same_text(const char* a, const char* b) {
  for (;; a++, b++) {
    unsigned char x = (unsigned char)*a, y = (unsigned char)*b;
    if (x >= 'A' && x <= 'Z') x = (unsigned char)(x + 32);
    if (y >= 'A' && y <= 'Z') y = (unsigned char)(y + 32);
    if (x != y) return false;
    if (!x) return true;
  }
}

void Collect(const SnapshotModule* entry, void* user) {
  Snapshot* s = (Snapshot*)user;
  if (s->count == s->capacity) {
    s->capacity = s->capacity * 2 + 16;
    s->items = (SnapshotModule*)zone_realloc(s->items, sizeof(SnapshotModule) * s->capacity);
  }
  s->items[s->count++] = *entry;
}

void Analyse(ModuleRecord* m) {
  MappedFile file;
  if (!modsys_map(m->path, &file)) return;
  analysed++;
  PeImage image;
  if (pe_open(file.data, file.size, &image)) {
    uint16_t subsystem = image.optional.Subsystem;
    if (subsystem == 1 || subsystem == 3 || subsystem == 2) {
      m->console = subsystem != 2;
      m->entry = image.optional.ImageBase + image.optional.AddressOfEntryPoint;
      m->data_start = image.optional.ImageBase + image.optional.BaseOfData;
      pe_append_header_listing(&image, m->path, &m->listing);
      uint32_t size = ModuleSize(m) ? ModuleSize(m) : image.optional.SizeOfImage;
      PeExportSet exports;
      pe_collect_exports(&image, size, &exports);
      if (exports.count)
        m->export_lines = (ExportLine*)zone_alloc(sizeof(ExportLine) * exports.count);
      pe_append_export_listing(&exports, m->base, m->end, &m->listing, m->export_lines);
      m->export_count = exports.count;
      for (uint32_t k = 0; k < exports.count; k++)
        QK_DefineEntry(exports.items[k].name, m->base + exports.items[k].rva, nullptr, nullptr);
      pe_free_exports(&exports);
      if (image.section_count) {
        m->sections = (SectionEntry*)zone_alloc(sizeof(SectionEntry) * image.section_count);
        PeSectionHeader s;
        for (uint32_t i = 0; pe_section(&image, i, &s); i++) {
          SectionEntry& e = m->sections[i];
          memset(e.name, 0, sizeof e.name);
          memcpy(e.name, s.Name, 8);
          e.address = m->base + s.VirtualAddress;
          e.size = s.SizeOfRawData;
          e.characteristics = s.Characteristics;
        }
        m->section_count = image.section_count;
      }
      if (image_hook) image_hook(m, &image);
    } else {
      log_line("Unknown subsystem %i", subsystem);
    }
  }
  modsys_unmap(&file);
}

// ---- the symbol database's view -------------------------------------------------------------

bool Span(const ModuleRecord* m, ModuleSpan* out) {
  if (!m) return false;
  *out = {m->base, m->end, m->name, m->path, m->console, m->entry};
  return true;
}

constexpr ModuleLookup kLookup = {FindModuleByAddress, FindModule, Span, modsys_program_path};

}  // namespace

void InitModules() {
  tab_init_for<ModuleRecord*>(&modules);
  modlookup_install(&kLookup);
  log_caller("OK\n");
}

void ShutdownModules() {
  if (modules.width) {
    for (int32_t slot = -1; tab_next(&modules, &slot);) UnloadModule(at(slot));
    tab_free(&modules);
  }
  memset(&modules, 0, sizeof modules);
  modlookup_install(nullptr);
  log_caller("OK\n");
}

void RefreshModules() {
  if (!modules.width) return;
  Snapshot snap = {};
  bool taken = modsys_snapshot(Collect, &snap);
  if (!taken) {
    // No answer is not an empty process: the modules stay as they are until one comes.
    zone_free(snap.items);
    return;
  }
  bool changed = false;
  if (snap.count) snap.matched = (uint8_t*)zone_alloc((size_t)snap.count);
  if (snap.matched) memset(snap.matched, 0, (size_t)snap.count);
  for (int32_t slot = 0; slot < modules.len; slot++) {
    if (!tab_used(&modules, slot)) continue;
    ModuleRecord* m = at(slot);
    m->seen = 0;
    for (int32_t i = 0; i < snap.count; i++) {
      const SnapshotModule& e = snap.items[i];
      if (!snap.matched[i] && e.base == m->base && same_text(e.path, m->path)) {
        snap.matched[i] = 1;
        m->seen = 1;
        m->usage = e.usage;
        break;
      }
    }
  }
  for (int32_t slot = 0; slot < modules.len; slot++) {
    if (!tab_used(&modules, slot) || at(slot)->seen) continue;
    UnloadModule(at(slot));
    changed = true;
  }
  for (int32_t i = 0; i < snap.count; i++) {
    if (snap.matched[i]) continue;
    LoadModule(&snap.items[i]);
    changed = true;
  }
  zone_free(snap.matched);
  zone_free(snap.items);
  if (changed) RaiseNotification(NTF_Modules);
}

ModuleRecord* LoadModule(const SnapshotModule* entry) {
  if (!modules.width || !entry) return nullptr;
  int32_t slot;
  tab_new(&modules, &slot, nullptr);
  ModuleRecord* m = (ModuleRecord*)zone_alloc(sizeof(ModuleRecord));
  memset((void*)m, 0, sizeof *m);  // plain bytes; the listing is set up below
  m->slot = (uint32_t)slot;
  m->base = entry->base;
  // A size that would wrap past the top of the address space ends the module there.
  m->end = entry->size > 0xFFFFFFFFu - entry->base ? 0xFFFFFFFFu : entry->base + entry->size;
  m->usage = entry->usage;
  char name[MODULE_NAME_MAX], path[MODULE_NAME_MAX];
  memcpy(name, entry->name, sizeof name);
  memcpy(path, entry->path, sizeof path);
  name[sizeof name - 1] = path[sizeof path - 1] = 0;
  m->name = zone_strdup(name);
  m->path = zone_strdup(path);
  m->seen = 1;
  buf_init(&m->listing);
  *(ModuleRecord**)tab_record(&modules, slot) = m;
  log_line("Loading module '%s' at %X", m->path, m->base);
  Analyse(m);
  return m;
}

void UnloadModule(ModuleRecord* m) {
  if (!m || !modules.width || !tab_used(&modules, (int32_t)m->slot) || at((int32_t)m->slot) != m)
    return;
  log_line("Unloading module %s", m->path);
  sym_drop_range(m);
  type_drop_owner(m);
  buf_free(&m->listing);
  tab_release(&modules, (int32_t)m->slot, nullptr);
  zone_free(m->export_lines);
  zone_free(m->sections);
  zone_free(m->path);
  zone_free(m->name);
  zone_free(m);
}

ModuleRecord* FindModuleByAddress(uint32_t address) {
  for (int32_t slot = 0; slot < modules.len; slot++) {
    if (!tab_used(&modules, slot)) continue;
    ModuleRecord* m = at(slot);
    if (m->base <= address && address < m->end) return m;
  }
  return nullptr;
}

ModuleRecord* FindModule(const char* text) {
  if (!text) return nullptr;
  for (int pass = 0; pass < 2; pass++)
    for (int32_t slot = 0; slot < modules.len; slot++) {
      if (!tab_used(&modules, slot)) continue;
      ModuleRecord* m = at(slot);
      if (same_text(pass == 0 ? m->path : m->name, text)) return m;
    }
  return nullptr;
}

ModuleRecord* NextModule(const ModuleRecord* previous) {
  for (int32_t slot = previous ? (int32_t)previous->slot + 1 : 0; slot < modules.len; slot++)
    if (tab_used(&modules, slot)) return at(slot);
  return nullptr;
}

int32_t ModuleCount() { return modules.width ? tab_count(&modules) : 0; }

uint32_t SectionAddress(const ModuleRecord* m, uint32_t section, uint32_t offset) {
  if (!m || section == 0 || section > m->section_count) return 0;
  return m->sections[section - 1].address + offset;
}

uint32_t ImageEntryPoint() {
  const char* program = modsys_program_path();
  ModuleRecord* m = *program ? FindModule(program) : nullptr;
  return m ? m->entry : 0;
}

uint32_t ImageDataStart() {
  const char* program = modsys_program_path();
  ModuleRecord* m = *program ? FindModule(program) : nullptr;
  return m ? m->data_start : 0;
}

void SetModuleImageHook(ImageHook hook) { image_hook = hook; }

uint32_t ModulesAnalysed() { return analysed; }
