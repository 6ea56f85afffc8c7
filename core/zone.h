// The heap zones: the program's guarded heap. Every block is wrapped in guard words ("!!!!"),
// records who allocated or last resized it (ten return addresses and the log tick), and lives
// in one list that is dumped at shutdown: whatever is still there is a leak.
#pragma once
#include <cstddef>
#include <cstdint>

constexpr uint32_t MAXHEAPSIZE = 55000000;  // bound of the bytes in use, checked on resizes
constexpr int ZONE_HISTORY = 10;            // return addresses kept per block

void* zone_alloc(size_t size);
void* zone_realloc(void* data, size_t size);
void* zone_grow(void* data, size_t extra);
void zone_free(void* data);
size_t zone_fit(void* data);
void zone_zero(void* data);
void* zone_dup(size_t size, const void* source);
char* zone_strdup(const char* text);
void* zone_insert(void* data, size_t index, size_t count, size_t width);
void* zone_remove(void* data, size_t index, size_t count, size_t width);
void zone_dump_blocks();
void zone_status();
// Checks the four guard bytes at `bumper` of the block whose data start at `data`.
void check_bumper(const void* data, const void* bumper);
// Checks all three bumpers of a block.
void zone_check_block(const void* data);

// Totals, for the status and for tests.
struct ZoneTotals {
  uint32_t blocks;
  uint32_t size;
  uint32_t extent;
};
ZoneTotals zone_totals();
// Bytes in use and reserved of one block.
size_t zone_size(const void* data);
size_t zone_extent(const void* data);
// The call history of a block as text: routine names, outermost caller first, joined by "\".
void zone_history_text(const void* data, char* out, size_t out_size);
