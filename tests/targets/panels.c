/* The data and CPU panels against a real program.
     kTable    256 known bytes in .rdata, which the data panel copies and the test compares with
               the file
     Scratch   32 bytes of .data (1, 2, ... 32) that the panel fills and inserts into
     stop 1:   XMM0 holds kLanes and XMM1 kDoubles (movdqu), EAX 0x11223344, ECX 7, EDX the
               address of Scratch; the next instruction (lea) changes ECX alone
     stop 2:   Seen holds EAX as it was after stop 1, so an edit of AL there shows in memory */
#include <windows.h>

__attribute__((used)) const unsigned char kTable[256] = {
#define ROW(n) n, n + 1, n + 2, n + 3, n + 4, n + 5, n + 6, n + 7, n + 8, n + 9, n + 10, n + 11, n + 12, n + 13, n + 14, n + 15
    ROW(0),   ROW(16),  ROW(32),  ROW(48),  ROW(64),  ROW(80),  ROW(96),  ROW(112),
    ROW(128), ROW(144), ROW(160), ROW(176), ROW(192), ROW(208), ROW(224), ROW(240)};
__attribute__((used)) const unsigned int kLanes[4] = {0x3F800000, 0x40000000, 0xC0400000,
                                                     0x12345678};
__attribute__((used)) const double kDoubles[2] = {0.5, -1e300};
unsigned char Scratch[32] = {1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13, 14, 15, 16,
                             17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 32};
volatile unsigned int Seen;

int main(void) {
  __asm__ volatile(
      "movdqu _kLanes, %%xmm0\n\t"
      "movdqu _kDoubles, %%xmm1\n\t"
      "movl $0x11223344, %%eax\n\t"
      "movl $7, %%ecx\n\t"
      "movl $_Scratch, %%edx\n\t"
      "int3\n\t"
      "leal 1(%%ecx), %%ecx\n\t"
      "movl %%eax, _Seen\n\t"
      "int3\n\t"
      :
      :
      : "eax", "ecx", "edx", "memory", "xmm0", "xmm1");
  return (int)(Seen & 0xFF) + kTable[Scratch[0]];
}
