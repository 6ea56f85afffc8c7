/* A plug-in whose entry point carries a decorated name (_PLUGIN_Init@0 of the stdcall
   convention): the debugger must not take it for PLUGIN_Init. */
#include <windows.h>

__declspec(dllexport) void __stdcall PLUGIN_Init(void) {}
