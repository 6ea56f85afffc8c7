// The symbol and source database.
//
// Sections:
//   module state and the index orders
//   start and stop
//   entries: define, delete, drop
//   entry lookups
//   sources: define, delete, line tables
//   the source file search and full paths
//   symbolic text and its reader
//   the plug-in functions (QK_*)
//
// Flow: a plug-in's QK_DefineEntry -> the address index decides whether an entry already at that
// address stays or goes -> the new record joins the address and name indexes and its source's
// name dictionary. QK_DefineSource sorts the line table, searches the file on disk (the
// symfs seam) and joins the first-address and path indexes. Lookups are floor or exact searches
// in those indexes; sym_text and sym_read_text meet in the "<module>+/name+/0x.." syntax.
#include "expr/sym.h"

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <cstring>

#include "core/fatal.h"
#include "core/log.h"
#include "core/tab.h"
#include "core/umisc.h"
#include "core/zone.h"
#include "expr/symfs.h"

namespace {

// ---- module state and the index orders ----------------------------------------------------

TABLE entries;     // HENTRY per slot
TABLE sources;     // HSOURCE per slot
INDEX by_address;  // entry slots by address, unsigned; one entry per address
INDEX by_name;     // entry slots by name (byte order, case-sensitive), equal names by slot
INDEX by_first;    // source slots by first address, equal ones by slot
INDEX by_path;     // slots of the sources that have a path, by path (A-Z folded), then slot
bool started;      // between sym_init and sym_done
bool in_subfolders = true;                   // SearchSourceInSubfolders, as the shell last gave it
char search_paths[SOURCE_SEARCH_PATHS_MAX];  // SourceSearchPaths, as the shell last gave it
uint64_t compares;  // comparisons made by the four indexes: work apart from memory speed

inline HENTRY entry_at(uint32_t slot) { return *(HENTRY*)tab_record(&entries, (int32_t)slot); }
inline HSOURCE source_at(uint32_t slot) { return *(HSOURCE*)tab_record(&sources, (int32_t)slot); }

// Keys of the name, first-address and path indexes: the text or address, then a slot that
// breaks ties the way the index itself does. A slot of -1 sorts before every equal key, one of
// INT64_MAX after them, so a search can land just before or just after a run of equal keys.
struct NameKey {
  const char* name;
  int64_t slot;
};
struct FirstKey {
  uint32_t first;
  int64_t slot;
};
constexpr int64_t BEFORE_ALL = -1;
constexpr int64_t AFTER_ALL = INT64_MAX;

int compare_address(const void* key, uintptr_t, uint32_t slot) {
  compares++;
  return cmp3(*(const uint32_t*)key, entry_at(slot)->address);
}

int compare_name(const void* key, uintptr_t, uint32_t slot) {
  compares++;
  const NameKey* k = (const NameKey*)key;
  if (int r = strcmp(k->name, entry_at(slot)->name)) return r < 0 ? -1 : 1;
  return cmp3(k->slot, (int64_t)slot);
}

int compare_first(const void* key, uintptr_t, uint32_t slot) {
  compares++;
  const FirstKey* k = (const FirstKey*)key;
  if (int r = cmp3(k->first, source_at(slot)->first)) return r;
  return cmp3(k->slot, (int64_t)slot);
}

inline unsigned char fold(unsigned char c) { return c >= 'A' && c <= 'Z' ? c + 32 : c; }

int compare_folded(const char* a, const char* b) {
  for (;; a++, b++) {
    unsigned char x = fold((unsigned char)*a), y = fold((unsigned char)*b);
    if (x != y || !x) return cmp3(x, y);
  }
}

int compare_path(const void* key, uintptr_t, uint32_t slot) {
  compares++;
  const NameKey* k = (const NameKey*)key;
  if (int r = compare_folded(k->name, source_at(slot)->path)) return r;
  return cmp3(k->slot, (int64_t)slot);
}

inline bool same_folded(const char* a, const char* b) { return compare_folded(a, b) == 0; }

inline bool is_alnum(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

inline bool in_span(const ModuleSpan& s, uint32_t address) {
  return s.base <= address && address < s.end;
}

// ---- entries: define, delete, drop --------------------------------------------------------

// A type whose value is worth showing: a data symbol of such a type is not replaced by a later
// symbol at the same address that has none.
bool printable(HTYPE t) {
  if (!t) return false;
  switch (t->kind) {
    case TK_BASE:
      return t != type_base(BT_VOID);
    case TK_ENUM:
    case TK_STRUCT:
      return true;
    case TK_POINTER:
    case TK_ARRAY: {
      if (!t->data) return false;
      HTYPE target = t->kind == TK_POINTER ? ((PointerLayout*)t->data)->target
                                           : ((ArrayLayout*)t->data)->element;
      return target == type_base(BT_CHAR) || target == type_base(BT_BYTE);
    }
    default:
      return false;
  }
}

// The core of `name` is exactly `plain`: "_WinMain@16" matches "WinMain".
bool core_matches(const char* name, const char* plain) {
  const char* start;
  int32_t n = sym_name_core(name, &start);
  return (size_t)n == strlen(plain) && memcmp(start, plain, (size_t)n) == 0;
}

void unlink_from_source(HENTRY e) {
  if (!e->source) return;
  // Only this entry's own mapping goes: a later entry of the same name may have taken it.
  uint32_t value;
  if (dict_find(&e->source->names, e->name, &value, nullptr) && value == e->slot)
    dict_remove(&e->source->names, e->name);
  e->source = nullptr;
}

void delete_entry(HENTRY e) {
  unlink_from_source(e);
  idx_remove(&by_address, &e->address, e->slot);
  NameKey k = {e->name, e->slot};
  idx_remove(&by_name, &k, e->slot);
  tab_release(&entries, (int32_t)e->slot, nullptr);
  zone_free(e);
}

void delete_source(HSOURCE s) {
  FirstKey f = {s->first, s->slot};
  idx_remove(&by_first, &f, s->slot);
  if (s->path) {
    NameKey p = {s->path, s->slot};
    idx_remove(&by_path, &p, s->slot);
  }
  tab_release(&sources, (int32_t)s->slot, nullptr);
  dict_free(&s->names);
  zone_free(s->name);
  zone_free(s->path);
  zone_free(s->lines);
  zone_free(s);
}

void drop_between(uint32_t start, uint32_t end) {
  int32_t doomed = 0;
  for (int32_t slot = -1; tab_next(&sources, &slot);) {
    HSOURCE s = source_at((uint32_t)slot);
    s->dropping = start <= s->first && s->first < end;
    doomed += s->dropping;
  }
  if (!doomed) {
    // Only the range's own entries go: found through the address index, not by a walk over
    // every entry (a DLL that comes and goes would cost the whole table each time).
    uint32_t slot, at = start;
    bool more = idx_find(&by_address, &at, &slot) || idx_find_next(&by_address, &at, &slot);
    while (more) {
      HENTRY e = entry_at(slot);
      if (e->address < start || e->address >= end) break;
      at = e->address;
      delete_entry(e);
      more = idx_find_next(&by_address, &at, &slot);
    }
    return;
  }
  for (int32_t slot = -1; tab_next(&entries, &slot);) {
    HENTRY e = entry_at((uint32_t)slot);
    if (start <= e->address && e->address < end)
      delete_entry(e);
    else if (e->source && e->source->dropping)
      unlink_from_source(e);  // another module's entry: it stays, without the source
  }
  for (int32_t slot = -1; doomed && tab_next(&sources, &slot);) {
    HSOURCE s = source_at((uint32_t)slot);
    if (s->dropping) {
      delete_source(s);
      doomed--;
    }
  }
}

HENTRY first_named(const char* name, NameKey* k) {
  uint32_t slot;
  if (!idx_find_next(&by_name, k, &slot)) return nullptr;
  HENTRY e = entry_at(slot);
  return strcmp(e->name, name) == 0 ? e : nullptr;
}

// ---- sources: line tables ---------------------------------------------------------------

int compare_line(const void* key, int32_t index, void* user) {
  return cmp3(*(const uint32_t*)key, ((const LineRecord*)user)[index].address);
}

// The position of the last line record not above the address in the source holding it, or -1;
// *source set to that source (none when no source holds the address).
int32_t line_floor(uint32_t address, HSOURCE* source) {
  HSOURCE s = src_by_address(address);
  *source = s;
  if (!s) return -1;
  int32_t pos;
  if (!bin_search_floor(s->count, &address, compare_line, s->lines, &pos)) return -1;
  return pos;
}

// ---- the source file search and full paths ----------------------------------------------

// A bounded text under construction; `over` once something did not fit.
struct Text {
  char* out;
  int32_t size;
  int32_t len;
  bool over;
};

void put_char(Text* t, char c) {
  if (t->len + 1 >= t->size) {
    t->over = true;
    return;
  }
  t->out[t->len++] = c;
  t->out[t->len] = 0;
}
void put_bytes(Text* t, const char* s, size_t n) {
  for (size_t i = 0; i < n && !t->over; i++) put_char(t, s[i]);
}
void put(Text* t, const char* s) { put_bytes(t, s, strlen(s)); }
void put_hex(Text* t, const char* prefix, uint32_t value) {
  char number[24];
  snprintf(number, sizeof number, "%s0x%lX", prefix, (unsigned long)value);
  put(t, number);
}

inline bool is_slash(char c) { return c == '\\' || c == '/'; }

// Absolute: a leading separator (also "\\server\...") or a drive letter, ":" and a separator.
bool is_absolute(const char* name) {
  if (is_slash(name[0])) return true;
  bool drive = (name[0] >= 'a' && name[0] <= 'z') || (name[0] >= 'A' && name[0] <= 'Z');
  return drive && name[1] == ':' && is_slash(name[2]);
}

// Length of the folder part of a path, its last separator included.
size_t folder_length(const char* path) {
  size_t cut = 0;
  for (size_t i = 0; path[i]; i++)
    if (is_slash(path[i]) || path[i] == ':') cut = i + 1;
  return cut;
}

// The program's file name without extension: the stem and its length.
const char* program_stem(const char* program, size_t* length) {
  const char* stem = program + folder_length(program);
  const char* dot = strrchr(stem, '.');
  *length = dot ? (size_t)(dot - stem) : strlen(stem);
  return stem;
}

bool search_one(const char* name, char* found) {
  if (!sym_full_path(name, found, SYM_PATH_MAX)) return false;
  return symfs_is_file(found);
}

// Joins folder and name with one "\" between them, unless the folder ends with a separator.
bool join(const char* folder, size_t folder_len, const char* name, char* out) {
  Text t = {out, SYM_PATH_MAX, 0, false};
  out[0] = 0;
  put_bytes(&t, folder, folder_len);
  if (folder_len && !is_slash(folder[folder_len - 1])) put_char(&t, '\\');
  put(&t, name);
  return !t.over;
}

struct SubfolderSearch {
  const char* folder;  // the program's folder, without its last separator
  const char* name;    // the file searched
  char* found;         // SYM_PATH_MAX bytes for the result
};

bool try_subfolder(const char* sub, void* user) {
  SubfolderSearch* s = (SubfolderSearch*)user;
  char folder[SYM_PATH_MAX], joined[SYM_PATH_MAX];
  if (!join(s->folder, strlen(s->folder), sub, folder)) return false;
  if (!join(folder, strlen(folder), s->name, joined)) return false;
  if (!symfs_is_file(joined)) return false;
  strcpy(s->found, joined);
  return true;
}

inline bool is_separator(char c) { return c && strchr(",;&-=? \r\n\t", c) != nullptr; }
inline bool is_quote(char c) { return c == '\'' || c == '"'; }

// The next item of the search path list into `item` (SYM_PATH_MAX bytes); false at the end of
// the list or at an empty item. Runs of separators count as one, so "a; b" names two folders.
// An item too long for a path is skipped whole (its `over` is reported).
bool next_item(const char** cursor, char* item, bool* over) {
  const char* p = *cursor;
  while (is_separator(*p)) p++;
  Text t = {item, SYM_PATH_MAX, 0, false};
  item[0] = 0;
  if (is_quote(*p)) {
    for (p++; *p && !is_quote(*p); p++) put_char(&t, *p);
    if (*p) p++;
  }
  for (; *p && !is_separator(*p); p++) put_char(&t, *p);
  *cursor = p;
  *over = t.over;
  return t.len > 0;
}

// File name -> full path on disk (SYM_PATH_MAX bytes); false when not found.
bool search_source(const char* name, char* found) {
  if (search_one(name, found)) return true;
  const char* program = mod_program_path();
  if (in_subfolders && *program) {
    char folder[SYM_PATH_MAX];
    size_t n = folder_length(program);
    if (n < sizeof folder) {
      memcpy(folder, program, n);
      while (n > 0 && is_slash(folder[n - 1]) && !(n >= 2 && folder[n - 2] == ':')) n--;
      folder[n] = 0;
      SubfolderSearch s = {folder, name, found};
      if (n && symfs_each_subfolder(folder, try_subfolder, &s)) return true;
    }
  }
  const char* cursor = search_paths;
  char item[SYM_PATH_MAX], joined[SYM_PATH_MAX];
  bool over;
  while (next_item(&cursor, item, &over)) {
    if (over || !join(item, strlen(item), name, joined)) continue;
    if (search_one(joined, found)) return true;
  }
  found[0] = 0;
  return false;
}

void set_path(HSOURCE s, const char* path) {
  if (s->path) {
    NameKey k = {s->path, s->slot};
    idx_remove(&by_path, &k, s->slot);
    zone_free(s->path);
    s->path = nullptr;
  }
  if (path) {
    s->path = zone_strdup(path);
    NameKey k = {s->path, s->slot};
    idx_insert(&by_path, &k, s->slot);
  }
}

// ---- symbolic text and its reader -------------------------------------------------------

// Identifiers as the expression language reads them: a letter, "_", "@" or "$", then also
// digits; a "::" or "??" pair inside continues the identifier.
inline bool ident_start(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == '@' || c == '$';
}
inline bool ident_char(char c) { return ident_start(c) || (c >= '0' && c <= '9'); }
inline bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }
inline bool is_digit(char c) { return c >= '0' && c <= '9'; }
inline int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Reads an identifier into `out` (SYM_TEXT_MAX bytes); false when longer.
bool read_ident(const char** cursor, char* out) {
  const char* p = *cursor;
  int32_t n = 0;
  while (ident_char(*p) || ((p[0] == ':' || p[0] == '?') && p[1] == p[0] && n > 0)) {
    int step = ident_char(*p) ? 1 : 2;
    if (n + step >= SYM_TEXT_MAX) return false;
    for (int i = 0; i < step; i++) out[n++] = *p++;
  }
  out[n] = 0;
  *cursor = p;
  return n > 0;
}

// Integers as the expression language reads them: "0x" and hex digits (none is 0), hex digits
// that begin with a decimal digit and end in "h", octal after a leading 0, else decimal.
// Values wrap at 64 bits; the caller keeps the low 32.
bool read_number(const char** cursor, uint64_t* value) {
  const char* p = *cursor;
  if (!is_digit(*p)) return false;
  uint64_t v = 0;
  if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X')) {
    for (p += 2; hex_digit(*p) >= 0; p++) v = v * 16 + (uint64_t)hex_digit(*p);
  } else {
    const char* q = p;
    while (hex_digit(*q) >= 0) q++;
    if (*q == 'h') {
      for (; p < q; p++) v = v * 16 + (uint64_t)hex_digit(*p);
      p++;
    } else if (*p == '0') {
      for (p++; *p >= '0' && *p <= '7'; p++) v = v * 8 + (uint64_t)(*p - '0');
    } else {
      for (; is_digit(*p); p++) v = v * 10 + (uint64_t)(*p - '0');
    }
  }
  // A floating constant or a number run into a name is not an address text.
  if (*p == '.' || *p == 'e' || *p == 'E' || ident_char(*p)) return false;
  *cursor = p;
  *value = v;
  return true;
}

}  // namespace

