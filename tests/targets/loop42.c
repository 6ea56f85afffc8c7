/* A loop with nested calls that ends with exit code 42; a number argument repeats it that many
   times (a busy call chain for a while). */
#include <stdlib.h>

volatile unsigned Counter; /* bumped by the innermost call */

unsigned Leaf(unsigned x) {
  Counter++;
  return x * 3 + 1;
}
unsigned Middle(unsigned x) { return Leaf(x) ^ Leaf(x + 1); }
unsigned Outer(unsigned x) { return Middle(x) + Middle(x >> 1); }

int main(int argc, char** argv) {
  unsigned rounds = argc > 1 ? (unsigned)strtoul(argv[1], NULL, 10) : 1;
  unsigned acc = 0;
  for (unsigned r = 0; r < rounds; r++)
    for (unsigned i = 0; i < 1000; i++) acc += Outer(i);
  /* acc only keeps the calls from being dropped; the exit code is fixed */
  return 42 + (acc == 0xFFFFFFFFu);
}
