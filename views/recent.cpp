// The cover page's recent list (see recent.h).
#include "views/recent.h"

#include <strings.h>

#include <cstring>

#include "core/zone.h"

// Frees nothing, so it suits only a new list or one already emptied. The null block is what
// recent_add grows from on the first insertion.
void recent_init(RecentList* l) {
  l->items = nullptr;
  l->count = 0;
}

// The paths are separate blocks, so they go before the array that points to them. The list is left
// empty and ready for reuse.
void recent_free(RecentList* l) {
  for (int32_t i = 0; i < l->count; i++) zone_free(l->items[i].path);
  zone_free(l->items);
  recent_init(l);
}

int32_t recent_find(const RecentList* l, const char* path) {
  for (int32_t i = 0; i < l->count; i++)
    if (!strcasecmp(l->items[i].path, path)) return i;
  return -1;
}

bool recent_add(RecentList* l, const char* path) {
  // A null path counts as empty, and the scan stops at RECENT_PATH, so an overlong string is never
  // read to its end.
  size_t n = path ? strnlen(path, RECENT_PATH) : 0;
  if (n == 0 || n >= RECENT_PATH) return false;
  int32_t k = recent_find(l, path);
  // Already on top: success, and the stored spelling is kept even if the case differs.
  if (k == 0) return true;
  if (k > 0) {
    RecentFile moved = l->items[k];
    // With k = 2, [A, B, C] becomes [C, A, B]; the entry keeps its path block and last seen file
    // state.
    memmove(l->items + 1, l->items, size_t(k) * sizeof(RecentFile));
    l->items[0] = moved;
    return true;
  }
  l->items = static_cast<RecentFile*>(zone_realloc(l->items, (l->count + 1) * sizeof(RecentFile)));
  memmove(l->items + 1, l->items, size_t(l->count) * sizeof(RecentFile));
  // With known false, the next recent_refresh reports a change for this entry even if the file is
  // missing.
  l->items[0] = {zone_strdup(path), 0, 0, false, false};
  l->count++;
  return true;
}

void recent_remove(RecentList* l, int32_t index) {
  if (index < 0 || index >= l->count) return;
  zone_free(l->items[index].path);
  memmove(l->items + index, l->items + index + 1,
          size_t(l->count - index - 1) * sizeof(RecentFile));
  l->count--;
}

uint8_t* recent_save(const RecentList* l, uint32_t* size) {
  size_t total = 1;
  for (int32_t i = 0; i < l->count; i++) total += strlen(l->items[i].path) + 1;
  uint8_t* out = static_cast<uint8_t*>(zone_alloc(total));
  size_t o = 0;
  // Written from last to first because recent_parse puts each path on top: [B, A] is stored as A,
  // 0, B, 0, 0 and reads back as [B, A]. An empty list is a single zero byte.
  for (int32_t i = l->count; i-- > 0;) {
    size_t n = strlen(l->items[i].path) + 1;
    memcpy(out + o, l->items[i].path, n);
    o += n;
  }
  out[o] = 0;
  *size = uint32_t(total);
  return out;
}

int32_t recent_parse(RecentList* l, const uint8_t* bytes, uint32_t size) {
  int32_t taken = 0;
  uint32_t i = 0;
  char path[RECENT_PATH];
  while (i < size && bytes[i]) {
    uint32_t j = i;
    while (j < size && bytes[j]) j++;
    // [i, j) is one path, ended by a zero byte or by the end of the value.
    if (j - i < RECENT_PATH) {
      memcpy(path, bytes + i, j - i);
      path[j - i] = 0;
      // A repeated path also counts, since recent_add answers true when it only moves one; the
      // result can exceed the entries added.
      if (recent_add(l, path)) taken++;
    }
    // Steps over the zero byte; after an unterminated path i passes size, which ends the loop.
    i = j + 1;
  }
  return taken;
}

bool recent_refresh(RecentList* l, RecentStat stat) {
  bool changed = false;
  for (int32_t i = 0; i < l->count; i++) {
    RecentFile* f = &l->items[i];
    uint64_t time = 0;
    uint32_t size = 0;
    bool found = stat(f->path, &time, &size);
    // Discards whatever stat wrote on failure, so a file that stays missing is not reported as
    // changed each time.
    if (!found) time = size = 0;
    if (f->known && found == f->found && time == f->time && size == f->size) continue;
    f->known = true;
    f->found = found;
    f->time = time;
    f->size = size;
    changed = true;
  }
  return changed;
}

bool recent_copy(const RecentList* l, int32_t index, char* out, size_t size) {
  if (size) out[0] = 0;
  if (index < 0 || index >= l->count || !size) return false;
  size_t n = strlen(l->items[index].path);
  // The terminator needs room too: a path of 4 characters needs a size of 5. Otherwise out stays
  // an empty string.
  if (n >= size) return false;
  memcpy(out, l->items[index].path, n + 1);
  return true;
}
