/* Reports the addresses a test needs by stopping at a compiled-in int3 with them in registers:
     EAX = ReadOnlyValue (a constant in the read-only section)
     EBX = Scratch (a writable word)
     ECX = ExitSeven (a routine that ends the program with exit code 7)
     EDX = Big (a megabyte of data, for reads of many pages)
   After the stop the program returns Scratch + the low byte of ReadOnlyValue as its exit code,
   so a test sees in the exit code what the program read back. */
#include <windows.h>

const unsigned ReadOnlyValue = 0x11223301; /* in .rdata: not volatile, which would move it */
volatile unsigned Scratch = 0x10;

unsigned char Big[1 << 20] = {1};

void ExitSeven(void) { ExitProcess(7); }

int main(void) {
  for (unsigned i = 0; i < sizeof Big; i++) Big[i] = (unsigned char)(i * 7 + (i >> 12));
  __asm__ volatile("int3"
                   :
                   : "a"(&ReadOnlyValue), "b"(&Scratch), "c"(&ExitSeven), "d"(Big)
                   : "memory");
  return (int)(Scratch + (*(const volatile unsigned*)&ReadOnlyValue & 0xFF));
}
