// The crash reporter's test subject: `visor_child <case>` opens its log (visor_child.log beside
// it), loads its own map, and fails the way the case says. Every routine on the way is kept
// out of line so the report can name it.
#include <windows.h>

#include <cstdio>
#include <cstring>

#include "app/visor.h"
#include "core/fatal.h"
#include "core/log.h"

#define KEEP __attribute__((noinline))

volatile int* volatile null_pointer = nullptr;
volatile int answer = 41;
HWND window = nullptr;

KEEP void Nothing() { answer = answer + 1; }
// Not a leaf: gcc gives leaf routines no frame of their own even with frame pointers kept, and
// the caller of a faulting leaf would drop out of the chain.
KEEP void WriteThroughNull() {
  *null_pointer = 1;
  Nothing();
}
KEEP void CallsTheFault() {
  WriteThroughNull();
  answer = answer + 1;  // keeps the call from being the last thing, so the frame stays
}
KEEP void GuardedNullWrite() {
  CallsTheFault();
  answer = answer + 1;
}

KEEP void FailsACheck() {
  QK_ASSERT(answer == 42);
  answer = answer + 1;
}
KEEP void GuardedAssert() {
  FailsACheck();
  answer = answer + 1;
}

KEEP void FaultInTimer() {
  WriteThroughNull();
  answer = answer + 1;
}
KEEP void FaultInCreate() {
  WriteThroughNull();
  answer = answer + 1;
}
LRESULT CALLBACK ChildWindowProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  if (msg == WM_CREATE && answer == 1000) FaultInCreate();
  if (msg == WM_TIMER) FaultInTimer();
  return DefWindowProcA(hwnd, msg, wp, lp);
}
KEEP void RunWindow() {
  WNDCLASSA wc{};
  wc.lpfnWndProc = ChildWindowProc;
  wc.hInstance = GetModuleHandleA(nullptr);
  wc.lpszClassName = "visor child";
  RegisterClassA(&wc);
  window = CreateWindowA("visor child", "visor child", WS_OVERLAPPEDWINDOW, 0, 0, 200, 100, nullptr,
                         nullptr, wc.hInstance, nullptr);
  SetTimer(window, 1, 20, nullptr);
  MSG msg;
  DWORD start = GetTickCount();
  while (GetTickCount() - start < 5000 && GetMessageA(&msg, nullptr, 0, 0) > 0)
    DispatchMessageA(&msg);
  log_line("the window's fault was lost");
}
KEEP void GuardedTimerFault() {
  RunWindow();
  answer = answer + 1;
}
KEEP void GuardedCreateFault() {
  answer = 1000;
  RunWindow();
  answer = answer + 1;
}

KEEP void FatalAfterTheProtectedCall() {
  Guarded(Nothing);
  FatalError("visor test: fatal after the protected call");
}
KEEP void RuntimeFaultAfterTheProtectedCall() {
  Guarded(Nothing);
  // The fault lies in the C runtime's DLL, not in our code: the last-chance filter reports it.
  size_t (*volatile length)(const char*) = strlen;
  answer = (int)length((const char*)null_pointer);
}

// A frame chain that points back at itself: the report must end all the same.
KEEP void CyclicChainFault() {
  volatile uint32_t cell[2];
  cell[0] = (uint32_t)(uintptr_t)&cell[0];
  cell[1] = 0x00401000;
  asm volatile("movl %0, %%ebp\n\tmovl $0, %%eax\n\tmovl %%eax, (%%eax)"
               :
               : "r"(&cell[0])
               : "eax", "memory");
}
KEEP void GuardedCyclicChain() {
  CyclicChainFault();
  answer = answer + 1;
}

int main(int argc, char** argv) {
  log_open();
  LoadSymbolMap(GetModuleHandleA(nullptr));
  const char* mode = argc > 1 ? argv[1] : "";
  if (!strcmp(mode, "null")) Guarded(GuardedNullWrite);
  if (!strcmp(mode, "assert")) Guarded(GuardedAssert);
  if (!strcmp(mode, "timer")) Guarded(GuardedTimerFault);
  if (!strcmp(mode, "create")) Guarded(GuardedCreateFault);
  if (!strcmp(mode, "fatal_after")) FatalAfterTheProtectedCall();
  if (!strcmp(mode, "runtime_after")) RuntimeFaultAfterTheProtectedCall();
  if (!strcmp(mode, "cyclic")) Guarded(GuardedCyclicChain);
  log_line("no fault");
  log_close();
  return 0;
}
