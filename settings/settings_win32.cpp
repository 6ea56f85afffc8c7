// Win32 side of the settings' system seam.
#include <windows.h>

#include "settings/settings_os.h"

// Carries registry, folder, desktop and question requests to the ANSI Win32 API and turns its
// result codes into plain values. An opened key travels as a void pointer through query and set
// until the caller closes it. Type numbers pass through unconverted, hence this check.
static_assert(SYS_REG_SZ == REG_SZ && SYS_REG_BINARY == REG_BINARY);

void* sys_reg_open(const char* key, bool create) {
  HKEY h = nullptr;
  LONG rc;
  if (create) {
    DWORD disposition;
    rc = RegCreateKeyExA(HKEY_CURRENT_USER, key, 0, nullptr, REG_OPTION_NON_VOLATILE,
                         KEY_ALL_ACCESS, nullptr, &h, &disposition);
  } else {
    rc = RegOpenKeyExA(HKEY_CURRENT_USER, key, 0, KEY_READ, &h);
  }
  return rc == ERROR_SUCCESS ? h : nullptr;
}

void sys_reg_close(void* key) {
  if (key) RegCloseKey((HKEY)key);
}

SysRegStatus sys_reg_query(void* key, const char* name, uint32_t* type, void* data,
                           uint32_t* size) {
  // Without a buffer the capacity counts as 0, so *size need not be set beforehand.
  DWORD t = 0, n = data ? *size : 0;
  LONG rc = RegQueryValueExA((HKEY)key, name, nullptr, &t, (BYTE*)data, &n);
  if (rc != ERROR_SUCCESS && rc != ERROR_MORE_DATA) return SYSREG_Missing;
  *type = t;
  *size = n;
  // A size-only query succeeds in Win32, yet a 300-byte value gives SYSREG_MoreData with *size
  // 300; an empty one gives SYSREG_Ok.
  if (rc == ERROR_MORE_DATA || (!data && n > 0)) return SYSREG_MoreData;
  return SYSREG_Ok;
}

bool sys_reg_set(void* key, const char* name, uint32_t type, const void* data, uint32_t size) {
  return RegSetValueExA((HKEY)key, name, 0, type, (const BYTE*)data, size) == ERROR_SUCCESS;
}

void sys_desktop_rect(int32_t* left, int32_t* top, int32_t* right, int32_t* bottom) {
  RECT r{0, 0, 0, 0};
  GetWindowRect(GetDesktopWindow(), &r);
  *left = r.left;
  *top = r.top;
  *right = r.right;
  *bottom = r.bottom;
}

size_t sys_system_directory(char* out, size_t size) {
  UINT n = GetSystemDirectoryA(out, (UINT)size);
  // When the buffer is too small, the call returns the size needed including the NUL: 19
  // characters need size 20.
  if (n == 0 || n >= size) {
    if (size) out[0] = 0;
    return 0;
  }
  return n;
}

size_t sys_current_directory(char* out, size_t size) {
  DWORD n = GetCurrentDirectoryA((DWORD)size, out);
  if (n == 0 || n >= size) {
    if (size) out[0] = 0;
    return 0;
  }
  return n;
}

bool sys_confirm(const char* text, const char* caption) {
  // Closing the box with Esc counts as Cancel.
  return MessageBoxA(GetActiveWindow(), text, caption, MB_OKCANCEL | MB_ICONQUESTION) == IDOK;
}
