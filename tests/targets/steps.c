/* Stepping through calls: each stop is a compiled-in int3 followed directly by the instruction
   a test steps. ECX holds where the call goes (0 for the library call), EDX where it returns.
     stop 1: call Outer           (Outer -> Middle -> Leaf, program functions)
     stop 2: call [GetTickCount]  (a library call through the import table)
     stop 3: inside Recurse(2), called from Recurse(3); the recursion goes on to Recurse(0)
     stop 4: call Crash           (writes to address 0)
   A program that survives the crash ends with exit code Outer() + Recurse(3) = 9 + 3. */
#include <windows.h>

volatile int sink;

__attribute__((noinline)) int Leaf(void) {
  sink += 1;
  return 4;
}
__attribute__((noinline)) int Middle(void) { return Leaf() * 2; }
__attribute__((noinline)) int Outer(void) { return Middle() + 1; }

__attribute__((noinline)) int Recurse(int n) {
  if (n == 0) return 0;
  if (n == 2) __asm__ volatile("int3");
  return Recurse(n - 1) + 1;
}

__attribute__((noinline)) void Crash(void) { *(volatile int*)0 = 1; }

int main(void) {
  int outer;
  __asm__ volatile(
      "movl $_Outer, %%ecx\n\t"
      "movl $1f, %%edx\n\t"
      "int3\n\t"
      "call _Outer\n"
      "1:"
      : "=a"(outer)
      :
      : "ecx", "edx", "memory");
  __asm__ volatile(
      "xorl %%ecx, %%ecx\n\t"
      "movl $1f, %%edx\n\t"
      "int3\n\t"
      "call *__imp__GetTickCount@0\n"
      "1:"
      :
      :
      : "eax", "ecx", "edx", "memory");
  int r = Recurse(3);
  __asm__ volatile(
      "movl $_Crash, %%ecx\n\t"
      "movl $1f, %%edx\n\t"
      "int3\n\t"
      "call _Crash\n"
      "1:"
      :
      :
      : "eax", "ecx", "edx", "memory");
  return outer + r;
}
