/* Sleeps for a long time so a debugger can attach to it; ends by itself with exit code 3 after
   two minutes, or after as many tenths of a second as its first argument says, so a test that
   fails never leaves it behind for long. */
#include <stdlib.h>
#include <windows.h>

volatile unsigned Naps;

int main(int argc, char** argv) {
  int asked = argc > 1 ? atoi(argv[1]) : 0; /* words that are no count leave the two minutes */
  unsigned naps = asked > 0 ? (unsigned)asked : 1200;
  for (Naps = 0; Naps < naps; Naps++) Sleep(100);
  return 3;
}
