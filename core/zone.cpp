// Heap zones.
//
// A block is one system allocation laid out as
//     front bumper | extent | size | hist[10] | tick | prev | next | inner bumper | data | back
// with the data 68 bytes in on a 32-bit build (72 bytes of bookkeeping in all). On a 64-bit
// host the header is wider and the data start is rounded to 16 so the sanitizers see aligned
// data; the inner bumper always sits directly before the data.
#include "core/zone.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/callstack.h"
#include "core/fatal.h"
#include "core/log.h"

namespace {
constexpr unsigned char kBumper = 0x21;     // "!"
constexpr unsigned char kFreshFill = 0x31;  // new data
// It differs from kBumper, so a freed block's bumpers no longer pass check_bumper.
constexpr unsigned char kFreedFill = 0x30;  // freed data and bumpers

// Precedes the data of every block. The extent exceeds the size after a shrink or a zone_grow with
// slack, and the back bumper follows the size, not the extent.
struct ZoneHeader {
  unsigned char front[4];
  uint32_t extent;  // bytes reserved for data
  uint32_t size;    // bytes in use, <= extent
  uintptr_t hist[ZONE_HISTORY];
  uint32_t tick;  // log stamp at the last allocation or resize
  ZoneHeader* prev;
  ZoneHeader* next;
};

// With 8-byte pointers the header takes 120 bytes; adding 4 for the inner bumper and rounding up
// puts the data at 128 and that bumper at 124.
constexpr size_t kDataOffset =
    sizeof(void*) == 4 ? sizeof(ZoneHeader) + 4 : ((sizeof(ZoneHeader) + 4 + 15) / 16) * 16;
constexpr size_t kOverhead = kDataOffset + 4;
static_assert(sizeof(void*) != 4 || kDataOffset == 68, "data start 68 bytes into a block");
static_assert(sizeof(void*) != 4 || kOverhead == 72, "72 bytes of bookkeeping per block");
// The largest request the 32-bit size fields and the system allocator can take.
constexpr size_t kMaxRequest = 0xFFFFFFFFu - kOverhead - 0x10000;

// These five values must change together whenever a block is added, resized or freed. The byte
// totals count data only, without the bookkeeping.
ZoneHeader* first_block = nullptr;  // oldest live block
ZoneHeader* last_block = nullptr;   // newest live block; new blocks are appended
uint32_t blocks = 0;                // live blocks
uint32_t z_size = 0;                // sum of size over live blocks
uint32_t extent_total = 0;          // sum of extent over live blocks

// Plain subtraction without a check: the pointer must be the data start a zone function returned,
// not an address inside the block.
ZoneHeader* header_of(const void* data) {
  return (ZoneHeader*)((unsigned char*)data - kDataOffset);
}
unsigned char* data_of(ZoneHeader* h) { return (unsigned char*)h + kDataOffset; }
unsigned char* inner_of(ZoneHeader* h) { return data_of(h) - 4; }

// Kept out of line so that it has a frame of its own to start the walk from. Unused entries become
// 0, which zone_history_text skips.
__attribute__((noinline)) void record_history(ZoneHeader* h) {
  uintptr_t frame = (uintptr_t)__builtin_frame_address(0);
  int n = callstack_capture(frame, h->hist, ZONE_HISTORY);
  for (int i = n; i < ZONE_HISTORY; i++) h->hist[i] = 0;
  h->tick = ::tick;
}

void write_bumper(unsigned char* p) { memset(p, kBumper, 4); }

void check_request(size_t size) {
  if (size > kMaxRequest) FatalError("Heap request too large: %lu bytes", (unsigned long)size);
}

// The header moves with the data, but the neighbours still hold the old address until relink runs.
void* system_realloc(ZoneHeader* h, size_t extent) {
  void* p = realloc(h, extent + kOverhead);
  if (!p) FatalError("Out of memory: %lu bytes", (unsigned long)extent);
  return p;
}

// After the header moved: make the neighbours (or the list ends) point at its new place.
void relink(ZoneHeader* h) {
  if (h->prev)
    h->prev->next = h;
  else
    first_block = h;
  if (h->next)
    h->next->prev = h;
  else
    last_block = h;
}

// Must run before size or extent changes, with totals_add after the change; otherwise the totals
// drift away from the blocks.
void totals_remove(ZoneHeader* h) {
  z_size -= h->size;
  extent_total -= h->extent;
}
void totals_add(ZoneHeader* h) {
  z_size += h->size;
  extent_total += h->extent;
}

// Win32 MulDiv: nearest integer, halves away from zero.
uint32_t mul_div(uint32_t a, uint32_t b, uint32_t c) {
  // The product is formed in 64 bits so it cannot overflow. For 40 percent of 201: 8040 + 50 =
  // 8090, and dividing by 100 gives 80.
  uint64_t prod = (uint64_t)a * b;
  return (uint32_t)((prod + c / 2) / c);
}
}  // namespace

