/* Loads pefix.dll from its own folder, stops, frees it, stops again and ends: a test sees the
   DLL come and go at the two stops. The library's path is the program's own with its file name
   replaced. */
#include <string.h>
#include <windows.h>

int main(void) {
  char path[MAX_PATH];
  DWORD n = GetModuleFileNameA(NULL, path, sizeof path);
  char* slash = strrchr(path, '\\');
  if (!n || !slash || (size_t)(slash - path) + 12 > sizeof path) return 1;
  strcpy(slash + 1, "pefix.dll");
  HMODULE lib = LoadLibraryA(path);
  if (!lib) return 2;
  __asm__ volatile("int3" : : "a"(lib), "b"(GetProcAddress(lib, "fix_alpha")) : "memory");
  FreeLibrary(lib);
  __asm__ volatile("int3" ::: "memory");
  return 0;
}
