/* Raises one exception of the kind named by its first argument and has no handler for it:
     null    a write through a null pointer        (access violation)
     div     an integer division by zero
     ud2     an undefined instruction
     hlt     a privileged instruction
     int3    a breakpoint instruction compiled in, with the last error set to 2 (the program
             goes on after it; exit code 3)
     raise   RaiseException of a code the system does not know (0xE0001234)
   Anything else ends with exit code 1. */
#include <string.h>
#include <windows.h>

volatile int Zero = 0;

int main(int argc, char** argv) {
  const char* kind = argc > 1 ? argv[1] : "";
  if (!strcmp(kind, "null")) *(volatile int*)0 = 1;
  if (!strcmp(kind, "div")) return 10 / Zero;
  if (!strcmp(kind, "ud2")) __asm__ volatile("ud2");
  if (!strcmp(kind, "hlt")) __asm__ volatile("hlt");
  if (!strcmp(kind, "int3")) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    __asm__ volatile("int3");
    return 3;
  }
  if (!strcmp(kind, "raise")) RaiseException(0xE0001234, 0, 0, NULL);
  return 1;
}