// A size of 0 gives null, which zone_realloc, zone_grow and zone_free accept as "no block". New
// data holds the fill byte, not zeros; zone_zero clears it.
void* zone_alloc(size_t size) {
  if (size == 0) return nullptr;
  check_request(size);
  ZoneHeader* h = (ZoneHeader*)malloc(size + kOverhead);
  if (!h) FatalError("Out of memory: %lu bytes", (unsigned long)size);
  write_bumper(h->front);
  h->extent = (uint32_t)size;
  h->size = (uint32_t)size;
  record_history(h);
  h->prev = last_block;
  h->next = nullptr;
  if (last_block)
    last_block->next = h;
  else
    first_block = h;
  last_block = h;
  write_bumper(inner_of(h));
  memset(data_of(h), kFreshFill, size);
  write_bumper(data_of(h) + size);
  blocks++;
  totals_add(h);
  return data_of(h);
}

// Null data allocates and size 0 frees. The extent does not shrink: a block of 100 cut to 40 can
// return to 90 at the same address. Bytes gained by growing are not filled.
void* zone_realloc(void* data, size_t size) {
  if (!data) return zone_alloc(size);
  if (size == 0) {
    zone_free(data);
    return nullptr;
  }
  check_request(size);
  QK_ASSERT_AT("zone", 70, z_size < MAXHEAPSIZE);
  ZoneHeader* h = header_of(data);
  totals_remove(h);
  h->size = (uint32_t)size;
  record_history(h);
  if (h->extent < size) {
    // The new extent is stored before the move, because the header is copied along with the block.
    h->extent = (uint32_t)size;
    h = (ZoneHeader*)system_realloc(h, h->extent);
    relink(h);
  }
  write_bumper(data_of(h) + size);
  totals_add(h);
  return data_of(h);
}

// Adds to the size in use and, when the extent is too small, reserves 40 percent more to save
// later moves: 100 plus 50 needs 150 and reserves 210. Later calls stay in place until that is
// used up.
void* zone_grow(void* data, size_t extra) {
  if (!data) return zone_alloc(extra);
  ZoneHeader* h = header_of(data);
  check_request((size_t)h->size + extra);
  QK_ASSERT_AT("zone", 118, z_size < MAXHEAPSIZE);
  totals_remove(h);
  record_history(h);
  h->size += (uint32_t)extra;
  if (h->extent < h->size) {
    size_t slack = mul_div(h->size, 40, 100);
    check_request(h->size + slack);
    h->extent = h->size + (uint32_t)slack;
    h = (ZoneHeader*)system_realloc(h, h->extent);
    relink(h);
  }
  write_bumper(data_of(h) + h->size);
  totals_add(h);
  return data_of(h);
}

void zone_free(void* data) {
  if (!data) return;
  ZoneHeader* h = header_of(data);
  totals_remove(h);
  blocks--;
  // The block leaves the list while its links can still be read; after free() the header is gone.
  if (h->prev)
    h->prev->next = h->next;
  else
    first_block = h->next;
  if (h->next)
    h->next->prev = h->prev;
  else
    last_block = h->prev;
  memset(h->front, kFreedFill, 4);
  memset(inner_of(h), kFreedFill, 4);
  // Only the bytes in use are filled; slack beyond the back bumper is left alone.
  memset(data_of(h), kFreedFill, h->size);
  memset(data_of(h) + h->size, kFreedFill, 4);
  free(h);
}

// Hands the slack to the caller without moving the block: size 150 in an extent of 210 becomes
// 210. The extent total is unchanged, so only z_size is adjusted, and the back bumper moves to the
// new end.
size_t zone_fit(void* data) {
  if (!data) return 0;
  ZoneHeader* h = header_of(data);
  z_size -= h->size;
  h->size = h->extent;
  z_size += h->size;
  write_bumper(data_of(h) + h->size);
  return h->size;
}

void zone_zero(void* data) {
  // Clears the size in use, so the back bumper stays intact.
  if (data) memset(data, 0, header_of(data)->size);
}

