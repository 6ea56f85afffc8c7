// The few system services the platform-free core needs, behind one interface.
// os_win32.cpp implements them with Win32; os_posix.cpp with POSIX for the native build.
#pragma once
#include <cstddef>
#include <cstdint>

struct OsTime {
  int year, month, day, hour, minute;
};

// Full path of the executable module that holds the calling code, NUL-terminated within `size`.
// Returns the length written (0 when it cannot be found).
size_t os_module_path(char* buf, size_t size);

void os_local_time(OsTime* out);

// Bounds of the calling thread's whole stack region: [*low, *high).
bool os_stack_region(uintptr_t* low, uintptr_t* high);

// Milliseconds since some fixed moment; wraps.
uint32_t os_tick_ms();

void os_beep(unsigned frequency, unsigned milliseconds);

// Ends the process at once with the given exit code (0xFFFFFFFF for a crash).
[[noreturn]] void os_exit_process(uint32_t code);

// True when the named file exists and is a regular file.
bool os_file_exists(const char* path);
