// Module facts for the symbol database, and the built-in module table that stands in for the
// module list until it installs its own lookup.
#include "expr/modlookup.h"

#include <cstring>

#include "core/tab.h"
#include "core/umisc.h"
#include "core/zone.h"

namespace {

// One module of the built-in table (a zone block); handed out as an opaque ModuleRecord*.
struct TableModule {
  int32_t slot;                // its slot in `modules`
  ModuleSpan span;             // name and path point at the buffers below
  char name[MODTAB_NAME_MAX];  // copy of the system's name
  char path[MODTAB_NAME_MAX];  // copy of the image path
};

TABLE modules;                  // TableModule* per slot; width 0 until the first add
char program[MODTAB_NAME_MAX];  // the loaded program's path, "" when none
const ModuleLookup* installed;  // the module list's lookup, or none for the table

inline TableModule* at(int32_t slot) { return *(TableModule**)tab_record(&modules, slot); }

ModuleRecord* table_by_address(uint32_t address) {
  for (int32_t slot = 0; modules.width && slot < modules.len; slot++) {
    if (!tab_used(&modules, slot)) continue;
    const ModuleSpan& s = at(slot)->span;
    if (s.base <= address && address < s.end) return (ModuleRecord*)at(slot);
  }
  return nullptr;
}

ModuleRecord* table_by_text(const char* text) {
  if (!text || !modules.width) return nullptr;
  for (int pass = 0; pass < 2; pass++)
    for (int32_t slot = 0; slot < modules.len; slot++) {
      if (!tab_used(&modules, slot)) continue;
      TableModule* m = at(slot);
      if (text_equal_nocase(pass == 0 ? m->path : m->name, text)) return (ModuleRecord*)m;
    }
  return nullptr;
}

bool table_span(const ModuleRecord* module, ModuleSpan* out) {
  if (!module) return false;
  *out = ((const TableModule*)module)->span;
  return true;
}

const char* table_program_path() { return program; }

constexpr ModuleLookup kTable = {table_by_address, table_by_text, table_span, table_program_path};

inline const ModuleLookup* lookup() { return installed ? installed : &kTable; }

}  // namespace

void modlookup_install(const ModuleLookup* l) { installed = l; }

ModuleRecord* mod_by_address(uint32_t address) { return lookup()->by_address(address); }
ModuleRecord* mod_find(const char* text) { return text ? lookup()->by_text(text) : nullptr; }
bool mod_span(const ModuleRecord* module, ModuleSpan* out) {
  return module && lookup()->span(module, out);
}
const char* mod_program_path() {
  const char* p = lookup()->program_path();
  return p ? p : "";
}
ModuleRecord* mod_program() {
  const char* p = mod_program_path();
  return *p ? mod_find(p) : nullptr;
}

ModuleRecord* modtab_add(uint32_t base, uint32_t end, const char* name, const char* path,
                         bool console, uint32_t entry) {
  if (end <= base) return nullptr;
  if (!modules.width) tab_init_for<TableModule*>(&modules);
  int32_t slot;
  tab_new(&modules, &slot, nullptr);
  TableModule* m = (TableModule*)zone_alloc(sizeof(TableModule));
  memset(m, 0, sizeof *m);
  m->slot = slot;
  str_copy(m->name, sizeof m->name, name);
  str_copy(m->path, sizeof m->path, path);
  m->span = {base, end, m->name, m->path, (uint8_t)(console ? 1 : 0), entry};
  *(TableModule**)tab_record(&modules, slot) = m;
  return (ModuleRecord*)m;
}

void modtab_remove(ModuleRecord* module) {
  TableModule* m = (TableModule*)module;
  if (!m || !modules.width || !tab_used(&modules, m->slot) || at(m->slot) != m) return;
  tab_release(&modules, m->slot, nullptr);
  zone_free(m);
}

void modtab_clear() {
  if (modules.width) {
    for (int32_t slot = -1; tab_next(&modules, &slot);) zone_free(at(slot));
    tab_free(&modules);
  }
  memset(&modules, 0, sizeof modules);
  program[0] = 0;
}

void modtab_set_program(const char* path) { str_copy(program, sizeof program, path); }