// ---- start and stop ---------------------------------------------------------------------

void sym_init() {
  tab_init_for<HENTRY>(&entries);
  tab_init_for<HSOURCE>(&sources);
  idx_init(&by_address);
  idx_init(&by_name);
  idx_init(&by_first);
  idx_init(&by_path);
  idx_set_compare(&by_address, compare_address, 0);
  idx_set_compare(&by_name, compare_name, 0);
  idx_set_compare(&by_first, compare_first, 0);
  idx_set_compare(&by_path, compare_path, 0);
  in_subfolders = true;
  search_paths[0] = 0;
  started = true;
  log_caller("OK\n");
}

void sym_done() {
  if (started) {
    sym_drop_all();
    idx_free(&by_address);
    idx_free(&by_name);
    idx_free(&by_first);
    idx_free(&by_path);
    tab_free(&entries);
    tab_free(&sources);
  }
  modtab_clear();
  started = false;
  log_caller("OK\n");
}

// ---- entries ------------------------------------------------------------------------------

void sym_drop_all() {
  for (int32_t slot = -1; tab_next(&entries, &slot);) delete_entry(entry_at((uint32_t)slot));
  for (int32_t slot = -1; tab_next(&sources, &slot);) delete_source(source_at((uint32_t)slot));
}

void sym_drop_range(ModuleRecord* module) {
  ModuleSpan s;
  if (mod_span(module, &s) && s.base < s.end) drop_between(s.base, s.end);
}

