// Native side of the settings' system seam. There is no registry here: every key is absent, so
// the settings keep their defaults, and writes go nowhere. The registry store itself is tested
// under Wine against the real one.
#include <unistd.h>

#include <cstring>

#include "settings/settings_os.h"

void* sys_reg_open(const char*, bool) { return nullptr; }
void sys_reg_close(void*) {}
SysRegStatus sys_reg_query(void*, const char*, uint32_t*, void*, uint32_t*) {
  return SYSREG_Missing;
}
bool sys_reg_set(void*, const char*, uint32_t, const void*, uint32_t) { return false; }

void sys_desktop_rect(int32_t* left, int32_t* top, int32_t* right, int32_t* bottom) {
  // A desktop of the common size, so the computed window rectangle has something to work on.
  *left = 0;
  *top = 0;
  *right = 1920;
  *bottom = 1080;
}

size_t sys_system_directory(char* out, size_t size) {
  const char* dir = "/usr/bin";
  size_t n = strlen(dir);
  if (n >= size) return 0;
  memcpy(out, dir, n + 1);
  return n;
}

size_t sys_current_directory(char* out, size_t size) {
  if (!size || !getcwd(out, size)) {
    if (size) out[0] = 0;
    return 0;
  }
  return strlen(out);
}

// Tests answer the question through this switch.
bool sys_confirm_answer = true;
bool sys_confirm(const char*, const char*) { return sys_confirm_answer; }
