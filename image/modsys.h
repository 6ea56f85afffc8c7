// What the module list needs from the system: the debugged process's module snapshot, a
// read-only view of an image file, and the loaded program's path. modsys_win32.cpp asks the
// tool-help snapshot, file mapping and the engine; modsys_posix.cpp serves a snapshot the tests
// set and maps files with mmap.
#pragma once
#include <cstdint>

struct SnapshotModule;

// Calls `each` for every module of the debugged process's snapshot, in the snapshot's order.
// Answers false when the snapshot could not be taken while a program is loaded (the system gives
// none before the loader has run); with no program the snapshot is empty and the answer true.
bool modsys_snapshot(void (*each)(const SnapshotModule* entry, void* user), void* user);

// A whole-file read-only view; none when the file cannot be opened or mapped. Unmap every view.
struct MappedFile {
  const uint8_t* data;
  uint32_t size;
  void* handle;  // the system's handles behind the view
};
bool modsys_map(const char* path, MappedFile* out);
void modsys_unmap(MappedFile* file);

// A file's size and last write time; false when it cannot be found.
struct FileStamp {
  uint64_t size;
  uint64_t time;
};
bool modsys_file_stamp(const char* path, FileStamp* out);

// Full path of the image file behind a debug event's file handle; false when it cannot be had.
// Natively the "handle" is the path itself (or none).
bool modsys_file_path(void* file, char* out, uint32_t size);

// Full path of the loaded program, "" when none.
const char* modsys_program_path();

#ifndef _WIN32
// ---- native stand-ins (modsys_posix.cpp) ---------------------------------------------------

// The snapshot the next refreshes see, copied; count < 0 makes the snapshot fail.
void modsys_fake_snapshot(const SnapshotModule* entries, int32_t count);
void modsys_fake_program(const char* path);
#endif