HENTRY sym_nearest_entry(uint32_t address) {
  ModuleSpan s;
  if (!mod_span(mod_by_address(address), &s)) return nullptr;
  uint32_t slot;
  if (!idx_find_floor(&by_address, &address, &slot)) return nullptr;
  HENTRY e = entry_at(slot);
  return e->address >= s.base ? e : nullptr;
}

HENTRY sym_entry_named(const char* name, ModuleRecord* module) {
  if (!name) return nullptr;
  ModuleSpan s;
  if (module && !mod_span(module, &s)) return nullptr;
  NameKey k = {name, BEFORE_ALL};
  while (HENTRY e = first_named(name, &k)) {
    if (!module || in_span(s, e->address)) return e;
    k.slot = e->slot;
  }
  return nullptr;
}

uint32_t sym_address_of(const char* name, ModuleRecord* module) {
  HENTRY e = sym_entry_named(name, module);
  return e ? e->address : 0;
}

uint32_t sym_entry_point() {
  if (!*mod_program_path()) return 0;
  ModuleSpan s = {};
  bool image = mod_span(mod_program(), &s);
  const char* want = image && s.console ? "main" : "WinMain";
  if (HENTRY e = QK_FindEntry(want)) return e->address;
  for (HENTRY e = sym_next_entry(nullptr); e; e = sym_next_entry(e))
    if (core_matches(e->name, want)) return e->address;
  return image ? s.entry : 0;
}

