/* Debug strings. With no argument: one of 199 characters and a line feed-less end (200 with
   its terminating zero), a UTF-16 one, and a short one without a final line feed; exit code 0.
   With a number N: N different strings through one buffer ("flood 0000000\n" ...), exit
   code 0; a second number R paces them to about R a second. */
#include <stdio.h>
#include <stdlib.h>
#include <windows.h>

int main(int argc, char** argv) {
  if (argc > 1) {
    unsigned n = (unsigned)strtoul(argv[1], NULL, 10);
    unsigned rate = argc > 2 ? (unsigned)strtoul(argv[2], NULL, 10) : 0;
    char buffer[32];
    DWORD start = GetTickCount();
    for (unsigned i = 0; i < n; i++) {
      /* Paced: string i waits for its moment, i / rate seconds after the start. */
      while (rate && (GetTickCount() - start) < (DWORD)((unsigned long long)i * 1000 / rate))
        Sleep(1);
      snprintf(buffer, sizeof buffer, "flood %07u\n", i);
      OutputDebugStringA(buffer);
    }
    return 0;
  }
  char text[200];
  for (int i = 0; i < 199; i++) text[i] = (char)('A' + i % 26);
  text[199] = 0;
  OutputDebugStringA(text);
  OutputDebugStringW(L"wide \u00e9t\u00e9 text\n");
  OutputDebugStringA("no line feed");
  return 0;
}
