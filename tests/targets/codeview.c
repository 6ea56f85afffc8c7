/* The code panel's program: a loop (jump arrows) long enough to step in for a while, calls to
   follow, a string that would be mark-up if the panel read it so, and a function short enough
   to copy whole. */
#include <stdio.h>

volatile unsigned Sink;

unsigned Twice(unsigned x) { return x * 2; }

int main(void) {
  unsigned sum = 0;
  for (unsigned i = 0; i < 100000; i++) sum += Twice(i);
  puts("</font></color><font BIG>not mark-up");
  Sink = sum;
  return 0;
}
