// The few system services the settings need, behind one interface: the current user's registry,
// the desktop rectangle, the system folder, the current folder and one yes/no question.
// settings_win32.cpp implements them with Win32; settings_posix.cpp stands in for the native
// build, where there is no registry (every key is absent and writes go nowhere).
#pragma once
#include <cstddef>
#include <cstdint>

// Value types, numbered as the registry numbers them.
constexpr uint32_t SYS_REG_SZ = 1;
constexpr uint32_t SYS_REG_BINARY = 3;

enum SysRegStatus : int {
  SYSREG_Ok,        // the value was read whole
  SYSREG_Missing,   // no such value (or the key cannot be read)
  SYSREG_MoreData,  // the buffer is too small; *size holds the size the value needs
};

// A key under HKEY_CURRENT_USER: opened for reading, or created (or opened) for writing.
// None when it cannot be opened.
void* sys_reg_open(const char* key, bool create);
void sys_reg_close(void* key);
// Reads a value into `data` (capacity *size; data may be none to learn the size). Sets *type
// and *size (bytes of the value) whenever the value exists.
SysRegStatus sys_reg_query(void* key, const char* name, uint32_t* type, void* data, uint32_t* size);
bool sys_reg_set(void* key, const char* name, uint32_t type, const void* data, uint32_t size);

// The desktop window's rectangle.
void sys_desktop_rect(int32_t* left, int32_t* top, int32_t* right, int32_t* bottom);
// The system folder and the current folder, NUL-terminated within `size`; 0 when unknown or
// too long.
size_t sys_system_directory(char* out, size_t size);
size_t sys_current_directory(char* out, size_t size);
// Asks the user an OK/Cancel question; true for OK.
bool sys_confirm(const char* text, const char* caption);
