// The module list's system seam under Win32: the tool-help module snapshot of the debugged
// process, read-only file views, and the engine's program path.
#include <windows.h>
// after windows.h, which it needs
#include <tlhelp32.h>

#include <cstring>

#include "core/zone.h"
#include "engine/program.h"
#include "image/modsys.h"
#include "image/modules.h"

namespace {
struct View {
  HANDLE file;     // the image file
  HANDLE mapping;  // its read-only mapping
};
char program[PROGRAM_PATH_SIZE];  // the last answer of modsys_program_path
}  // namespace

bool modsys_snapshot(void (*each)(const SnapshotModule*, void*), void* user) {
  DWORD pid = ProgramProcessId();
  // An empty success makes RefreshModules unload every record it holds, whereas the false below
  // leaves the list as it was.
  if (pid == NO_PROGRAM_ID) return true;
  HANDLE snap = CreateToolhelp32Snapshot(TH32CS_SNAPMODULE, pid);
  if (snap == INVALID_HANDLE_VALUE) return false;
  MODULEENTRY32 me;
  // Module32First fails unless the structure's size is filled in beforehand.
  me.dwSize = sizeof me;
  SnapshotModule entry;
  for (BOOL ok = Module32First(snap, &me); ok; ok = Module32Next(snap, &me)) {
    entry.base = (uint32_t)(uintptr_t)me.modBaseAddr;
    entry.size = me.modBaseSize;
    entry.usage = me.ProccntUsage;
    static_assert(sizeof entry.name >= sizeof me.szModule, "module names fit");
    static_assert(sizeof entry.path >= sizeof me.szExePath, "module paths fit");
    memcpy(entry.name, me.szModule, sizeof me.szModule);
    memcpy(entry.path, me.szExePath, sizeof me.szExePath);
    entry.name[sizeof me.szModule - 1] = entry.path[sizeof me.szExePath - 1] = 0;
    // The same entry is refilled for the next module, so the callback has to copy what it keeps.
    each(&entry, user);
  }
  CloseHandle(snap);
  return true;
}

bool modsys_map(const char* path, MappedFile* out) {
  memset(out, 0, sizeof *out);
  // Sharing read, write and delete lets the open succeed while others hold the file open for those
  // accesses.
  HANDLE file =
      CreateFileA(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                  nullptr, OPEN_EXISTING, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  DWORD high = 0, size = GetFileSize(file, &high);
  HANDLE mapping = nullptr;
  const void* data = nullptr;
  // An empty file cannot be mapped, and a nonzero high half means the size does not fit the 32-bit
  // field.
  if (size != INVALID_FILE_SIZE && size != 0 && high == 0)
    mapping = CreateFileMappingA(file, nullptr, PAGE_READONLY, 0, 0, nullptr);
  if (mapping) data = MapViewOfFile(mapping, FILE_MAP_READ, 0, 0, 0);
  if (!data) {
    if (mapping) CloseHandle(mapping);
    CloseHandle(file);
    return false;
  }
  // From here the view owns both handles, which stay open until modsys_unmap closes them.
  View* view = (View*)zone_alloc(sizeof(View));
  *view = {file, mapping};
  out->data = (const uint8_t*)data;
  out->size = size;
  out->handle = view;
  return true;
}

void modsys_unmap(MappedFile* f) {
  View* view = (View*)f->handle;
  // The handle is null after a failed map or an earlier unmap, and then nothing is released.
  if (view) {
    UnmapViewOfFile(f->data);
    CloseHandle(view->mapping);
    CloseHandle(view->file);
    zone_free(view);
  }
  memset(f, 0, sizeof *f);
}

const char* modsys_program_path() {
  // Each call rewrites the shared buffer, so the returned pointer shows the latest answer, empty
  // when there is no path.
  if (!ProgramPath(program)) program[0] = 0;
  return program;
}

bool modsys_file_path(void* file, char* out, uint32_t size) {
  // Found at run time: systems before Vista have no such call, and there the refresh falls back
  // to the snapshot.
  using FinalPathFn = DWORD(WINAPI*)(HANDLE, LPSTR, DWORD, DWORD);
  // Looked up once, on the first call, and kept for later ones.
  static FinalPathFn final_path = (FinalPathFn)(void*)GetProcAddress(
      GetModuleHandleA("kernel32.dll"), "GetFinalPathNameByHandleA");
  if (!final_path || !file || file == INVALID_HANDLE_VALUE) return false;
  char path[MAX_PATH + 16];
  DWORD n = final_path((HANDLE)file, path, sizeof path, 0);
  // Zero means failure; when the buffer is too small the call returns the size it needs, so the
  // path was not written.
  if (n == 0 || n >= sizeof path) return false;
  const char* p = path;
  if (!strncmp(p, "\\\\?\\UNC\\", 8)) {
    // In "\\?\UNC\server\share" index 6 is the C; overwriting it with a backslash and starting
    // there leaves "\\server\share".
    p += 6;  // "\\server\share\..." keeps two of the backslashes
    path[6] = '\\';
  } else if (!strncmp(p, "\\\\?\\", 4)) {
    // "\\?\C:\a.dll" becomes "C:\a.dll", the plain form that path comparisons with the snapshot
    // need.
    p += 4;
  }
  size_t len = strlen(p);
  // A path that does not fit is refused, not cut, since a shortened one would name a different
  // file.
  if (len >= size) return false;
  memcpy(out, p, len + 1);
  return true;
}

bool modsys_file_stamp(const char* path, FileStamp* out) {
  WIN32_FILE_ATTRIBUTE_DATA a;
  if (!GetFileAttributesExA(path, GetFileExInfoStandard, &a) ||
      (a.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
    return false;
  out->size = ((uint64_t)a.nFileSizeHigh << 32) | a.nFileSizeLow;
  // The two halves join into one count of 100-nanosecond units, a different scale from the native
  // build's, so stamps compare only within one build.
  out->time = ((uint64_t)a.ftLastWriteTime.dwHighDateTime << 32) | a.ftLastWriteTime.dwLowDateTime;
  return true;
}
