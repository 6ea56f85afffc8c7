// The plug-in manager's system seam under Win32.
#include <windows.h>

#include <cstdio>
#include <cstring>

#include "plugins/plugsys.h"

bool plugsys_full_path(const char* folder, const char* file_name, char* out, uint32_t size) {
  char joined[MAX_PATH];
  if (snprintf(joined, sizeof joined, "%s\\%s", folder, file_name) >= (int)sizeof joined)
    return false;
  // The folder may be relative; the DLL is loaded by its full path, never through the
  // library search path.
  DWORD n = GetFullPathNameA(joined, size, out, nullptr);
  return n != 0 && n < size;
}

void* plugsys_load(const char* full_path) { return (void*)LoadLibraryA(full_path); }

void* plugsys_symbol(void* module, const char* name) {
  return (void*)GetProcAddress((HMODULE)module, name);
}

void plugsys_free(void* module) {
  if (module) FreeLibrary((HMODULE)module);
}

namespace {
// A record of our own at fs:[0] (the compiler's __try emulation does not survive optimisation).
struct SehRecord {
  SehRecord* prev;
  void* handler;
};

struct GuardedCall {
  SehRecord record;   // first: the system hands the handler this address
  void* back[5];      // __builtin_setjmp's buffer
  PluginFault fault;  // what the handler saw
};

// The exception handler of a guarded call. Every exception the plug-in's own handlers leave
// ends the call: the plug-in's frames are abandoned (their code is not run again, not even to
// unwind) and the call returns false.
extern "C" EXCEPTION_DISPOSITION __cdecl PluginFaultHandler(EXCEPTION_RECORD* rec, void* frame,
                                                            CONTEXT*, void*) {
  constexpr DWORD kUnwinding = 0x2 | 0x4;  // EXCEPTION_UNWINDING | EXCEPTION_EXIT_UNWIND
  if (rec->ExceptionFlags & kUnwinding) return ExceptionContinueSearch;
  GuardedCall* call = (GuardedCall*)frame;
  call->fault = {rec->ExceptionCode, (uint32_t)(uintptr_t)rec->ExceptionAddress};
  __builtin_longjmp(call->back, 1);
}
}  // namespace

bool plugsys_guarded_call(void (*fn)(void*), void* data, PluginFault* fault) {
  volatile GuardedCall call;
  memset((void*)&call, 0, sizeof call);
  SehRecord* prev;
  asm volatile("movl %%fs:0, %0" : "=r"(prev));
  call.record.prev = prev;
  call.record.handler = (void*)&PluginFaultHandler;
  if (__builtin_setjmp((void**)call.back)) {
    // Back from the handler: the records the plug-in left above ours go with its frames.
    asm volatile("movl %0, %%fs:0" : : "r"(call.record.prev) : "memory");
    fault->code = call.fault.code;
    fault->address = call.fault.address;
    return false;
  }
  asm volatile("movl %0, %%fs:0" : : "r"(&call.record) : "memory");
  fn(data);
  asm volatile("movl %0, %%fs:0" : : "r"(call.record.prev) : "memory");
  return true;
}

namespace {
// The files (not directories) of a folder that match the mask; with `others`, every file that
// the "*.dll" mask would not list.
void ScanFolder(const char* folder, bool others, void (*each)(const char*, void*), void* user) {
  char mask[MAX_PATH];
  if (snprintf(mask, sizeof mask, "%s\\%s", folder, others ? "*" : "*.dll") >= (int)sizeof mask)
    return;
  WIN32_FIND_DATAA found;
  HANDLE find = FindFirstFileA(mask, &found);
  if (find == INVALID_HANDLE_VALUE) return;
  do {
    if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) continue;
    size_t n = strlen(found.cFileName);
    bool dll = n >= 4 && !_stricmp(found.cFileName + n - 4, ".dll");
    if (!others || !dll) each(found.cFileName, user);
  } while (FindNextFileA(find, &found));
  FindClose(find);
}
}  // namespace

void plugsys_scan_others(const char* folder, void (*each)(const char*, void*), void* user) {
  ScanFolder(folder, true, each, user);
}

void plugsys_scan(const char* folder, void (*each)(const char*, void*), void* user) {
  ScanFolder(folder, false, each, user);
}
