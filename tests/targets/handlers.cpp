/* Exceptions the program handles itself. Each step that works adds its bit to the exit code;
   all five give 31:
     1  a C++ throw caught by its catch
     2  RaiseException of the C++ exception code, caught by a handler of the program's own
     4  a write through a null pointer inside a handler that skips the faulting instruction
     8  IsBadReadPtr(NULL) answers true
    16  IsBadReadPtr of an unmapped address answers true (the system probes under its own
        handler)
    32  IsBadReadPtr of readable memory answers false
   The handlers are installed by hand at fs:[0]: the compiler's structured handling is not
   available here. */
#include <windows.h>

#include <stdexcept>

struct Frame {
  Frame* prev;
  void* handler;
};

static int resumed;  // set by the fault handler

// Skips a 6-byte "mov dword ptr [eax], 1" (C7 00 01 00 00 00) that faulted.
static EXCEPTION_DISPOSITION __cdecl SkipWrite(EXCEPTION_RECORD* rec, void*, CONTEXT* ctx, void*) {
  if (rec->ExceptionCode != EXCEPTION_ACCESS_VIOLATION) return ExceptionContinueSearch;
  ctx->Eip += 6;
  resumed = 1;
  return ExceptionContinueExecution;
}

// Swallows the C++ exception code: execution goes on after RaiseException.
static EXCEPTION_DISPOSITION __cdecl SwallowCxx(EXCEPTION_RECORD* rec, void*, CONTEXT*, void*) {
  if (rec->ExceptionCode != 0xE06D7363) return ExceptionContinueSearch;
  resumed = 2;
  return ExceptionContinueExecution;
}

static void Push(Frame* f, void* handler) {
  f->handler = handler;
  __asm__ volatile("movl %%fs:0, %0" : "=r"(f->prev));
  __asm__ volatile("movl %0, %%fs:0" : : "r"(f) : "memory");
}

static void Pop(Frame* f) { __asm__ volatile("movl %0, %%fs:0" : : "r"(f->prev) : "memory"); }

__attribute__((noinline)) static int Throw(int x) {
  if (x > 0) throw std::runtime_error("thrown");
  return x;
}

int main() {
  int code = 0;
  try {
    Throw(1);
  } catch (const std::runtime_error&) {
    code |= 1;
  }
  Frame f;
  Push(&f, (void*)SwallowCxx);
  RaiseException(0xE06D7363, 0, 0, NULL);
  Pop(&f);
  if (resumed == 2) code |= 2;
  Push(&f, (void*)SkipWrite);
  __asm__ volatile("xorl %%eax, %%eax\n\t.byte 0xC7, 0x00, 0x01, 0x00, 0x00, 0x00"
                   :
                   :
                   : "eax", "memory");
  Pop(&f);
  if (resumed == 1) code |= 4;
  if (IsBadReadPtr(NULL, 4)) code |= 8;
  if (IsBadReadPtr((void*)0x10, 4)) code |= 16;
  if (!IsBadReadPtr(&code, 4)) code |= 32;
  return code;
}
