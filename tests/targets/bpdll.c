/* A library a worker thread of threads.exe loads: DllWork is where a test puts a breakpoint by
   name before the library is there. Its preferred base is fixed so the test knows where it
   lands. */
#include <windows.h>

volatile unsigned DllCalls;

__declspec(dllexport) unsigned DllWork(unsigned x) {
  DllCalls++;
  return x * 2 + 1;
}

BOOL WINAPI DllMain(HINSTANCE h, DWORD reason, LPVOID reserved) { return TRUE; }
