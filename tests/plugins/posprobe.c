/* A probe plug-in for the end-to-end tests of the views: it makes a hidden window of the class
   "qk_posprobe" in the debugger's thread, which answers the message WM_APP with QK_GetPosition,
   so that a test in another process can ask where the current view stands. */
#include <windows.h>

#include "qkplugin.h"

static HWND probe;
static QK_GetPosition_t get_position;

static LRESULT CALLBACK ProbeProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  if (msg == WM_APP) return get_position ? (LRESULT)get_position() : 0;
  return DefWindowProcA(hwnd, msg, wp, lp);
}

__declspec(dllexport) void QK_CALL PLUGIN_Init(void) {
  WNDCLASSA wc;
  memset(&wc, 0, sizeof wc);
  get_position =
      (QK_GetPosition_t)(void (*)(void))GetProcAddress(GetModuleHandleA(NULL), "QK_GetPosition");
  wc.lpfnWndProc = ProbeProc;
  wc.hInstance = GetModuleHandleA(NULL);
  wc.lpszClassName = "qk_posprobe";
  RegisterClassA(&wc);
  probe =
      CreateWindowExA(0, "qk_posprobe", "", WS_POPUP, 0, 0, 0, 0, NULL, NULL, wc.hInstance, NULL);
}

__declspec(dllexport) void QK_CALL PLUGIN_Shutdown(void) {
  if (probe) DestroyWindow(probe);
  probe = NULL;
  UnregisterClassA("qk_posprobe", GetModuleHandleA(NULL));
}
