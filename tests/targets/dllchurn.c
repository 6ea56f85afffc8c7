/* Loads and frees five system DLLs 200 times: a program whose run is mostly DLL events. The exit
   code is the number of loads that failed (0). */
#include <windows.h>

static const char* const kLibraries[] = {"version.dll", "psapi.dll", "imagehlp.dll",
                                         "wsock32.dll", "secur32.dll"};

int main(void) {
  int failed = 0;
  for (int round = 0; round < 200; round++) {
    for (int i = 0; i < 5; i++) {
      HMODULE lib = LoadLibraryA(kLibraries[i]);
      if (!lib) {
        failed++;
        continue;
      }
      FreeLibrary(lib);
    }
  }
  return failed;
}
