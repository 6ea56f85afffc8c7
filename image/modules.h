// The module list: the images (the executable and its DLLs) mapped into the debugged process,
// rebuilt from the system's module snapshot at every EVN_Update.
//
// For every image it sees first, the list maps the image file, reads its headers (entry point,
// data start, sections, console or GUI), writes the header and export listing the source panel
// shows for a module without source, and defines a symbol for every named export. A record lives
// from the first refresh that sees its image to the first that does not; going, it takes its
// symbols and types with it.
//
//   RefreshModules -> the DLL events queued since the last refresh (NoteDllEvent), in order
//                  -> or, with none, the snapshot (modsys) -> match by path and base
//                  -> UnloadModule for records gone, then LoadModule for entries new
//                  -> NTF_Modules when anything changed
//
// The module list also answers the symbol database's module questions (expr/modlookup.h).
#pragma once
#include <cstdint>

#include "core/tab.h"
#include "image/peimage.h"

constexpr uint32_t MODULE_NAME_MAX = 260;  // name and path as the snapshot gives them

struct SectionEntry {
  char name[9];              // the section's 8 name bytes and a terminating NUL
  uint32_t address;          // module base + VirtualAddress
  uint32_t size;             // SizeOfRawData
  uint32_t characteristics;  // the section header's Characteristics
};

// One loaded image of the debugged program. Plug-ins see it as an HMODULE.
struct ModuleRecord {
  uint32_t slot;             // slot number in the module table
  uint8_t console;           // 1 for a NATIVE or CONSOLE subsystem, 0 for GUI
  uint8_t seen;              // mark used while refreshing; 1 right after loading
  uint32_t base;             // load address in the debugged process
  uint32_t end;              // base + image size (one past the last byte)
  uint32_t entry;            // the file's ImageBase + AddressOfEntryPoint
  uint32_t data_start;       // the file's ImageBase + BaseOfData
  uint32_t usage;            // the process's reference count of the module
  char* name;                // module name as the system reports it (owned)
  char* path;                // full path of the image file (owned)
  uint32_t section_count;    // sections in `sections` (those of the file header that were read)
  SectionEntry* sections;    // in file order (owned)
  BUFFER listing;            // header and export listing (owned)
  uint32_t export_count;     // entries in `export_lines`
  ExportLine* export_lines;  // {listing line, address}, sorted by address (owned)
};

// One entry of the system's module snapshot.
struct SnapshotModule {
  uint32_t base;               // modBaseAddr
  uint32_t size;               // modBaseSize
  uint32_t usage;              // ProccntUsage
  char name[MODULE_NAME_MAX];  // szModule
  char path[MODULE_NAME_MAX];  // szExePath
};

void InitModules();
void ShutdownModules();

// The engine's word of the program's image or a DLL coming (with its image file's handle) or
// going, queued for the next refresh, which then follows the events instead of taking a
// snapshot. A load whose path cannot be had from the handle makes that refresh take one.
void NoteDllEvent(bool loaded, uint32_t base, void* file);
void RefreshModules();
ModuleRecord* LoadModule(const SnapshotModule* entry);
void UnloadModule(ModuleRecord* module);

ModuleRecord* FindModuleByAddress(uint32_t address);
ModuleRecord* FindModule(const char* text);
// Iteration in slot order; start with none.
ModuleRecord* NextModule(const ModuleRecord* previous);
int32_t ModuleCount();
inline uint32_t ModuleSize(const ModuleRecord* m) { return m->end - m->base; }

// The section's address + offset for a 1-based section number; 0 for 0 or past the count.
uint32_t SectionAddress(const ModuleRecord* module, uint32_t section, uint32_t offset);
// Entry and data start of the module that is the loaded program; 0 when there is none.
uint32_t ImageEntryPoint();
uint32_t ImageDataStart();

// Called while a new module's image is still mapped, after its exports are defined: the place
// where its debug information is looked for. None by default.
using ImageHook = void (*)(ModuleRecord* module, PeImage* image);
void SetModuleImageHook(ImageHook hook);

// Images mapped and read since start-up: a module whose file was read before and has not
// changed since is taken from the last analyses kept, and does not count.
uint32_t ModulesAnalysed();
// Snapshots taken since start-up.
uint32_t ModuleSnapshots();
