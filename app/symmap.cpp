// The debugger's own symbol maps and the report text. No system calls here: visor.cpp supplies
// the module layouts and the memory reader.
//
// The maps live in static storage, not in the heap zones: the reporter must work when the
// zones themselves are damaged, and the zones' leak dump at shutdown needs the names after every
// module has been stopped.
#include "app/symmap.h"

#include <strings.h>

#include <cstdio>
#include <cstring>

#include "core/excname.h"
#include "core/fatal.h"
#include "core/log.h"
#include "core/umisc.h"

namespace {
SymbolMap slots[MAXMODNUM];  // storage of the maps; refs 0 marks a free slot
SymbolMap* maps[MAXMODNUM];  // the loaded maps in load order; lookups start at the last
int modulen = 0;             // entries of `maps` in use

// Strips the line end (the file is read as text; a map written on another system may carry
// a carriage return as well).
void chop(char* line) {
  size_t n = strlen(line);
  while (n && (line[n - 1] == '\n' || line[n - 1] == '\r')) line[--n] = 0;
}

// Reads one line of at most MAPLINE bytes. A longer line is cut there and its rest is skipped,
// so the tail can never pass for a line of its own.
bool read_line(FILE* f, char* line) {
  if (!fgets(line, MAPLINE, f)) return false;
  size_t n = strlen(line);
  if (n && line[n - 1] != '\n' && !feof(f)) {
    int c;
    while ((c = fgetc(f)) != EOF && c != '\n') {
    }
  }
  chop(line);
  return true;
}

// Reads the publics list into `dd`.
void read_symbols(SymbolMap* dd, FILE* f, const MapModule* module) {
  char line[MAPLINE];
  bool header = false;
  while (read_line(f, line))
    if (!strcmp(line, MAP_HEADER)) {
      header = true;
      break;
    }
  if (!header || !read_line(f, line)) return;
  while (read_line(f, line) && strlen(line) >= 2) {
    unsigned section, offset;
    char name[MAPLINE];
    if (sscanf(line, " %x:%x %259s", &section, &offset, name) != 3) continue;
    if (section < 1 || section > (unsigned)module->section_count) continue;
    const MapSection& s = module->sections[section - 1];
    if (!(s.characteristics & MAP_CODE_SECTION)) continue;
    // The linker's decoration of C names.
    const char* buf = name[0] == '_' ? name + 1 : name;
    // The texts of these two checks are the messages of the limits; keep their spelling.
    // clang-format off
    QK_ASSERT_AT("visor", 567, dd->procn < sizeof (dd->procs) / sizeof (*dd->procs));
    // The name and its zero must fit in what is left of the buffer.
    QK_ASSERT_AT("visor", 568, dd->bufferlen + strlen(buf)+1 <= sizeof (dd->buffer));
    // clang-format on
    size_t len = strlen(buf) + 1;
    memcpy(dd->buffer + dd->bufferlen, buf, len);
    dd->procs[dd->procn].address = module->base + s.virtual_address + offset;
    dd->procs[dd->procn].name = dd->bufferlen;
    dd->procn++;
    dd->bufferlen += (uint32_t)len;
  }
}

int find_index(const char* path) {
  for (int i = 0; i < modulen; i++)
    if (!strcasecmp(maps[i]->path, path)) return i;
  return -1;
}
}  // namespace

bool symmap_file_name(const char* module_path, char* out, size_t size) {
  return path_with_extension(module_path, ".map", out, size);
}

