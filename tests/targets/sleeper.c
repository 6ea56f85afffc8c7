/* Sleeps for a long time so a debugger can attach to it; ends by itself after two minutes so a
   test that fails never leaves it behind for long. */
#include <windows.h>

volatile unsigned Naps;

int main(void) {
  for (Naps = 0; Naps < 1200; Naps++) Sleep(100);
  return 3;
}
