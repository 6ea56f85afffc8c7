/* Loads a few dozen system DLLs (about 40 modules with their dependencies), stops, loads
   pefix.dll from its own folder, stops again and ends: the second stop follows exactly one new
   module. */
#include <string.h>
#include <windows.h>

static const char* const kLibraries[] = {
    "user32.dll",  "gdi32.dll",    "advapi32.dll", "shell32.dll",  "ole32.dll",
    "oleaut32.dll", "comctl32.dll", "comdlg32.dll", "ws2_32.dll",  "winmm.dll",
    "version.dll", "shlwapi.dll",  "rpcrt4.dll",   "setupapi.dll", "crypt32.dll",
    "imm32.dll",   "winspool.drv", "psapi.dll",    "imagehlp.dll", "secur32.dll",
    "netapi32.dll", "iphlpapi.dll", "mpr.dll",     "userenv.dll",  "wintrust.dll",
    "msacm32.dll", "uxtheme.dll",  "dbghelp.dll",  "wsock32.dll",  "lz32.dll"};

int main(void) {
  for (unsigned i = 0; i < sizeof kLibraries / sizeof kLibraries[0]; i++)
    LoadLibraryA(kLibraries[i]);
  char path[MAX_PATH];
  DWORD n = GetModuleFileNameA(NULL, path, sizeof path);
  char* slash = strrchr(path, '\\');
  if (!n || !slash || (size_t)(slash - path) + 12 > sizeof path) return 1;
  strcpy(slash + 1, "pefix.dll");
  __asm__ volatile("int3" ::: "memory");
  HMODULE lib = LoadLibraryA(path);
  __asm__ volatile("int3" : : "a"(lib) : "memory");
  return lib ? 0 : 2;
}
