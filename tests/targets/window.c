/* A window with a value in GWLP_USERDATA. Once the window exists the program stops at a
   compiled-in int3 with the window handle in EAX and the value in EBX, then pumps messages
   until it is closed (or gives up after a minute). */
#include <windows.h>

#define USER_VALUE 0x5EEDBEEF

static LRESULT CALLBACK WindowProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  if (msg == WM_DESTROY) PostQuitMessage(0);
  return DefWindowProcA(hwnd, msg, wp, lp);
}

int main(void) {
  WNDCLASSA wc = {0};
  wc.lpfnWndProc = WindowProc;
  wc.hInstance = GetModuleHandleA(NULL);
  wc.lpszClassName = "QkTargetWindow";
  if (!RegisterClassA(&wc)) return 1;
  HWND hwnd = CreateWindowA("QkTargetWindow", "target", WS_OVERLAPPEDWINDOW, 0, 0, 200, 100, NULL,
                            NULL, wc.hInstance, NULL);
  if (!hwnd) return 2;
  SetWindowLongPtrA(hwnd, GWLP_USERDATA, (LONG_PTR)USER_VALUE);
  __asm__ volatile("int3" : : "a"(hwnd), "b"(USER_VALUE) : "memory");
  SetTimer(hwnd, 1, 60000, NULL);
  MSG m;
  while (GetMessageA(&m, NULL, 0, 0) > 0) {
    if (m.message == WM_TIMER) break;
    DispatchMessageA(&m);
  }
  return 0;
}
