/* Writes its global counter 1, 2, ..., 10000 after a compiled-in int3 that gives the counter's
   address in EAX; ends with the counter's last value's low byte (10000 & 0xFF = 16). */
#include <windows.h>

volatile unsigned counter;

int main(void) {
  __asm__ volatile("int3" : : "a"(&counter) : "memory");
  for (unsigned i = 1; i <= 10000; i++) counter = i;
  return (int)(counter & 0xFF);
}
