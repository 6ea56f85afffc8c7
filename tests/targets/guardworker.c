/* A worker thread writes the shared variable whose address the main thread gives in EAX at a
   compiled-in int3; the main thread only waits for the worker. Exit code: the value written. */
#include <windows.h>

volatile unsigned shared;

DWORD WINAPI Worker(LPVOID arg) {
  (void)arg;
  Sleep(20);
  shared = 42;
  return 0;
}

int main(void) {
  __asm__ volatile("int3" : : "a"(&shared) : "memory");
  HANDLE h = CreateThread(NULL, 0, Worker, NULL, 0, NULL);
  if (!h) return 1;
  WaitForSingleObject(h, INFINITE);
  return (int)shared;
}
