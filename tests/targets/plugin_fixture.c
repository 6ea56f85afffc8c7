/* A plug-in for the plug-in manager's tests, built as a.dll, b.dll and c.dll (PLUGIN_NAME),
   without PLUGIN_Init as noinit.dll, and as faulty.dll, whose PLUGIN_Init writes to address 0. It
   reports every call to the host through the host's own export TestRecord; b also registers a
   command and names itself through the host. */
#include <stdio.h>
#include <windows.h>

typedef void(__cdecl* RecordFn)(const char* text);
typedef void(__cdecl* CommandProc)(const char* parameters);
typedef void(__cdecl* RegisterFn)(const char* title, CommandProc procedure);
typedef void(__cdecl* TitleFn)(const char* text);

static void Record(const char* what) {
  char text[64];
  snprintf(text, sizeof text, "%s %s", what, PLUGIN_NAME);
  RecordFn record = (RecordFn)(void*)GetProcAddress(GetModuleHandleA(NULL), "TestRecord");
  if (record) record(text);
}

static void __cdecl Command(const char* parameters) {
  char text[64];
  snprintf(text, sizeof text, "command(%s)", parameters);
  Record(text);
}

#ifndef NO_INIT
__declspec(dllexport) void __cdecl PLUGIN_Init(void) {
#ifdef FAULT_IN_INIT
  *(volatile int*)0 = 1;
#endif
  Record("init");
  if (PLUGIN_NAME[0] == 'b') {
    HMODULE host = GetModuleHandleA(NULL);
    RegisterFn reg = (RegisterFn)(void*)GetProcAddress(host, "TestRegisterCommand");
    TitleFn title = (TitleFn)(void*)GetProcAddress(host, "TestSetTitle");
    if (reg) reg("[bcmd] b's command", Command);
    if (title) title("plug-in b");
  }
}
#endif

__declspec(dllexport) void __cdecl PLUGIN_Shutdown(void) { Record("shutdown"); }
