/* Worker threads doing what its first argument names, while the main thread waits:
     bp      a worker calls Hit five times (the test's breakpoint), main checks the sum: exit 0
     fault   a worker writes through a null pointer and has no handler
     dll     a worker loads bpdll.dll and calls DllWork(20): exit code 41
     many    300 threads created and ended, twenty at a time: exit code 0
   It stops once at a compiled-in int3 first, with the address of Hit in EAX, so a test can put
   a breakpoint there. */
#include <string.h>
#include <windows.h>

volatile unsigned Hits;

__attribute__((noinline)) unsigned Hit(unsigned x) {
  Hits++;
  return x + 1;
}

static DWORD WINAPI HitFive(LPVOID arg) {
  unsigned sum = 0;
  for (unsigned i = 0; i < 5; i++) sum += Hit(i);
  return sum; /* 1 + 2 + 3 + 4 + 5 */
}

static DWORD WINAPI Fault(LPVOID arg) {
  *(volatile int*)0 = 1;
  return 0;
}

static DWORD WINAPI LoadAndCall(LPVOID arg) {
  HMODULE dll = LoadLibraryA("bpdll.dll");
  if (!dll) return 1;
  unsigned (*work)(unsigned) = (unsigned (*)(unsigned))GetProcAddress(dll, "DllWork");
  return work ? work(20) : 2;
}

static DWORD WINAPI Nothing(LPVOID arg) { return 0; }

static DWORD RunOne(LPTHREAD_START_ROUTINE routine) {
  HANDLE h = CreateThread(NULL, 0, routine, NULL, 0, NULL);
  if (!h) return 0xFFFF;
  WaitForSingleObject(h, INFINITE);
  DWORD code = 0xFFFF;
  GetExitCodeThread(h, &code);
  CloseHandle(h);
  return code;
}

int main(int argc, char** argv) {
  const char* kind = argc > 1 ? argv[1] : "";
  __asm__ volatile("int3" : : "a"(&Hit) : "memory");
  if (!strcmp(kind, "bp")) return RunOne(HitFive) == 15 && Hits == 5 ? 0 : 1;
  if (!strcmp(kind, "fault")) return (int)RunOne(Fault);
  if (!strcmp(kind, "dll")) return (int)RunOne(LoadAndCall);
  if (!strcmp(kind, "many")) {
    for (int round = 0; round < 15; round++) {
      HANDLE h[20];
      for (int i = 0; i < 20; i++) h[i] = CreateThread(NULL, 0, Nothing, NULL, 0, NULL);
      WaitForMultipleObjects(20, h, TRUE, INFINITE);
      for (int i = 0; i < 20; i++) CloseHandle(h[i]);
    }
    return 0;
  }
  return 2;
}
