// The source file search's file-system questions, answered by Win32.
#include <windows.h>

#include <cstring>

#include "expr/symfs.h"

bool symfs_is_file(const char* path) {
  if (!path || !*path) return false;
  DWORD attributes = GetFileAttributesA(path);
  return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

bool symfs_each_subfolder(const char* folder, SymfsVisit visit, void* user) {
  char mask[MAX_PATH];
  size_t n = folder ? strlen(folder) : 0;
  bool slash = n && (folder[n - 1] == '\\' || folder[n - 1] == '/');
  // The longest folder accepted has 255 characters: with "\", "*.*" and the NUL it fills the 260
  // bytes of `mask`.
  if (n + 5 > sizeof mask) return false;  // folder, "\", "*.*" and the NUL
  memcpy(mask, folder, n);
  strcpy(mask + n, slash ? "*.*" : "\\*.*");
  WIN32_FIND_DATAA found;
  HANDLE search = FindFirstFileA(mask, &found);
  if (search == INVALID_HANDLE_VALUE) return false;
  bool stopped = false;
  do {
    // `continue` jumps to the loop condition, so a skipped entry still advances the search.
    if (!(found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) continue;
    if (!strcmp(found.cFileName, ".") || !strcmp(found.cFileName, "..")) continue;
    // The name lies in `found`, which the next FindNextFileA overwrites; a visitor that keeps it
    // must copy it.
    stopped = visit(found.cFileName, user);
  } while (!stopped && FindNextFileA(search, &found));
  FindClose(search);
  return stopped;
}
