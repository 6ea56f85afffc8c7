/*
 * Keeps fixed-width records in a movable array and byte strings in buffers that start inline.
 * Empty table slots form a list through their first word: tab_new takes from its head and grows
 * the table when it is empty, while tab_release appends at its tail, so a released slot waits
 * behind those already free. Appends to a buffer pass through buf_reserve, which decides between
 * inline storage and a heap-zone block. Both kinds of descriptor must be initialised before any
 * other call.
 */
#include "core/tab.h"

#include <cstring>

#include "core/fatal.h"
#include "core/log.h"
#include "core/zone.h"

namespace {
int32_t& link_of(TABLE* t, int32_t index) { return *(int32_t*)tab_record(t, index); }

// Win32 MulDiv rounding: nearest integer, halves upwards.
int32_t grow_increment(int32_t len) { return (int32_t)(((int64_t)len * 30 + 50) / 100); }

void grow(TABLE* t) {
  int32_t old = t->len;
  // The table grows by 30 percent plus up to 20 slots: 0 becomes 20, and a full 20 becomes 20 + 6
  // + 20 = 46.
  int32_t count = old + grow_increment(old) + (20 - t->emptynum);
  t->base = zone_realloc(t->base, (size_t)count * (size_t)t->width);
  t->map = (uint8_t*)zone_realloc(t->map, (size_t)count);
  // New slots go on the front of the free list, the highest index ending at the front.
  for (int32_t i = old; i < count; i++) {
    link_of(t, i) = t->first;
    t->first = i;
    t->map[i] = 0;
  }
  // Slot `old` was linked first, when the list was empty, so it holds -1 and is the tail.
  t->last = old;
  t->emptynum = count - old;
  t->len = count;
}
}  // namespace

void tab_init(TABLE* t, int32_t width) {
  QK_ASSERT(width >= 4);
  t->width = width;
  t->base = nullptr;
  t->map = nullptr;
  t->len = 0;
  t->emptynum = 0;
  t->first = -1;
  t->last = -1;
}

// Fills a fresh table in one step with every slot used. The free list stays empty, so the next
// tab_new grows the table.
void* tab_alloc(TABLE* dd, int32_t count) {
  QK_ASSERT_AT("tab", 28, !dd->len && !dd->emptynum);
  TABLE* t = dd;
  t->base = zone_alloc((size_t)count * (size_t)t->width);
  t->map = (uint8_t*)zone_alloc((size_t)count);
  memset(t->map, 1, (size_t)count);
  t->len = count;
  return t->base;
}

void tab_new(TABLE* t, int32_t* index, void** cached_base) {
  if (t->first == -1) {
    grow(t);
    if (cached_base) *cached_base = t->base;
  }
  int32_t i = t->first;
  // The link lies in the record itself and must be read before the caller stores data there. The
  // record is not cleared.
  t->first = link_of(t, i);
  if (t->first == -1) t->last = -1;
  t->emptynum--;
  t->map[i] = 1;
  *index = i;
}

void tab_release(TABLE* t, int32_t index, void** cached_base) {
  if (index == -1) return;
  // A second release of the same slot would put it on the free list twice and hand it out to
  // two owners; the map byte tells.
  QK_ASSERT(index >= 0 && index < t->len && t->map[index] == 1);
  // On an empty list the slot becomes both head and tail; otherwise the old tail is linked to it.
  if (t->first == -1) t->first = index;
  if (t->last != -1) link_of(t, t->last) = index;
  link_of(t, index) = -1;
  t->map[index] = 0;
  t->last = index;
  t->emptynum++;
  if (cached_base) *cached_base = t->base;
}

bool tab_next(const TABLE* t, int32_t* index) {
  // The walk runs downwards from just below *index, and -1 starts it at the top: with 20 slots, 19
  // is tested first. The record just returned may be released before the next call.
  int32_t i = (*index >= 0 && *index <= t->len) ? *index : t->len;
  while (--i >= 0) {
    if (t->map[i] == 1) {
      *index = i;
      return true;
    }
  }
  *index = -1;
  return false;
}

int32_t tab_count(const TABLE* t) { return t->len - t->emptynum; }

bool tab_used(const TABLE* t, int32_t index) {
  return index >= 0 && index < t->len && t->map[index] == 1;
}

// The width is kept, so the table can be filled again without tab_init.
void tab_clear(TABLE* t) {
  zone_free(t->base);
  zone_free(t->map);
  t->base = nullptr;
  t->map = nullptr;
  t->len = 0;
  t->emptynum = 0;
  t->first = -1;
  t->last = -1;
}

void tab_free(TABLE* t) { tab_clear(t); }

void tab_dump(const TABLE* t) {
  log_printf("TABLE #%lX\n", (unsigned long)(uintptr_t)t);
  log_printf("\twidth=%i\n", t->width);
  log_printf("\tbase=%lX map=%lX\n", (unsigned long)(uintptr_t)t->base,
             (unsigned long)(uintptr_t)t->map);
  log_printf("\tlen=%i emptynum=%i\n", t->len, t->emptynum);
  log_printf("\tfirst=%i last=%i\n", t->first, t->last);
  log_printf("\n");
}

void buf_init(BUFFER* b) {
  b->length = 0;
  b->capacity = 0;
  b->data = nullptr;
  b->inline_storage[0] = 0;
}

void buf_free(BUFFER* b) {
  // A capacity of exactly 80 means the data is the inline storage, which must not reach zone_free.
  if (b->capacity != BUFFER_INLINE) zone_free(b->data);
  buf_init(b);
}

void buf_reserve(BUFFER* b, uint32_t extra) {
  uint64_t need = (uint64_t)b->length + extra;
  // An exact fit goes on to the branches below: length 70 plus 10 is 80 and still ends up inline.
  if (need < (uint64_t)(uint32_t)b->capacity) return;
  if (need <= (uint64_t)BUFFER_INLINE) {
    b->capacity = BUFFER_INLINE;
    b->data = b->inline_storage;
  } else if (b->capacity == BUFFER_INLINE) {
    uint8_t* block = (uint8_t*)zone_alloc((size_t)need);
    b->capacity = (int32_t)zone_fit(block);
    memcpy(block, b->inline_storage, b->length);
    b->data = block;
  } else {
    // The block's size equals the capacity after zone_fit, so `extra` is added to the capacity,
    // not the length: 100 plus 50 gives 150, and zone_grow's slack makes it 210.
    b->data = (uint8_t*)zone_grow(b->data, extra);
    b->capacity = (int32_t)zone_fit(b->data);
  }
}

uint32_t buf_append(BUFFER* b, const void* bytes, uint32_t count) {
  buf_reserve(b, count);
  uint32_t at = b->length;
  if (count) memcpy(b->data + at, bytes, count);
  b->length += count;
  // An offset stays valid when a later append moves the data; a pointer would not.
  return at;
}

uint32_t buf_append_string(BUFFER* b, const char* text) {
  return buf_append(b, text, (uint32_t)strlen(text) + 1);
}

uint32_t buf_append_byte(BUFFER* b, uint8_t byte) { return buf_append(b, &byte, 1); }

void buf_set_length(BUFFER* b, uint32_t length) {
  QK_ASSERT(length <= b->length);
  b->length = length;
}
