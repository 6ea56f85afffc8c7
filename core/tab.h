// Record tables and growing buffers.
//
// TABLE: fixed-width records addressed by index (the index is the record's handle), a byte map
// of used slots and a free list threaded through the first word of the empty slots. Indices stay
// valid while other records come and go; the array itself moves when the table grows.
//
// BUFFER: a byte string that lives in 80 bytes of inline storage until it outgrows them. It
// points into itself, so a descriptor can be neither copied nor moved.
#pragma once
#include <cstddef>
#include <cstdint>
#include <type_traits>

struct TABLE {
  void* base;        // len * width bytes of records
  int32_t len;       // slots, used and empty
  int32_t emptynum;  // empty slots
  int32_t first;     // first empty slot of the free list, -1 when none
  int32_t last;      // last empty slot of the free list, -1 when none
  uint8_t* map;      // len bytes: 1 used, 0 empty
  int32_t width;     // bytes per record, at least 4
};

void tab_init(TABLE* t, int32_t width);
// The way to set up a table of a record type: records move when the table grows, so a record
// must be plain bytes (a BUFFER, which points into itself, cannot be a field of one).
template <typename Record>
void tab_init_for(TABLE* t) {
  static_assert(std::is_trivially_copyable_v<Record>, "table records move when the table grows");
  static_assert(sizeof(Record) >= 4, "a record holds the free-list link when empty");
  tab_init(t, (int32_t)sizeof(Record));
}
void* tab_alloc(TABLE* t, int32_t count);
// Takes an empty slot (growing first if there is none) and marks it used. `cached_base`, when
// given, is rewritten if the table grew.
void tab_new(TABLE* t, int32_t* index, void** cached_base);
void tab_release(TABLE* t, int32_t index, void** cached_base);
bool tab_next(const TABLE* t, int32_t* index);
int32_t tab_count(const TABLE* t);
void tab_clear(TABLE* t);
void tab_free(TABLE* t);
void tab_dump(const TABLE* t);
// True when the index names a used record.
bool tab_used(const TABLE* t, int32_t index);
// Address of a record (the caller knows the index is valid).
inline void* tab_record(const TABLE* t, int32_t index) {
  return (char*)t->base + (size_t)index * (size_t)t->width;
}

constexpr int32_t BUFFER_INLINE = 80;

struct BUFFER {
  uint32_t length;    // bytes in use
  int32_t capacity;   // bytes available: 0 before first use, exactly 80 while inline
  uint8_t* data;      // none, the inline storage, or a heap-zone block
  uint8_t inline_storage[BUFFER_INLINE];

  BUFFER() = default;
  BUFFER(const BUFFER&) = delete;
  BUFFER& operator=(const BUFFER&) = delete;
  BUFFER(BUFFER&&) = delete;
  BUFFER& operator=(BUFFER&&) = delete;
};

void buf_init(BUFFER* b);
void buf_free(BUFFER* b);
void buf_reserve(BUFFER* b, uint32_t extra);
uint32_t buf_append(BUFFER* b, const void* bytes, uint32_t count);
uint32_t buf_append_string(BUFFER* b, const char* text);
uint32_t buf_append_byte(BUFFER* b, uint8_t byte);
inline uint8_t* buf_data(BUFFER* b) { return b->data; }
inline uint32_t buf_length(const BUFFER* b) { return b->length; }
void buf_set_length(BUFFER* b, uint32_t length);
