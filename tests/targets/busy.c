/* For the speed of stepping: ROUNDS stops, each a compiled-in int3 followed by a call of Busy,
   whose loop runs about 100,000 instructions, and a run of single instructions to trap through.
   ECX holds the address right after the call at each stop. */
#include <windows.h>

#define ROUNDS 200

volatile unsigned sink;

__attribute__((noinline)) unsigned Busy(void) {
  unsigned n = 0;
  /* Three instructions a turn. */
  __asm__ volatile(
      "movl $33333, %%ecx\n"
      "1:\n\t"
      "incl %0\n\t"
      "decl %%ecx\n\t"
      "jnz 1b"
      : "+r"(n)
      :
      : "ecx");
  return n;
}

int main(void) {
  for (int i = 0; i < ROUNDS; i++) {
    __asm__ volatile(
        "movl $1f, %%ecx\n\t"
        "int3\n\t"
        "call _Busy\n"
        "1:"
        :
        :
        : "eax", "ecx", "edx", "memory");
  }
  /* Stepping: a long run of plain instructions after one more stop. */
  __asm__ volatile(
      "int3\n\t"
      "movl $100000, %%ecx\n"
      "2:\n\t"
      "incl %%eax\n\t"
      "decl %%ecx\n\t"
      "jnz 2b"
      :
      :
      : "eax", "ecx", "memory");
  return 0;
}
