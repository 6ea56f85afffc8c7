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
#endif
