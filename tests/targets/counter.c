/* Writes its global counter 1, 2, ..., N (N from its first argument, 10000 without one) after a
   compiled-in int3 that gives the counter's address in EAX; ends with N's low byte. */
#include <stdlib.h>
#include <windows.h>

volatile unsigned counter;

int main(int argc, char** argv) {
  unsigned n = argc > 1 ? (unsigned)atoi(argv[1]) : 10000;
  __asm__ volatile("int3" : : "a"(&counter) : "memory");
  for (unsigned i = 1; i <= n; i++) counter = i;
  return (int)(counter & 0xFF);
}
