// The debugger's own symbol maps and the text of a crash report: the platform-free half of the
// crash reporter (visor). visor.cpp finds the module layouts and the fault's registers through
// Win32 and hands them here; the native tests drive the same code with made-up layouts.
//
//   symmap_load / symmap_unload   one map per module of the debugger, shared by path
//   SymbolText                    a code address as its routine's name
//   report_write                  the report: message, registers, symbolic call chain
#pragma once
#include <cstddef>
#include <cstdint>

constexpr int MAXMODNUM = 20;                // maps loaded at once (the program and its plug-ins)
constexpr int MAXMAPSYMBOLS = 3000;          // symbols of one map
constexpr int MAXMAPNAMES = 50000;           // bytes of zero-terminated names of one map
constexpr int MAPLINE = 260;                 // longest map line read
constexpr uint32_t MAP_CODE_SECTION = 0x20;  // IMAGE_SCN_CNT_CODE
constexpr int REPORT_FRAMES = 40;            // frame lines written; the walk counts on beyond them
constexpr uint32_t SYMBOL_REACH = 4096;      // farthest an address may lie past its symbol

// The header line of the publics list; the symbols start on the second line after it.
constexpr char MAP_HEADER[] =
    "  Address         Publics by Value              Rva+Base     Lib:Object";

struct MapSymbol {
  uint32_t address;  // module base + section address + offset
  uint32_t name;     // offset of the name in the map's buffer
};

struct SymbolMap {
  int32_t refs;                    // loads sharing this map; 0 marks a free slot
  char path[260];                  // the module's file path
  uint32_t code_start;             // module base + BaseOfCode
  uint32_t code_size;              // SizeOfCode
  uint32_t procn;                  // symbols in use
  uint32_t bufferlen;              // name bytes in use
  MapSymbol procs[MAXMAPSYMBOLS];  // in file order
  char buffer[MAXMAPNAMES];        // the names, each ended by a zero
};

struct MapSection {
  uint32_t virtual_address;  // relative to the module base
  uint32_t characteristics;  // IMAGE_SCN_* flags
};

// What the loader needs of a loaded module: where it lies and which sections hold code.
struct MapModule {
  const char* path;            // the module's file path; the map is this with ".map"
  uint32_t base;               // load address
  uint32_t code_start;         // base + BaseOfCode
  uint32_t code_size;          // SizeOfCode
  const MapSection* sections;  // the section table, numbered from 1 in the map
  int section_count;
};

// Loads the map file beside the module, or shares an already loaded one (paths compared
// without case). False when the file is missing. Past MAXMODNUM maps, MAXMAPSYMBOLS symbols or
// MAXMAPNAMES bytes of names it is a fatal error.
bool symmap_load(const MapModule* module);
// Drops one load of the map of the module with this path; the last one frees it and logs
// "base=%X \n". False when no map of that path is loaded.
bool symmap_unload(const char* path);
// The name of the routine holding `address`; "%s [%06X]" (module path, address) inside a
// mapped module without a near symbol; "[%06X]" elsewhere. Also the log's symbolizer.
void SymbolText(uintptr_t address, char* text, size_t size);
// Maps loaded now, and the loaded map of a path (none: nullptr); for tests and the report.
int symmap_count();
const SymbolMap* symmap_find(const char* path);
// The map file's name: the extension of the last path component replaced by ".map" (or
// ".map" appended). False when it does not fit.
bool symmap_file_name(const char* module_path, char* out, size_t size);

// Names of the exceptions of the report, searched by exact code; "" when unknown.
const char* ExceptionName(uint32_t code);

// One fault, as the report needs it.
struct ReportFault {
  uint32_t address;     // where the exception was raised
  uint32_t code;        // its code
  const char* message;  // the fatal error's message, or empty for a plain fault
  uint32_t eax, ebx, ecx, edx, esi, edi, esp, ebp, eip;
};
// Reads `size` bytes of the debugger's own memory at `address`; false when it cannot (outside
// the stack, or not readable). The frame walk stops there.
using ReportReadFn = bool (*)(uint32_t address, void* out, size_t size);
// Writes the report to the log. The frame walk also stops where the chain of saved frame
// pointers does not rise (a cyclic or garbage chain), so it always ends. Returns the number
// of frames walked.
int report_write(const ReportFault* fault, ReportReadFn read);
