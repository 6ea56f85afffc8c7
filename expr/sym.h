// The symbol and source database: what the debugger knows about names in the debugged program.
//
// Entries put a name at an address, with a type and the source file it came from; at most one
// entry stands at an address. Sources are file names with a table of line numbers and code
// addresses, and the full path under which the file was found on disk. Entries come from the
// export tables of loaded images and from plug-ins (QK_DefineEntry, QK_DefineSource); they go
// when the module holding them unloads (sym_drop_range) or the program closes (sym_drop_all).
//
// HENTRY and HSOURCE are the addresses of their records, valid until the record is deleted.
//
// Addresses print as symbolic text (sym_text) that sym_read_text, and the expression language
// with the same syntax, read back:
//   main+/0x1A                   0x1A bytes past main, main in the module of the context
//   <kernel32.dll>+/CreateFileA  an entry of another module than the context's
//   <kernel32.dll>+/0x1234       an offset from another module's start, no entry below
//   0x401000                     outside every module, or no entry of its module at or below
#pragma once
#include <cstdint>

#include "core/index.h"
#include "expr/modlookup.h"
#include "expr/type.h"

constexpr int32_t SYM_TEXT_MAX = 260;              // buffer of sym_text: 259 characters and the NUL
constexpr int32_t SYM_PATH_MAX = 260;              // path buffers (QK_GetFullPath, the search)
constexpr int32_t SOURCE_SEARCH_PATHS_MAX = 2048;  // the SourceSearchPaths text, with its NUL

struct SourceRecord;
typedef SourceRecord* HSOURCE;
struct EntryRecord;
typedef EntryRecord* HENTRY;

struct LineRecord {
  int32_t line;      // line number, 1-65535 (widened from the plug-in's 16 bits)
  uint32_t address;  // first code address of the line
};

struct SourceRecord {
  uint32_t slot;      // its slot in the source table
  char* path;         // full path where the file was found (a zone copy), none while not found
  char* name;         // the file name as the debug information gives it (a zone copy)
  uint32_t first;     // lowest address of the line table; 0 without lines
  uint32_t end;       // highest address of the line table + 1; 0 without lines
  int32_t count;      // line records
  LineRecord* lines;  // `count` records sorted by address (a zone block), or none
  DICT names;         // names of the entries defined with this source -> entry slot
  uint8_t dropping;   // set while sym_drop_range deletes this source
};

struct EntryRecord {
  uint32_t slot;     // its slot in the entry table
  uint32_t address;  // code or data address
  HTYPE type;        // "void" when none was given
  HSOURCE source;    // the source it was defined with, or none
  char name[4];      // NUL-terminated; the record is allocated as long as the name needs
};
static_assert(sizeof(void*) != 4 || sizeof(EntryRecord) == 20, "the name follows four words");

// ---- start and stop -----------------------------------------------------------------------

void sym_init();
// Drops every entry and source, and frees the built-in module table.
void sym_done();

// ---- entries ------------------------------------------------------------------------------

// Deletes every entry, then every source (highest slot first).
void sym_drop_all();
// Deletes the entries whose address lies in the module's range [base, end) and the sources whose
// first address lies in it; an entry outside the range that was defined with such a source loses
// its source (it stays, with none).
void sym_drop_range(ModuleRecord* module);

// The entry at or below the address, limited to the module that holds the address: none when no
// module holds it or when no entry of that module lies at or below it.
HENTRY sym_nearest_entry(uint32_t address);
// Among the entries of exactly this name, in index order, the first inside the module's range,
// or the first at all without a module; 0 when none.
uint32_t sym_address_of(const char* name, ModuleRecord* module);
// The entry itself: the first of that name inside the module's range, or the first at all.
HENTRY sym_entry_named(const char* name, ModuleRecord* module);
// Where the program's own code starts: "main" (console) or "WinMain" (GUI) by exact name, then
// by name core; else the image's entry point; 0 without a program.
uint32_t sym_entry_point();
// The address of the entry just before / just after the address in address order, or 0.
uint32_t sym_prev_address(uint32_t address);
uint32_t sym_next_address(uint32_t address);
// Iteration over all entries, highest slot first; start with none.
HENTRY sym_next_entry(HENTRY previous);
int32_t sym_entry_count();
// Comparisons the indexes have made so far (for the benchmark's growth figures).
uint64_t sym_compare_count();

