// The module list's system seam for the native build: a snapshot the tests set, files mapped
// with mmap.
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

#include "core/umisc.h"
#include "core/zone.h"
#include "image/modsys.h"
#include "image/modules.h"

namespace {
SnapshotModule* fake = nullptr;  // the snapshot entries (a zone block), none when empty
int32_t fake_count = 0;          // entries; below 0 the snapshot fails
char program[MODULE_NAME_MAX];   // the loaded program's path
}  // namespace

// Entries reach the callback by pointer into the stored snapshot, so a caller that keeps one must
// copy it, as Collect does.
bool modsys_snapshot(void (*each)(const SnapshotModule*, void*), void* user) {
  if (fake_count < 0) return false;
  for (int32_t i = 0; i < fake_count; i++) each(&fake[i], user);
  return true;
}

void modsys_fake_snapshot(const SnapshotModule* entries, int32_t count) {
  zone_free(fake);
  fake = nullptr;
  // Stored even when zero or negative: a negative count makes modsys_snapshot fail, while zero
  // gives an empty but successful snapshot.
  fake_count = count;
  if (count > 0) fake = (SnapshotModule*)zone_dup(sizeof(SnapshotModule) * (size_t)count, entries);
}

void modsys_fake_program(const char* path) { str_copy(program, sizeof program, path); }

const char* modsys_program_path() { return program; }

bool modsys_map(const char* path, MappedFile* out) {
  // Cleared first, so after a failed map the handle is null and modsys_unmap skips munmap.
  memset(out, 0, sizeof *out);
  int fd = open(path, O_RDONLY);
  if (fd < 0) return false;
  struct stat st;
  void* view = MAP_FAILED;
  // mmap refuses a zero length, and the upper limit keeps the size exact when it is narrowed to 32
  // bits.
  if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0 && st.st_size <= 0x7FFFFFFF)
    view = mmap(nullptr, (size_t)st.st_size, PROT_READ, MAP_PRIVATE, fd, 0);
  // The mapping outlives its descriptor, so the view itself is all that modsys_unmap has to
  // release.
  close(fd);
  if (view == MAP_FAILED) return false;
  out->data = (const uint8_t*)view;
  out->size = (uint32_t)st.st_size;
  out->handle = view;
  return true;
}

void modsys_unmap(MappedFile* file) {
  if (file->handle) munmap(file->handle, file->size);
  memset(file, 0, sizeof *file);
}

bool modsys_file_path(void* file, char* out, uint32_t size) {
  if (!file) return false;
  str_copy(out, size, (const char*)file);
  return true;
}

bool modsys_file_stamp(const char* path, FileStamp* out) {
  struct stat st;
  if (stat(path, &st) != 0 || !S_ISREG(st.st_mode)) return false;
  out->size = (uint64_t)st.st_size;
  // Whole nanoseconds, so 2 s and 5 ns give 2000000005; FindCached compares stamps only for
  // equality.
  out->time = (uint64_t)st.st_mtim.tv_sec * 1000000000u + (uint64_t)st.st_mtim.tv_nsec;
  return true;
}
