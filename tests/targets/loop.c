/* A loop with its own counter. It stops once at a compiled-in int3 with the address of Pass in
   EAX and of Counter in EBX, so a debugger can put a breakpoint on Pass; then it calls Pass as
   often as its argument says (default 10) and ends with the counter's low byte as exit code. */
#include <stdlib.h>

volatile unsigned Counter;

__attribute__((noinline)) void Pass(void) { Counter++; }

int main(int argc, char** argv) {
  unsigned passes = argc > 1 ? (unsigned)strtoul(argv[1], NULL, 10) : 10;
  __asm__ volatile("int3" : : "a"(&Pass), "b"(&Counter) : "memory");
  for (unsigned i = 0; i < passes; i++) Pass();
  return (int)(Counter & 0xFF);
}