void* zone_dup(size_t size, const void* source) {
  void* p = zone_alloc(size);
  // Size 0 yields null and the source is not read.
  if (p) memcpy(p, source, size);
  return p;
}

char* zone_strdup(const char* text) {
  if (!text) return nullptr;
  return (char*)zone_dup(strlen(text) + 1, text);
}

// Opens a gap of `count` elements before `index`, which must not exceed the present element count.
// With 12 bytes of width 4, inserting 2 at 1 makes 20 bytes and moves 8 from offset 4 to 12. The
// gap keeps its old bytes, so the caller must fill it and use the returned address.
void* zone_insert(void* data, size_t index, size_t count, size_t width) {
  size_t old = data ? header_of(data)->size : 0;
  unsigned char* p = (unsigned char*)zone_realloc(data, old + count * width);
  if (p) memmove(p + (index + count) * width, p + index * width, old - index * width);
  return p;
}

void* zone_remove(void* data, size_t index, size_t count, size_t width) {
  if (!data) return nullptr;
  unsigned char* p = (unsigned char*)data;
  size_t old = header_of(data)->size;
  size_t tail = (index + count) * width;
  // The tail moves down before the resize, which writes the back bumper at the new end. From 20
  // bytes of width 4, removing 2 at 1 moves 8 bytes from offset 12 to 4 and leaves 12. Removing
  // everything frees the block and returns null.
  memmove(p + index * width, p + tail, old - tail);
  return zone_realloc(data, old - count * width);
}

void zone_history_text(const void* data, char* out, size_t out_size) {
  if (out_size == 0) return;
  out[0] = 0;
  ZoneHeader* h = header_of(data);
  size_t len = 0;
  // Entries are written from the last to the first, joined by backslashes: A in slot 0 and B in
  // slot 1 read "B\A".
  for (int i = ZONE_HISTORY - 1; i >= 0; i--) {
    if (!h->hist[i]) continue;
    char name[300];
    log_symbol_text(h->hist[i], name, sizeof name);
    int n = snprintf(out + len, out_size - len, "%s%s", len ? "\\" : "", name);
    // snprintf has already cut and terminated the text, so the loop can simply stop when the
    // buffer is full.
    if (n < 0 || (size_t)n >= out_size - len) break;
    len += (size_t)n;
  }
}

void check_bumper(const void* data, const void* bumper) {
  const unsigned char* b = (const unsigned char*)bumper;
  for (unsigned i = 0; i < 4; i++) {
    if (b[i] == kBumper) continue;
    char hist[1024];
    // The history and the damaged bytes go to the log before FatalError is called, so the report
    // names who last allocated or resized the block.
    zone_history_text(data, hist, sizeof hist);
    log_printf("%s 0x%lX by %s\n", "check_bumper", (unsigned long)(uintptr_t)data, hist);
    log_dump(bumper, 4);
    FatalError("Heap check failed at [%u]==0x%X in block 0x%lX", i, b[i],
               (unsigned long)(uintptr_t)data);
  }
}

void zone_check_block(const void* data) {
  ZoneHeader* h = header_of(data);
  check_bumper(data, h->front);
  check_bumper(data, inner_of(h));
  // Placed by size, this bumper also catches a write that runs past the end but stays within the
  // slack.
  check_bumper(data, data_of(h) + h->size);
}

void zone_dump_blocks() {
  for (ZoneHeader* h = first_block; h; h = h->next) {
    // Each block is checked before its history and size are printed, going from oldest to newest.
    zone_check_block(data_of(h));
    char hist[1024];
    zone_history_text(data_of(h), hist, sizeof hist);
    log_printf("[0x%6lX] size %u, tick %d, hist='%s'\n", (unsigned long)(uintptr_t)data_of(h),
               h->size, (int)h->tick, hist);
  }
}

void zone_status() {
  log_printf("\t\t~~~ Memory Status ~~~\n");
  log_printf("\tblocks: %d\n", (int)blocks);
  log_printf("\tsize: %d\n", (int)z_size);
  log_printf("\textent: %d\n", (int)extent_total);
}

// Returns a copy of the counters, which does not follow later allocations.
ZoneTotals zone_totals() { return {blocks, z_size, extent_total}; }
// Null counts as an empty block of 0 bytes, matching what zone_alloc returns for size 0.
size_t zone_size(const void* data) { return data ? header_of(data)->size : 0; }
size_t zone_extent(const void* data) { return data ? header_of(data)->extent : 0; }
