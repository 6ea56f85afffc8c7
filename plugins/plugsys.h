// What the plug-in manager needs from the system: loading a DLL by full path, looking up its
// entry points, freeing it, and listing the "*.dll" files of a folder. plugsys_win32.cpp uses
// LoadLibraryA, GetProcAddress, FreeLibrary and FindFirstFileA; plugsys_posix.cpp serves the
// made-up libraries the native tests register.
#pragma once
#include <cstdint>

// The full path of a file in a folder ("%s\%s" made absolute); false when it does not fit.
bool plugsys_full_path(const char* folder, const char* file_name, char* out, uint32_t size);
void* plugsys_load(const char* full_path);
void* plugsys_symbol(void* module, const char* name);
void plugsys_free(void* module);
// Calls `each` with the file name of every "*.dll" file (not directory) of the folder, in the
// order the system lists them.
void plugsys_scan(const char* folder, void (*each)(const char* file_name, void* user), void* user);
// Calls every other file of the folder (not a directory, not "*.dll").
void plugsys_scan_others(const char* folder, void (*each)(const char* file_name, void* user),
                         void* user);

// What a guarded call into plug-in code met instead of its return.
struct PluginFault {
  uint32_t code;     // the exception code
  uint32_t address;  // where it was raised
};
// Calls fn(data). A fault inside it (one that the plug-in's own handlers leave) comes back here:
// false, with the exception in *fault. Calls nest.
bool plugsys_guarded_call(void (*fn)(void* data), void* data, PluginFault* fault);

#ifndef _WIN32
// ---- native stand-ins (plugsys_posix.cpp) ----------------------------------------------------

struct FakeSymbol {
  const char* name;
  void* address;
};
// A library "folder/file_name" with these entry points (ended by a null name), listed by the
// folder scan in the order added.
void plugsys_fake_add(const char* folder, const char* file_name, const FakeSymbol* symbols);
void plugsys_fake_clear();
// Libraries loaded and not freed.
int32_t plugsys_fake_loaded();
// A made-up plug-in "faults": the innermost guarded call returns false with this exception.
[[noreturn]] void plugsys_fake_fault(uint32_t code, uint32_t address);
#endif
