// Win32 side of the core's system seam.
#include <windows.h>

#include "core/os.h"

size_t os_module_path(char* buf, size_t size) {
  if (size == 0) return 0;
  // The module that holds this code: the allocation base of the page of this function.
  MEMORY_BASIC_INFORMATION mbi;
  HMODULE module = nullptr;
  if (VirtualQueryEx(GetCurrentProcess(), (LPCVOID)&os_module_path, &mbi, sizeof mbi))
    module = (HMODULE)mbi.AllocationBase;
  DWORD n = GetModuleFileNameA(module, buf, (DWORD)size);
  if (n >= size) n = (DWORD)size - 1;
  buf[n] = 0;
  return n;
}

void os_local_time(OsTime* out) {
  SYSTEMTIME st;
  GetLocalTime(&st);
  out->year = st.wYear;
  out->month = st.wMonth;
  out->day = st.wDay;
  out->hour = st.wHour;
  out->minute = st.wMinute;
}

bool os_stack_region(uintptr_t* low, uintptr_t* high) {
  // The whole reserved region, not only the pages committed so far: the stack grows while
  // the program runs, and a range taken once from the committed pages goes stale.
  // Every page above the one in use is committed, so the run of committed pages that holds a
  // local ends at the stack's base; that spares reading the thread block through FS.
  MEMORY_BASIC_INFORMATION mbi;
  int local = 0;
  if (!VirtualQuery(&local, &mbi, sizeof mbi)) return false;
  *low = (uintptr_t)mbi.AllocationBase;
  *high = (uintptr_t)mbi.BaseAddress + mbi.RegionSize;
  return *high > *low;
}

uint32_t os_tick_ms() { return GetTickCount(); }

void os_beep(unsigned frequency, unsigned milliseconds) { Beep(frequency, milliseconds); }

void os_exit_process(uint32_t code) { ExitProcess(code); }

bool os_file_exists(const char* path) {
  if (!path) return false;
  DWORD a = GetFileAttributesA(path);
  return a != INVALID_FILE_ATTRIBUTES && !(a & FILE_ATTRIBUTE_DIRECTORY);
}