uint32_t sym_prev_address(uint32_t address) {
  uint32_t slot;
  return idx_find_prev(&by_address, &address, &slot) ? entry_at(slot)->address : 0;
}

uint32_t sym_next_address(uint32_t address) {
  uint32_t slot;
  return idx_find_next(&by_address, &address, &slot) ? entry_at(slot)->address : 0;
}

HENTRY sym_next_entry(HENTRY previous) {
  int32_t slot = previous ? (int32_t)previous->slot : -1;
  return tab_next(&entries, &slot) ? entry_at((uint32_t)slot) : nullptr;
}

int32_t sym_entry_count() { return tab_count(&entries); }
uint64_t sym_compare_count() { return compares; }

int32_t sym_name_core(const char* name, const char** start) {
  const char* p = name ? name : "";
  while (*p && !is_alnum(*p)) p++;
  const char* q = p;
  for (;;) {
    if (is_alnum(*q) || *q == '_')
      q++;
    else if (q[0] == ':' && q[1] == ':')
      q += 2;
    else
      break;
  }
  if (start) *start = p;
  return (int32_t)(q - p);
}

bool sym_text(uint32_t context, uint32_t address, bool allow_offset, char* out) {
  Text t = {out, SYM_TEXT_MAX, 0, false};
  out[0] = 0;
  uint32_t base = 0;
  bool module_text = false;
  ModuleSpan s;
  if (mod_span(mod_by_address(address), &s) && !in_span(s, context)) {
    const char* file = s.path && *s.path ? s.path + folder_length(s.path) : s.name;
    put(&t, "<");
    put(&t, file ? file : "");
    put(&t, ">");
    base = s.base;
    module_text = true;
  }
  if (address > base) {
    if (HENTRY e = sym_nearest_entry(address)) {
      // Without offsets the plain number alone: after a module text it would read back as the
      // module's start.
      if (!allow_offset && e->address != address) {
        Text plain = {out, SYM_TEXT_MAX, 0, false};
        out[0] = 0;
        put_hex(&plain, "", address);
        return false;
      }
      if (module_text) put(&t, "+/");
      put(&t, e->name);
      base = e->address;
    }
  }
  if (base != 0) {
    if (address > base)
      put_hex(&t, "+/", address - base);
    else if (address < base)
      put_hex(&t, "-/", base - address);
    if (!t.over) return true;
  }
  // No symbol, or a name too long for the text: the plain number, which reads back.
  Text plain = {out, SYM_TEXT_MAX, 0, false};
  out[0] = 0;
  put_hex(&plain, "", address);
  return false;
}

