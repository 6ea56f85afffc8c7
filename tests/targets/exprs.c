/* A program the expression tests read while it is paused. It stops at a compiled-in int3 with
   the addresses a test needs in registers:
     EAX = &Record (a structure with an array of structures and a name)
     EBX = &Counter
     ECX = &Record.items[0]
     EDX = 0x5678
   After the stop it returns Counter as its exit code, so a test sees in the exit code what it
   wrote into the program. */
#include <windows.h>

struct Item {
  short tag;
  int value;
};

struct Rec {
  int id;
  struct Item items[4];
  char name[8];
};

struct Rec Record = {42, {{1, 10}, {2, 20}, {3, 30}, {4, 40}}, "rec"};
volatile unsigned Counter = 0x1234;

int main(void) {
  __asm__ volatile("int3"
                   :
                   : "a"(&Record), "b"(&Counter), "c"(&Record.items[0]), "d"(0x5678)
                   : "memory");
  return (int)Counter;
}
