// The module list.
//
//   NoteDllEvent     the engine's word of a DLL load or unload, queued for the next refresh
//   RefreshModules   with DLL events queued: applied in order, no snapshot (a snapshot costs
//                    tens of milliseconds under Wine; the events say exactly what changed).
//                    Otherwise the snapshot is collected, then matched against the records by
//                    base and path; the records that are gone are unloaded before the new entries
//                    are loaded, so a DLL that replaces another at the same base keeps its symbols
//   LoadModule       record, "Loading module" line, then the image analysis
//   Analyse          map the file, headers, listing, export symbols, sections, image hook, unmap
//   UnloadModule     "Unloading module" line, the module's symbols and types, the record
//
// A refresh that sees the same modules as the last one maps no file and raises nothing: the
// cost of a DLL event is the snapshot and one image per new module.
#include "image/modules.h"

#include <cstdio>
#include <cstring>

#include "core/log.h"
#include "core/notify.h"
#include "core/umisc.h"
#include "core/zone.h"
#include "expr/modlookup.h"
#include "expr/sym.h"
#include "expr/type.h"
#include "image/modsys.h"

namespace {

TABLE modules;         // ModuleRecord* per slot; width 0 while stopped
ImageHook image_hook;  // debug information discovery, or none
uint32_t analysed;     // images mapped and read since start-up
uint32_t snapshots;    // snapshots taken since start-up

struct DllChange {
  uint8_t loaded;              // 1 load, 0 unload
  uint32_t base;               // the image's base
  char path[MODULE_NAME_MAX];  // a load's image path
};
DllChange* changes;       // DLL events since the last refresh, in order (a zone block)
int32_t change_count;     // events queued
int32_t change_capacity;  // events allocated
bool snapshot_needed;     // an event could not be followed: the next refresh takes a snapshot
uint8_t* event_named;     // per slot: 1 while the record's path is its debug event's (a zone block)
int32_t event_named_len;  // slots it covers

struct Snapshot {
  SnapshotModule* items;  // the entries (a zone block)
  int32_t count;          // entries in use
  int32_t capacity;       // entries allocated
  uint8_t* matched;       // per entry: a record already stands for it (a zone block)
};

inline ModuleRecord* at(int32_t slot) { return *(ModuleRecord**)tab_record(&modules, slot); }

void Collect(const SnapshotModule* entry, void* user) {
  Snapshot* s = (Snapshot*)user;
  if (s->count == s->capacity) {
    s->capacity = s->capacity * 2 + 16;
    s->items = (SnapshotModule*)zone_realloc(s->items, sizeof(SnapshotModule) * s->capacity);
  }
  s->items[s->count++] = *entry;
}

// ---- the image cache ------------------------------------------------------------------------
//
// A program that loads and frees the same DLLs over and over would have every image mapped and
// read again each time, and mapping a file is the dearest part of a load by far (under Wine
// most of a millisecond). What an analysis yields depends only on the file and the module's
// size, so the last analyses are kept, with addresses relative to the base, and used again while
// the file's size and write time are unchanged.

struct CachedImage {
  char* path;                // the image file (a zone copy)
  FileStamp stamp;           // its size and write time when it was read
  uint32_t module_size;      // end - base it was read for
  uint32_t last_use;         // use counter at the last hit, for replacement
  uint8_t console;           // as in the record
  uint32_t entry;            // as in the record (from the preferred base)
  uint32_t data_start;       // as in the record
  uint32_t section_count;    // sections
  SectionEntry* sections;    // addresses relative to the base
  uint32_t listing_length;   // bytes of the listing
  uint8_t* listing;          // the whole listing
  uint32_t export_count;     // export lines
  ExportLine* export_lines;  // addresses relative to the base
  char* names;               // the export names, each ended by a NUL, in export-line order
};

constexpr int32_t IMAGE_CACHE_SIZE = 32;
CachedImage* cache[IMAGE_CACHE_SIZE];  // the slots, none where empty
uint32_t cache_clock;                  // uses so far

void FreeCached(CachedImage* c) {
  if (!c) return;
  zone_free(c->path);
  zone_free(c->sections);
  zone_free(c->listing);
  zone_free(c->export_lines);
  zone_free(c->names);
  zone_free(c);
}

void ClearCache() {
  for (CachedImage*& c : cache) {
    FreeCached(c);
    c = nullptr;
  }
}

CachedImage* FindCached(const ModuleRecord* m, const FileStamp& stamp) {
  for (CachedImage* c : cache)
    if (c && text_equal_nocase(c->path, m->path) && c->stamp.size == stamp.size &&
        c->stamp.time == stamp.time && (m->end == m->base || c->module_size == ModuleSize(m)))
      return c;
  return nullptr;
}

void Remember(const ModuleRecord* m, const FileStamp& stamp, const char* const* names) {
  int32_t victim = 0;
  for (int32_t i = 0; i < IMAGE_CACHE_SIZE; i++) {
    if (!cache[i]) {
      victim = i;
      break;
    }
    if (cache[i]->last_use < cache[victim]->last_use) victim = i;
  }
  FreeCached(cache[victim]);
  CachedImage* c = (CachedImage*)zone_alloc(sizeof(CachedImage));
  memset(c, 0, sizeof *c);
  c->path = zone_strdup(m->path);
  c->stamp = stamp;
  c->module_size = ModuleSize(m);
  c->last_use = ++cache_clock;
  c->console = m->console;
  c->entry = m->entry;
  c->data_start = m->data_start;
  c->section_count = m->section_count;
  if (m->section_count) {
    c->sections = (SectionEntry*)zone_dup(sizeof(SectionEntry) * m->section_count, m->sections);
    for (uint32_t i = 0; i < m->section_count; i++) c->sections[i].address -= m->base;
  }
  c->listing_length = buf_length(&m->listing);
  if (c->listing_length)
    c->listing = (uint8_t*)zone_dup(c->listing_length, buf_data((BUFFER*)&m->listing));
  c->export_count = m->export_count;
  if (m->export_count) {
    c->export_lines = (ExportLine*)zone_dup(sizeof(ExportLine) * m->export_count, m->export_lines);
    size_t length = 0;
    for (uint32_t k = 0; k < m->export_count; k++) {
      c->export_lines[k].address -= m->base;
      length += strlen(names[k]) + 1;
    }
    c->names = (char*)zone_alloc(length);
    char* at = c->names;
    for (uint32_t k = 0; k < m->export_count; k++)
      at += str_copy(at, length - (size_t)(at - c->names), names[k]) + 1;
  }
  cache[victim] = c;
}

// The record from a cached analysis, its addresses moved to its base.
void FromCache(ModuleRecord* m, CachedImage* c) {
  c->last_use = ++cache_clock;
  if (m->end == m->base)
    m->end = c->module_size > 0xFFFFFFFFu - m->base ? 0xFFFFFFFFu : m->base + c->module_size;
  m->console = c->console;
  m->entry = c->entry;
  m->data_start = c->data_start;
  if (c->section_count) {
    m->sections = (SectionEntry*)zone_dup(sizeof(SectionEntry) * c->section_count, c->sections);
    for (uint32_t i = 0; i < c->section_count; i++) m->sections[i].address += m->base;
  }
  m->section_count = c->section_count;
  if (c->listing_length) buf_append(&m->listing, c->listing, c->listing_length);
  if (c->export_count) {
    m->export_lines = (ExportLine*)zone_dup(sizeof(ExportLine) * c->export_count, c->export_lines);
    const char* name = c->names;
    for (uint32_t k = 0; k < c->export_count; k++) {
      m->export_lines[k].address += m->base;
      QK_DefineEntry(name, m->export_lines[k].address, nullptr, nullptr);
      name += strlen(name) + 1;
    }
  }
  m->export_count = c->export_count;
}

// Reads a mapped image into the record; answers whether it is a PE image with a known subsystem.
bool Read(ModuleRecord* m, PeImage* image, const char*** names) {
  // A module known from its load event alone takes its size from its image.
  if (m->end == m->base) {
    uint32_t size = image->optional.SizeOfImage;
    m->end = size > 0xFFFFFFFFu - m->base ? 0xFFFFFFFFu : m->base + size;
  }
  uint16_t subsystem = image->optional.Subsystem;
  if (subsystem != 1 && subsystem != 3 && subsystem != 2) {
    log_line("Unknown subsystem %i", subsystem);
    return false;
  }
  m->console = subsystem != 2;
  m->entry = image->optional.ImageBase + image->optional.AddressOfEntryPoint;
  m->data_start = image->optional.ImageBase + image->optional.BaseOfData;
  pe_append_header_listing(image, m->path, &m->listing);
  uint32_t size = ModuleSize(m) ? ModuleSize(m) : image->optional.SizeOfImage;
  PeExportSet exports;
  pe_collect_exports(image, size, &exports);
  if (exports.count) {
    m->export_lines = (ExportLine*)zone_alloc(sizeof(ExportLine) * exports.count);
    *names = (const char**)zone_alloc(sizeof(const char*) * exports.count);
  }
  pe_append_export_listing(&exports, m->base, m->end, &m->listing, m->export_lines);
  m->export_count = exports.count;
  for (uint32_t k = 0; k < exports.count; k++) {
    (*names)[k] = exports.items[k].name;  // in the mapped file, valid while it is mapped
    QK_DefineEntry(exports.items[k].name, m->base + exports.items[k].rva, nullptr, nullptr);
  }
  pe_free_exports(&exports);
  if (image->section_count) {
    m->sections = (SectionEntry*)zone_alloc(sizeof(SectionEntry) * image->section_count);
    PeSectionHeader s;
    for (uint32_t i = 0; pe_section(image, i, &s); i++) {
      SectionEntry& e = m->sections[i];
      memset(e.name, 0, sizeof e.name);
      memcpy(e.name, s.Name, 8);
      e.address = m->base + s.VirtualAddress;
      e.size = s.SizeOfRawData;
      e.characteristics = s.Characteristics;
    }
    m->section_count = image->section_count;
  }
  return true;
}

void Analyse(ModuleRecord* m) {
  FileStamp stamp;
  bool stamped = modsys_file_stamp(m->path, &stamp);
  CachedImage* c = stamped ? FindCached(m, stamp) : nullptr;
  // Debug information discovery looks into the image itself: with it, the file is mapped
  // whether or not its analysis is known.
  if (c && !image_hook) {
    FromCache(m, c);
    return;
  }
  MappedFile file;
  if (!modsys_map(m->path, &file)) return;
  PeImage image;
  if (pe_open(file.data, file.size, &image)) {
    if (c) {
      FromCache(m, c);
      image_hook(m, &image);
    } else {
      analysed++;
      const char** names = nullptr;
      if (Read(m, &image, &names)) {
        if (stamped) Remember(m, stamp, names);
        if (image_hook) image_hook(m, &image);
      }
      zone_free(names);
    }
  }
  modsys_unmap(&file);
}

ModuleRecord* AtBase(uint32_t base) {
  for (int32_t slot = 0; slot < modules.len; slot++)
    if (tab_used(&modules, slot) && at(slot)->base == base) return at(slot);
  return nullptr;
}

const char* FileName(const char* path) {
  const char* file = path;
  for (const char* p = path; *p; p++)
    if (*p == '\\' || *p == '/') file = p + 1;
  return file;
}

void MarkEventNamed(const ModuleRecord* m, bool named) {
  if ((int32_t)m->slot >= event_named_len) {
    if (!named) return;
    int32_t len = modules.len + 16;
    event_named = (uint8_t*)zone_realloc(event_named, (size_t)len);
    memset(event_named + event_named_len, 0, (size_t)(len - event_named_len));
    event_named_len = len;
  }
  event_named[m->slot] = named;
}

bool EventNamed(const ModuleRecord* m) {
  return (int32_t)m->slot < event_named_len && event_named[m->slot];
}

// The path of a debug event's file handle is where the image file really lies; the system's
// snapshot may name it otherwise (Wine maps its own DLLs from its library folder but lists them
// under the system folder). The record takes the snapshot's names, its listing the new path.
void AdoptNames(ModuleRecord* m, const SnapshotModule& e) {
  char old_line[MODULE_NAME_MAX + 8];
  snprintf(old_line, sizeof old_line, "// <%s>\n", m->path);
  uint32_t length = buf_length(&m->listing);
  const uint8_t* text = buf_data(&m->listing);
  const uint8_t* second = length ? (const uint8_t*)memchr(text, '\n', length) : nullptr;
  size_t old_length = strlen(old_line);
  if (second && (uint32_t)(second + 1 - text) + old_length <= length &&
      !memcmp(second + 1, old_line, old_length)) {
    uint32_t head = (uint32_t)(second + 1 - text);
    uint8_t* copy = (uint8_t*)zone_dup(length, text);
    char new_line[MODULE_NAME_MAX + 8];
    int n = snprintf(new_line, sizeof new_line, "// <%s>\n", e.path);
    buf_set_length(&m->listing, 0);
    buf_append(&m->listing, copy, head);
    buf_append(&m->listing, new_line, (uint32_t)n);
    buf_append(&m->listing, copy + head + old_length, length - head - (uint32_t)old_length);
    zone_free(copy);
  }
  zone_free(m->path);
  zone_free(m->name);
  m->path = zone_strdup(e.path);
  m->name = zone_strdup(e.name);
  MarkEventNamed(m, false);
}

// Follows the queued DLL events; answers whether anything changed.
bool ApplyChanges() {
  bool changed = false;
  for (int32_t i = 0; i < change_count; i++) {
    const DllChange& c = changes[i];
    ModuleRecord* there = AtBase(c.base);
    // The module already listed there (an attach reports every loaded DLL again, and the
    // snapshot may name a file by another folder than its event): no unload came between, so
    // the same file name at the same base is the same module.
    if (c.loaded && there && text_equal_nocase(FileName(there->path), FileName(c.path))) continue;
    if (there) {
      UnloadModule(there);
      changed = true;
    }
    if (!c.loaded) continue;
    SnapshotModule e = {};
    e.base = c.base;
    e.usage = 1;  // the next snapshot tells the true count
    memcpy(e.path, c.path, sizeof e.path);
    snprintf(e.name, sizeof e.name, "%s", FileName(c.path));
    MarkEventNamed(LoadModule(&e), true);
    changed = true;
  }
  change_count = 0;
  return changed;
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
  changes = nullptr;
  change_count = change_capacity = 0;
  snapshot_needed = false;
  event_named = nullptr;
  event_named_len = 0;
  modlookup_install(&kLookup);
  log_caller("OK\n");
}

void ShutdownModules() {
  if (modules.width) {
    for (int32_t slot = -1; tab_next(&modules, &slot);) UnloadModule(at(slot));
    tab_free(&modules);
  }
  memset(&modules, 0, sizeof modules);
  ClearCache();
  zone_free(changes);
  changes = nullptr;
  change_count = change_capacity = 0;
  zone_free(event_named);
  event_named = nullptr;
  event_named_len = 0;
  modlookup_install(nullptr);
  log_caller("OK\n");
}

void NoteDllEvent(bool loaded, uint32_t base, void* file) {
  if (!modules.width) return;
  if (change_count == change_capacity) {
    change_capacity = change_capacity * 2 + 8;
    changes = (DllChange*)zone_realloc(changes, sizeof(DllChange) * change_capacity);
  }
  DllChange& c = changes[change_count];
  c.loaded = loaded;
  c.base = base;
  c.path[0] = 0;
  if (loaded && !modsys_file_path(file, c.path, sizeof c.path)) {
    snapshot_needed = true;
    return;
  }
  change_count++;
}

void RefreshModules() {
  if (!modules.width) return;
  Snapshot snap = {};
  bool taken = (snapshot_needed || change_count == 0) && modsys_snapshot(Collect, &snap);
  if (!taken) {
    // The events say what changed. Without them, no answer from the system is not an empty
    // process: the modules stay as they are until one comes.
    zone_free(snap.items);
    if (ApplyChanges()) RaiseNotification(NTF_Modules);
    return;
  }
  snapshots++;
  change_count = 0;
  snapshot_needed = false;
  bool changed = false;
  if (snap.count) snap.matched = (uint8_t*)zone_alloc((size_t)snap.count);
  if (snap.matched) memset(snap.matched, 0, (size_t)snap.count);
  for (int32_t slot = 0; slot < modules.len; slot++) {
    if (!tab_used(&modules, slot)) continue;
    ModuleRecord* m = at(slot);
    m->seen = 0;
    for (int32_t i = 0; i < snap.count; i++) {
      const SnapshotModule& e = snap.items[i];
      if (snap.matched[i] || e.base != m->base) continue;
      bool same = text_equal_nocase(e.path, m->path);
      if (!same && EventNamed(m) && text_equal_nocase(FileName(e.path), FileName(m->path))) {
        AdoptNames(m, e);
        same = changed = true;
      }
      if (same) {
        snap.matched[i] = 1;
        m->seen = 1;
        m->usage = e.usage;
        if (e.size) m->end = e.size > 0xFFFFFFFFu - e.base ? 0xFFFFFFFFu : e.base + e.size;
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
  MarkEventNamed(m, false);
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
      if (text_equal_nocase(pass == 0 ? m->path : m->name, text)) return m;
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
uint32_t ModuleSnapshots() { return snapshots; }