bool sym_read_text(const char* text, uint32_t context, uint32_t* address) {
  if (!text) return false;
  const char* p = text;
  char word[SYM_TEXT_MAX];
  uint64_t number;
  uint32_t value;
  while (is_blank(*p)) p++;
  if (*p == '<') {
    const char* close = strchr(p + 1, '>');
    size_t n = close ? (size_t)(close - p - 1) : strlen(p + 1);
    if (n >= sizeof word) return false;
    memcpy(word, p + 1, n);
    word[n] = 0;
    p += 1 + n + (close ? 1 : 0);
    ModuleSpan s;
    if (HSOURCE src = src_by_path(word))
      value = src->first;
    else if (mod_span(mod_find(word), &s))
      value = s.base;
    else
      return false;
  } else if (ident_start(*p)) {
    if (!read_ident(&p, word)) return false;
    ModuleRecord* m = mod_by_address(context);
    value = m ? sym_address_of(word, m) : 0;
    if (!value) value = sym_address_of(word, nullptr);
    if (!value) return false;
  } else if (read_number(&p, &number)) {
    value = (uint32_t)number;
  } else {
    return false;
  }
  for (;;) {
    while (is_blank(*p)) p++;
    if (!*p) break;
    if ((p[0] != '+' && p[0] != '-') || p[1] != '/') return false;
    bool forwards = p[0] == '+';
    p += 2;
    while (is_blank(*p)) p++;
    if (ident_start(*p)) {
      if (!read_ident(&p, word)) return false;
      value = sym_address_of(word, mod_by_address(value));
      if (!value) return false;
    } else if (read_number(&p, &number)) {
      value = forwards ? value + (uint32_t)number : value - (uint32_t)number;
    } else {
      return false;
    }
  }
  *address = value;
  return true;
}