bool symmap_load(const MapModule* module) {
  int at = find_index(module->path);
  if (at >= 0) {
    maps[at]->refs++;
    return true;
  }
  if (strlen(module->path) >= sizeof slots[0].path) return false;
  char name[sizeof slots[0].path + 8];
  if (!symmap_file_name(module->path, name, sizeof name)) return false;
  FILE* f = fopen(name, "r");
  if (!f) return false;
  // Closed on every way out, the fatal limits included (a test's fatal handler may throw).
  struct Closer {
    FILE* f;
    ~Closer() { fclose(f); }
  } closer{f};
  QK_ASSERT_AT("visor", 535, modulen < MAXMODNUM);
  SymbolMap* dd = nullptr;
  for (SymbolMap& s : slots)
    if (s.refs == 0) {
      dd = &s;
      break;
    }
  dd->refs = 1;
  snprintf(dd->path, sizeof dd->path, "%s", module->path);
  dd->code_start = module->code_start;
  dd->code_size = module->code_size;
  dd->procn = 0;
  dd->bufferlen = 0;
  maps[modulen++] = dd;
  read_symbols(dd, f, module);
  return true;
}

bool symmap_unload(const char* path) {
  int at = find_index(path);
  if (at < 0) return false;
  SymbolMap* dd = maps[at];
  if (--dd->refs > 0) return true;
  memmove(maps + at, maps + at + 1, (size_t)(modulen - at - 1) * sizeof *maps);
  modulen--;
  log_printf("base=%X \n", (unsigned)dd->code_start);
  dd->path[0] = 0;
  return true;
}

int symmap_count() { return modulen; }

const SymbolMap* symmap_find(const char* path) {
  int at = find_index(path);
  return at < 0 ? nullptr : maps[at];
}

void SymbolText(uintptr_t address, char* text, size_t size) {
  if (!size) return;
  for (int m = modulen - 1; m >= 0; m--) {
    const SymbolMap* dd = maps[m];
    if (address < dd->code_start || address - dd->code_start >= dd->code_size) continue;
    for (int i = (int)dd->procn - 1; i >= 0; i--) {
      uint32_t at = dd->procs[i].address;
      // At the symbol counts too: a fault on a routine's first instruction (a stack overflow
      // on its first push) belongs to that routine, not to the one before it.
      if (at <= address && address - at <= SYMBOL_REACH) {
        snprintf(text, size, "%s", dd->buffer + dd->procs[i].name);
        return;
      }
    }
    snprintf(text, size, "%s [%06lX]", dd->path, (unsigned long)address);
    return;
  }
  snprintf(text, size, "[%06lX]", (unsigned long)address);
}

const char* ExceptionName(uint32_t code) {
  const char* name = exception_name(code);
  return name ? name : "";
}

int report_write(const ReportFault* f, ReportReadFn read) {
  const char* message = f->message && f->message[0] ? f->message : ExceptionName(f->code);
  log_printf("\n============= EXCEPTION =============\n");
  log_printf("Address: %X\n", (unsigned)f->address);
  log_printf("Message: %s\n", message);
  log_printf("EAX: %8X ", (unsigned)f->eax);
  log_printf("EBX: %8X ", (unsigned)f->ebx);
  log_printf("ECX: %8X ", (unsigned)f->ecx);
  log_printf("EDX: %8X\n", (unsigned)f->edx);
  log_printf("ESI: %8X ", (unsigned)f->esi);
  log_printf("EDI: %8X ", (unsigned)f->edi);
  log_printf("ESP: %8X ", (unsigned)f->esp);
  log_printf("EBP: %8X\n", (unsigned)f->ebp);
  log_printf("=======  EBP | EIP(symbolic) | EIP  ======\n");
  uint32_t ebp = f->ebp, eip = f->eip;
  int count = 0;
  bool last = false;  // the chain stopped rising: this frame is shown, and the walk ends
  for (;;) {
    if (count < REPORT_FRAMES) {
      char text[sizeof slots[0].path + 32];
      SymbolText(eip, text, sizeof text);
      log_printf("\t[%X] = %X %s\n", (unsigned)ebp, (unsigned)eip, text);
    }
    count++;
    uint32_t next[2];
    if (last || !read(ebp, next, sizeof next)) break;
    // Each caller's frame lies above its callee's; a chain that does not rise is garbage or
    // a cycle, and following it would never end. The word read is still a return address.
    last = next[0] <= ebp;
    ebp = next[0];
    eip = next[1];
  }
  log_printf("Total frame count: %i\n", count);
  return count;
}
