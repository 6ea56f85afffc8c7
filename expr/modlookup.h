// Which module of the debugged program holds an address: the little of the module list that the
// symbol database needs (where a module lies, its name and path, console or GUI, its entry) and
// the loaded program's path.
//
// The module list proper fills this through a ModuleLookup of its own (modlookup_install). Until
// it does, and in the native tests, the built-in table below answers: the engine or a test adds
// and removes modules with modtab_*.
#pragma once
#include <cstdint>

struct ModuleRecord;  // a loaded image of the debugged program (the module list); opaque here

// What the symbol database reads of a module.
struct ModuleSpan {
  uint32_t base;     // load address
  uint32_t end;      // base + image size (one past the last byte)
  const char* name;  // name as the system reports it (usually the file name)
  const char* path;  // full path of the image file
  uint8_t console;   // 1 console or native image (entry symbol "main"), 0 GUI ("WinMain")
  uint32_t entry;    // ImageBase + AddressOfEntryPoint, 0 when unknown
};

struct ModuleLookup {
  // The first module with base <= address < end, or none.
  ModuleRecord* (*by_address)(uint32_t address);
  // The first module whose path, or else whose name, equals the text without regard to case.
  ModuleRecord* (*by_text)(const char* text);
  // Fills `out` for a module; false for none.
  bool (*span)(const ModuleRecord* module, ModuleSpan* out);
  // Full path of the loaded program, "" when none is loaded.
  const char* (*program_path)();
};

// Another source of module facts; none goes back to the built-in table.
void modlookup_install(const ModuleLookup* lookup);

ModuleRecord* mod_by_address(uint32_t address);
ModuleRecord* mod_find(const char* text);
bool mod_span(const ModuleRecord* module, ModuleSpan* out);
const char* mod_program_path();
// The module whose path, or else name, equals the loaded program's path; none when no program.
ModuleRecord* mod_program();

// ---- the built-in table -------------------------------------------------------------------

constexpr int32_t MODTAB_NAME_MAX = 260;  // name and path buffers, with their NUL

// A new module (name and path are copied, cut at 259 bytes); none when end <= base.
ModuleRecord* modtab_add(uint32_t base, uint32_t end, const char* name, const char* path,
                         bool console, uint32_t entry);
void modtab_remove(ModuleRecord* module);
// Forgets every module and the program path, and frees the table.
void modtab_clear();
// The loaded program's path; none or "" when no program is loaded.
void modtab_set_program(const char* path);
