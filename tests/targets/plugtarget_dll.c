/* A DLL with a debug directory entry that no plug-in accepts. */
#include <windows.h>

__declspec(dllexport) int plugtarget_value(void) { return 7; }

BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID reserved) { return TRUE; }
