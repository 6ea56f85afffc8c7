/* A loop with nested calls that ends with exit code 42. */
#include <stdlib.h>

volatile unsigned Counter; /* bumped by the innermost call */

unsigned Leaf(unsigned x) {
  Counter++;
  return x * 3 + 1;
}
unsigned Middle(unsigned x) { return Leaf(x) ^ Leaf(x + 1); }
unsigned Outer(unsigned x) { return Middle(x) + Middle(x >> 1); }

int main(void) {
  unsigned acc = 0;
  for (unsigned i = 0; i < 1000; i++) acc += Outer(i);
  /* acc only keeps the calls from being dropped; the exit code is fixed */
  return 42 + (acc == 0xFFFFFFFFu);
}
