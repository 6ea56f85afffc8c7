/* A worker thread ends the whole process with exit code 5 while the main thread waits. */
#include <windows.h>

DWORD WINAPI Worker(LPVOID arg) {
  Sleep(50);
  ExitProcess(5);
  return 0;
}

int main(void) {
  HANDLE h = CreateThread(NULL, 0, Worker, NULL, 0, NULL);
  if (!h) return 1;
  Sleep(60000);
  return 2;
}
