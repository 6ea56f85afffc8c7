/* Built with -g at -O0 and without an export table: after an int3, a run of one-statement lines
   that change a global, then an endless loop of them, for stepping by source line with the
   source and watch panels open. */
volatile int counter = 0;
volatile int total = 0;

static void steps(void) {
  __asm__ volatile("int3");
  counter = 1;
  counter = 2;
  counter = 3;
  for (;;) {
    counter = counter + 1;
    total = total + counter;
  }
}

int main(void) {
  steps();
  return 0;
}
