/* A program with a wide writable section and, at its stop, a large block of committed memory:
   the map of its module has bands of every colour, and a scan over its memory that finds
   nothing takes long enough to be watched and cancelled.
     EAX = the block (640 MB, committed, zero)   EBX = Pad (256 KB in .data) */
#include <windows.h>

unsigned char Pad[256 * 1024] = {1};

int main(void) {
  void* big = VirtualAlloc(NULL, 640u << 20, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE);
  __asm__ volatile("int3" : : "a"(big), "b"(Pad) : "memory");
  return big ? 0 : 1;
}
