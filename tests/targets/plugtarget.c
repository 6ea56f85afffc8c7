/* The self-test plug-in's program: built with a build id, so its image has a debug directory
   entry for the plug-in to accept; it loads a DLL with one too (which the plug-in refuses),
   keeps a scratch buffer the plug-in assembles into, and runs a few seconds. */
#include <windows.h>

unsigned char scratch[32];
volatile int work_done;

__attribute__((noinline)) int plug_work(int n) {
  work_done += n;
  return work_done;
}

int main(void) {
  HMODULE dll = LoadLibraryA("plugtarget_dll.dll");
  int i;
  /* A stop with the DLL loaded: the module list is read again at every stop. */
  __asm__ volatile("int3");
  for (i = 0; i < 40; i++) {
    plug_work(i);
    Sleep(100);
  }
  if (dll) FreeLibrary(dll);
  return 0;
}
