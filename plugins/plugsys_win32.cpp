// The plug-in manager's system seam under Win32.
#include <windows.h>

#include <cstdio>

#include "plugins/plugsys.h"

bool plugsys_full_path(const char* folder, const char* file_name, char* out, uint32_t size) {
  char joined[MAX_PATH];
  if (snprintf(joined, sizeof joined, "%s\\%s", folder, file_name) >= (int)sizeof joined)
    return false;
  // The folder may be relative; the DLL is loaded by its full path, never through the
  // library search path.
  DWORD n = GetFullPathNameA(joined, size, out, nullptr);
  return n != 0 && n < size;
}

void* plugsys_load(const char* full_path) { return (void*)LoadLibraryA(full_path); }

void* plugsys_symbol(void* module, const char* name) {
  return (void*)GetProcAddress((HMODULE)module, name);
}

void plugsys_free(void* module) {
  if (module) FreeLibrary((HMODULE)module);
}

void plugsys_scan(const char* folder, void (*each)(const char*, void*), void* user) {
  char mask[MAX_PATH];
  if (snprintf(mask, sizeof mask, "%s\\*.dll", folder) >= (int)sizeof mask) return;
  WIN32_FIND_DATAA found;
  HANDLE find = FindFirstFileA(mask, &found);
  if (find == INVALID_HANDLE_VALUE) return;
  do {
    if (!(found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) each(found.cFileName, user);
  } while (FindNextFileA(find, &found));
  FindClose(find);
}
