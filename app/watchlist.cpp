// The watch list: an array of zone copies in list order.
#include "app/watchlist.h"

#include <cstring>

#include "core/log.h"
#include "core/notify.h"
#include "core/zone.h"

namespace {
// Holds a growable array of owned string copies, looked up by index or by exact text. Adding,
// replacing, deleting and clearing each finish with NTF_Watches, raised once array and count agree
// again. Slots from watch_count up to the capacity hold nothing valid.
char** watches = nullptr;  // the expressions (a zone block of zone copies)
int32_t watch_count = 0;   // expressions in use
int32_t watch_capacity = 0;
}  // namespace

void WatchListInit() {
  watches = nullptr;
  watch_count = watch_capacity = 0;
  log_caller("OK\n");
}

void WatchListDone() {
  ClearWatches();
  zone_free(watches);
  watches = nullptr;
  watch_capacity = 0;
  log_caller("OK\n");
}

int32_t WatchCount() { return watch_count; }

const char* WatchAt(int32_t index) {
  return index >= 0 && index < watch_count ? watches[index] : nullptr;
}

int32_t FindWatch(const char* expression) {
  if (!expression) return -1;
  for (int32_t i = 0; i < watch_count; i++)
    if (strcmp(watches[i], expression) == 0) return i;
  return -1;
}

bool AddWatch(const char* expression) {
  if (!expression || !expression[0] || FindWatch(expression) >= 0) return false;
  if (watch_count == watch_capacity) {
    // Grows 0, 8, 24, 56, so most adds need no reallocation.
    watch_capacity = watch_capacity * 2 + 8;
    watches = (char**)zone_realloc(watches, sizeof(char*) * (size_t)watch_capacity);
  }
  watches[watch_count++] = zone_strdup(expression);
  RaiseNotification(NTF_Watches);
  return true;
}

bool SetWatch(int32_t index, const char* expression) {
  if (index < 0 || index >= watch_count || !expression) return false;
  // Copied before the old text is freed, so a caller may pass the pointer WatchAt gave for this
  // entry.
  char* copy = zone_strdup(expression);
  zone_free(watches[index]);
  watches[index] = copy;
  RaiseNotification(NTF_Watches);
  return true;
}

bool DeleteWatch(int32_t index) {
  if (index < 0 || index >= watch_count) return false;
  zone_free(watches[index]);
  // Deleting index 1 of 4 moves two pointers down; deleting the last moves zero bytes.
  memmove(&watches[index], &watches[index + 1], sizeof(char*) * (size_t)(watch_count - index - 1));
  watch_count--;
  RaiseNotification(NTF_Watches);
  return true;
}

void ClearWatches() {
  if (!watch_count) return;
  for (int32_t i = 0; i < watch_count; i++) zone_free(watches[i]);
  // The array and its capacity stay for later adds; WatchListDone frees them.
  watch_count = 0;
  RaiseNotification(NTF_Watches);
}