// ---- sources ------------------------------------------------------------------------------

HSOURCE src_next(HSOURCE previous) {
  int32_t slot = previous ? (int32_t)previous->slot : -1;
  return tab_next(&sources, &slot) ? source_at((uint32_t)slot) : nullptr;
}

int32_t src_count() { return tab_count(&sources); }
bool src_any() { return tab_count(&sources) > 0; }

HENTRY src_entry_at(HSOURCE source, int32_t position) {
  uint32_t slot;
  if (!source || !dict_at(&source->names, position, &slot, nullptr)) return nullptr;
  return tab_used(&entries, (int32_t)slot) ? entry_at(slot) : nullptr;
}

HENTRY src_entry_named(HSOURCE source, const char* name) {
  uint32_t slot;
  if (!source || !name || !dict_find(&source->names, name, &slot, nullptr)) return nullptr;
  return tab_used(&entries, (int32_t)slot) ? entry_at(slot) : nullptr;
}

HSOURCE src_by_address(uint32_t address) {
  FirstKey k = {address, AFTER_ALL};
  uint32_t slot;
  if (!idx_find_floor(&by_first, &k, &slot)) return nullptr;
  HSOURCE s = source_at(slot);
  return address < s->end ? s : nullptr;
}

HSOURCE src_by_path(const char* path) {
  if (!path) return nullptr;
  NameKey k = {path, BEFORE_ALL};
  uint32_t slot;
  if (!idx_find_next(&by_path, &k, &slot)) return nullptr;
  HSOURCE s = source_at(slot);
  return same_folded(s->path, path) ? s : nullptr;
}

