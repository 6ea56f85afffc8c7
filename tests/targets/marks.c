/* Reports the addresses a test needs by stopping at a compiled-in int3 with them in registers:
     EAX = ReadOnlyValue (a constant in the read-only section)
     EBX = Scratch (a writable word)
     ECX = ExitSeven (a routine that ends the program with exit code 7)
   After the stop the program returns Scratch + the low byte of ReadOnlyValue as its exit code,
   so a test sees in the exit code what the program read back. */
#include <windows.h>

const volatile unsigned ReadOnlyValue = 0x11223301;
volatile unsigned Scratch = 0x10;

void ExitSeven(void) { ExitProcess(7); }

int main(void) {
  __asm__ volatile("int3" : : "a"(&ReadOnlyValue), "b"(&Scratch), "c"(&ExitSeven) : "memory");
  return (int)(Scratch + (ReadOnlyValue & 0xFF));
}
