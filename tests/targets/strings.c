/* Debug strings. With no argument: one of 199 characters and a line feed-less end (200 with
   its terminating zero), a UTF-16 one, and a short one without a final line feed; exit code 0.
   With a number N: N different strings through one buffer ("flood 0000000\n" ...), exit
   code 0. */
#include <stdio.h>
#include <stdlib.h>
#include <windows.h>

int main(int argc, char** argv) {
  if (argc > 1) {
    unsigned n = (unsigned)strtoul(argv[1], NULL, 10);
    char buffer[32];
    for (unsigned i = 0; i < n; i++) {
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
