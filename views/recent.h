// The cover page's list of recently debugged executables, without a window system: adding,
// removing, the stored form of the "RecentFiles" value, and the check of the files on disk.
#pragma once
#include <cstddef>
#include <cstdint>

constexpr size_t RECENT_PATH = 260;  // a listed path is shorter than this

struct RecentFile {
  char* path;     // zone copy
  uint64_t time;  // last-write time as last seen
  uint32_t size;  // low 32 bits of the size as last seen
  bool found;
  bool known;  // checked at least once
};

struct RecentList {
  RecentFile* items;  // index 0 the most recent (a zone block)
  int32_t count;
};

void recent_init(RecentList* l);
void recent_free(RecentList* l);
// Moves the path (compared without regard to case) to the top, or inserts it there; false for
// an empty path or one of RECENT_PATH characters or more.
bool recent_add(RecentList* l, const char* path);
void recent_remove(RecentList* l, int32_t index);
int32_t recent_find(const RecentList* l, const char* path);

// The stored form: oldest first, each path and a zero byte, then one more zero byte. A zone
// block the caller frees.
uint8_t* recent_save(const RecentList* l, uint32_t* size);
// Reads the stored form into an empty list (newest ends at the top); stops at an empty path or
// the end of the bytes, takes an unterminated last path as far as it goes, and skips paths too
// long to be one. Returns the paths taken.
int32_t recent_parse(RecentList* l, const uint8_t* bytes, uint32_t size);

// The file's state on disk: false when it cannot be queried.
using RecentStat = bool (*)(const char* path, uint64_t* time, uint32_t* size);
// Queries every entry; true when any changed (found, size or time).
bool recent_refresh(RecentList* l, RecentStat stat);
// Copies the path of an entry into a buffer of `size` bytes; false when there is none or it does
// not fit.
bool recent_copy(const RecentList* l, int32_t index, char* out, size_t size);
