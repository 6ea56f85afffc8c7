// POSIX side of the core's system seam, for the native build and its tests.
#include "core/os.h"

#include <pthread.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

size_t os_module_path(char* buf, size_t size) {
  if (size == 0) return 0;
  // readlink writes no terminator, so one byte is held back for it; a longer path is cut.
  ssize_t n = readlink("/proc/self/exe", buf, size - 1);
  if (n < 0) n = 0;
  buf[n] = 0;
  return (size_t)n;
}

void os_local_time(OsTime* out) {
  time_t now = time(nullptr);
  struct tm tmv;
  localtime_r(&now, &tmv);
  // The C library counts years from 1900 and months from 0: 124 and 0 become 2024 and 1.
  out->year = tmv.tm_year + 1900;
  out->month = tmv.tm_mon + 1;
  out->day = tmv.tm_mday;
  out->hour = tmv.tm_hour;
  out->minute = tmv.tm_min;
}

bool os_stack_region(uintptr_t* low, uintptr_t* high) {
  pthread_attr_t attr;
  if (pthread_getattr_np(pthread_self(), &attr) != 0) return false;
  void* addr = nullptr;
  size_t size = 0;
  // The result is held in a variable so the attributes are destroyed on failure too.
  bool ok = pthread_attr_getstack(&attr, &addr, &size) == 0;
  pthread_attr_destroy(&attr);
  if (!ok) return false;
  *low = (uintptr_t)addr;
  *high = (uintptr_t)addr + size;
  return true;
}

uint32_t os_tick_ms() {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  // 5 s and 250,000,000 ns give 5250; the cast wraps after about 49.7 days.
  return (uint32_t)(ts.tv_sec * 1000u + ts.tv_nsec / 1000000u);
}

void os_beep(unsigned, unsigned) {}

void os_exit_process(uint32_t code) {
  // _exit skips the stdio flush, so buffered output is written here first.
  fflush(nullptr);
  // Only eight bits reach the parent: 0xFFFFFFFF arrives as 255.
  _exit((int)(code & 0xFF));
}

bool os_file_exists(const char* path) {
  struct stat st;
  return path && stat(path, &st) == 0 && S_ISREG(st.st_mode);
}
