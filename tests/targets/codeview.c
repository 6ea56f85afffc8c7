/* The code panel's program: a loop (jump arrows), calls to follow, a string that would be
   mark-up if the panel read it so, and a function short enough to copy whole. */
#include <stdio.h>

volatile int Sink;

int Twice(int x) { return x * 2; }

int main(void) {
  int sum = 0;
  for (int i = 0; i < 5; i++) sum += Twice(i);
  puts("</font></color><font BIG>not mark-up");
  Sink = sum;
  return 0;
}