HSOURCE src_by_name(const char* text) {
  if (!text) return nullptr;
  for (HSOURCE s = src_next(nullptr); s; s = src_next(s)) {
    if ((s->path && same_folded(s->path, text)) || same_folded(s->name, text) ||
        same_folded(s->name + folder_length(s->name), text))
      return s;
  }
  return nullptr;
}

bool src_is_line_start(uint32_t address) {
  HSOURCE s;
  int32_t pos = line_floor(address, &s);
  return pos >= 0 && s->lines[pos].address == address;
}

uint32_t src_next_line_start(uint32_t address) {
  HSOURCE s;
  int32_t pos = line_floor(address, &s);
  if (!s) return 0;
  if (pos >= 0 && s->lines[pos].address == address) return 0;
  return pos + 1 < s->count ? s->lines[pos + 1].address : 0;
}

uint32_t src_line_rest(uint32_t address) {
  HSOURCE s;
  int32_t pos = line_floor(address, &s);
  if (pos < 0 || pos + 1 >= s->count) return 1;
  return s->lines[pos + 1].address - address;
}

bool sym_search_settings(bool search_in_subfolders, const char* source_search_paths) {
  char paths[SOURCE_SEARCH_PATHS_MAX];
  str_copy(paths, sizeof paths, source_search_paths);
  bool changed = search_in_subfolders != in_subfolders || strcmp(paths, search_paths) != 0;
  in_subfolders = search_in_subfolders;
  memcpy(search_paths, paths, sizeof paths);
  if (changed) src_resolve_all();
  return changed;
}

void src_resolve_all() {
  char found[SYM_PATH_MAX];
  for (HSOURCE s = src_next(nullptr); s; s = src_next(s)) {
    bool ok = search_source(s->name, found);
    if (!ok && s->path) {
      set_path(s, nullptr);
    } else if (ok && (!s->path || strcmp(s->path, found) != 0)) {
      set_path(s, found);
    }
  }
}

bool sym_full_path(const char* name, char* out, int32_t size) {
  if (!out || size <= 0) return false;
  Text t = {out, size, 0, false};
  out[0] = 0;
  if (!name) name = "";
  const char* program = mod_program_path();
  size_t stem_len;
  const char* stem = program_stem(program, &stem_len);
  if (!is_absolute(name)) put_bytes(&t, program, folder_length(program));
  for (const char* p = name; *p && !t.over; p++) {
    if (*p == '*')
      put_bytes(&t, stem, stem_len);
    else
      put_char(&t, *p);
  }
  if (t.over) out[0] = 0;
  return !t.over;
}

// ---- the plug-in functions ------------------------------------------------------------------