// Name core: leading characters other than letters and digits skipped, then letters, digits and
// underscores, continuing across each "::". Length of the core; *start set to its first byte.
int32_t sym_name_core(const char* name, const char** start);

// Writes the address as text (SYM_TEXT_MAX bytes) seen from the context address; true when the
// text is symbolic. With `allow_offset` false an address between entries is written as the
// plain number.
bool sym_text(uint32_t context, uint32_t address, bool allow_offset, char* out);
// Reads a text sym_text writes: an optional "<module or source path>", a name or a number, and
// any chain of "+/" or "-/" followed by a name or a number. A leading name is looked for in the
// context's module first; a name after "+/" or "-/" in the module holding the address so far.
// False, with *address untouched, for anything else.
bool sym_read_text(const char* text, uint32_t context, uint32_t* address);

// ---- sources ------------------------------------------------------------------------------

HSOURCE src_next(HSOURCE previous);
int32_t src_count();
bool src_any();
// The entry at a position of the source's name dictionary (sorted by name), or none.
HENTRY src_entry_at(HSOURCE source, int32_t position);
// The entry of that name defined with the source (exact name), or none.
HENTRY src_entry_named(HSOURCE source, const char* name);
// The source with the highest first address not above the address, if it lies below its end.
HSOURCE src_by_address(uint32_t address);
// By full path, without regard to case.
HSOURCE src_by_path(const char* path);
// The first source (highest slot first) whose path, name, or the file-name part of its name
// equals the text without regard to case.
HSOURCE src_by_name(const char* text);
bool src_is_line_start(uint32_t address);
// 0 when the address starts a line; else the next line record's address above it (0 past the
// last, or without a source).
uint32_t src_next_line_start(uint32_t address);
// Bytes from the address to the next line record after the line holding it; 1 without a source,
// a line at or below, or a next line.
uint32_t src_line_rest(uint32_t address);

// The settings of the source file search, given by the shell at start-up and on every
// NTF_Settings. When either differs from what was set before, every source is searched again.
// Answers whether it did. `paths` longer than SOURCE_SEARCH_PATHS_MAX - 1 is cut.
bool sym_search_settings(bool search_in_subfolders, const char* source_search_paths);
// Searches every source again: a source no longer found loses its path, one found elsewhere
// takes the new path.
void src_resolve_all();

// Full path of a file name relative to the loaded program's folder, each "*" replaced by the
// program's file name without extension. False (and "" written) when it needs `size` or more.
bool sym_full_path(const char* name, char* out, int32_t size);

// ---- plug-in functions (C interface) ------------------------------------------------------

extern "C" {
HENTRY QK_CALL QK_DefineEntry(const char* name, uint32_t address, HTYPE type, HSOURCE source);
HSOURCE QK_CALL QK_DefineSource(const char* name, int32_t count, const uint16_t* lines,
                                const uint32_t* addresses);
HENTRY QK_CALL QK_FindEntry(const char* name);
HENTRY QK_CALL QK_FindNearestEntry(uint32_t address);
HENTRY QK_CALL QK_FindEqualEntry(uint32_t address);
uint32_t QK_CALL QK_GetEntryAddress(HENTRY entry);
HTYPE QK_CALL QK_GetEntryType(HENTRY entry);
// Copies at most length - 1 characters and a NUL; with length 0 or less writes nothing.
int32_t QK_CALL QK_GetEntryName(HENTRY entry, char* out, int32_t length);
// `out` must hold SYM_PATH_MAX bytes; a path that would not fit gives "".
void QK_CALL QK_GetFullPath(const char* name, char* out);
}