extern "C" {

HENTRY QK_CALL QK_DefineEntry(const char* name, uint32_t address, HTYPE type, HSOURCE source) {
  if (!name || !started) return nullptr;
  uint32_t slot;
  if (idx_find(&by_address, &address, &slot)) {
    HENTRY old = entry_at(slot);
    if (printable(old->type) && !printable(type)) return old;
    if (core_matches(name, old->name)) return old;
    delete_entry(old);
  }
  size_t n = strlen(name);
  HENTRY e = (HENTRY)zone_alloc(offsetof(EntryRecord, name) + n + 1);
  int32_t s;
  tab_new(&entries, &s, nullptr);
  e->slot = (uint32_t)s;
  e->address = address;
  e->type = type ? type : type_base(BT_VOID);
  e->source = source;
  memcpy(e->name, name, n + 1);
  *(HENTRY*)tab_record(&entries, s) = e;
  idx_insert(&by_address, &address, e->slot);
  NameKey k = {e->name, e->slot};
  idx_insert(&by_name, &k, e->slot);
  if (source) dict_add(&source->names, e->name, e->slot, 0);
  // The module holding the entry holds its type too, so that the type outlives the module that
  // defined it for as long as this entry stands.
  if (type) type_add_owner(type, mod_by_address(address));
  return e;
}

HSOURCE QK_CALL QK_DefineSource(const char* name, int32_t count, const uint16_t* lines,
                                const uint32_t* addresses) {
  if (!name || !started) return nullptr;
  if (count < 0 || (count > 0 && (!lines || !addresses))) {
    log_warning("QK_DefineSource: no line table for '%s' (%i lines)\n", name, (int)count);
    count = 0;
  }
  HSOURCE s = (HSOURCE)zone_alloc(sizeof(SourceRecord));
  memset(s, 0, sizeof *s);
  int32_t slot;
  tab_new(&sources, &slot, nullptr);
  s->slot = (uint32_t)slot;
  s->name = zone_strdup(name);
  dict_init(&s->names);
  if (count > 0) {
    s->lines = (LineRecord*)zone_alloc(sizeof(LineRecord) * (size_t)count);
    for (int32_t i = 0; i < count; i++) s->lines[i] = {(int32_t)lines[i], addresses[i]};
    std::sort(s->lines, s->lines + count, [](const LineRecord& a, const LineRecord& b) {
      return a.address != b.address ? a.address < b.address : a.line < b.line;
    });
    s->count = count;
    s->first = s->lines[0].address;
    s->end = s->lines[count - 1].address + 1;
  }
  *(HSOURCE*)tab_record(&sources, slot) = s;
  char found[SYM_PATH_MAX];
  if (search_source(s->name, found)) set_path(s, found);
  FirstKey k = {s->first, s->slot};
  idx_insert(&by_first, &k, s->slot);
  return s;
}

HENTRY QK_CALL QK_FindEntry(const char* name) {
  if (!name) return nullptr;
  NameKey k = {name, BEFORE_ALL};
  return first_named(name, &k);
}

HENTRY QK_CALL QK_FindNearestEntry(uint32_t address) { return sym_nearest_entry(address); }

HENTRY QK_CALL QK_FindEqualEntry(uint32_t address) {
  uint32_t slot;
  return idx_find(&by_address, &address, &slot) ? entry_at(slot) : nullptr;
}

uint32_t QK_CALL QK_GetEntryAddress(HENTRY entry) { return entry ? entry->address : 0; }

HTYPE QK_CALL QK_GetEntryType(HENTRY entry) { return entry ? entry->type : nullptr; }

int32_t QK_CALL QK_GetEntryName(HENTRY entry, char* out, int32_t length) {
  if (!out || length <= 0) return 0;  // no room for the name: a failure, not a silent success
  str_copy(out, (size_t)length, entry ? entry->name : "");
  return entry != nullptr;
}

void QK_CALL QK_GetFullPath(const char* name, char* out) {
  if (!out) return;
  if (!sym_full_path(name, out, SYM_PATH_MAX))
    log_warning("QK_GetFullPath: the path of '%.80s' is longer than %i bytes\n", name ? name : "",
                SYM_PATH_MAX - 1);
}

}  // extern "C"
