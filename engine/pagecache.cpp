// Page cache: CACHE_PAGES slots of one page each, replaced round-robin.
#include "engine/pagecache.h"

#include <cstring>

#include "core/zone.h"

namespace {

struct PageSlot {
  uint32_t page;     // page address (a multiple of CACHE_PAGE_SIZE)
  uint8_t valid;     // the slot holds that page's state
  uint8_t readable;  // the raw read of the page succeeded; bytes are meaningful
};

RawReadFn raw_read = nullptr;   // the raw reader (ReadProcessMemory of the debugged process)
PageSlot slots[CACHE_PAGES];    // what each slot holds
uint8_t* page_bytes = nullptr;  // CACHE_PAGES pages, slot i at i * CACHE_PAGE_SIZE (zone block)
uint32_t next_victim = 0;       // round-robin replacement cursor
PageCacheStats stats;           // counters for the benchmark and the tests

PageSlot* Lookup(uint32_t page) {
  for (PageSlot& s : slots)
    if (s.valid && s.page == page) return &s;
  return nullptr;
}

// Loads a page into the next slot in turn, passing over `keep` (the other page of a read).
PageSlot* Fill(uint32_t page, const PageSlot* keep) {
  uint32_t i = next_victim;
  if (&slots[i] == keep) i = (i + 1) % CACHE_PAGES;
  next_victim = (i + 1) % CACHE_PAGES;
  PageSlot& s = slots[i];
  s.page = page;
  s.valid = 1;
  s.readable = raw_read(page, page_bytes + i * CACHE_PAGE_SIZE, CACHE_PAGE_SIZE) == CACHE_PAGE_SIZE;
  stats.fills++;
  return &s;
}

}  // namespace

void PageCacheInit(RawReadFn reader) {
  raw_read = reader;
  if (!page_bytes) page_bytes = (uint8_t*)zone_alloc(CACHE_PAGES * CACHE_PAGE_SIZE);
  InvalidatePageCache();
  stats = {};
}

void PageCacheDone() {
  zone_free(page_bytes);
  page_bytes = nullptr;
  raw_read = nullptr;
  InvalidatePageCache();
}

void InvalidatePageCache() {
  memset(slots, 0, sizeof slots);
  next_victim = 0;
}

PageCacheStats PageCacheCounts() { return stats; }

uint32_t CachedRead(uint32_t address, uint32_t size, void* dst) {
  if (!raw_read || size == 0) return 0;
  if (size - 1 > 0xFFFFFFFFu - address) return 0;  // the range wraps past the top
  uint32_t first = address & ~(CACHE_PAGE_SIZE - 1);
  uint32_t last = (address + (size - 1)) & ~(CACHE_PAGE_SIZE - 1);
  uint32_t pages = (last - first) / CACHE_PAGE_SIZE + 1;
  if (!page_bytes || pages > CACHE_SPAN_PAGES) {
    stats.direct++;
    return raw_read(address, dst, size);
  }
  PageSlot* held[CACHE_SPAN_PAGES];
  bool missed = false;
  for (uint32_t i = 0; i < pages; i++) {
    uint32_t page = first + i * CACHE_PAGE_SIZE;
    held[i] = Lookup(page);
    if (!held[i]) {
      held[i] = Fill(page, i > 0 ? held[0] : nullptr);
      missed = true;
    }
    // The raw reader fails a range as a whole when any page of it is unreadable.
    if (!held[i]->readable) return 0;
  }
  if (!missed) stats.hits++;
  uint8_t* out = (uint8_t*)dst;
  uint32_t at = address;
  for (uint32_t i = 0; i < pages; i++) {
    uint32_t offset = at - held[i]->page;
    uint32_t n = CACHE_PAGE_SIZE - offset;
    if (n > size - (uint32_t)(out - (uint8_t*)dst)) n = size - (uint32_t)(out - (uint8_t*)dst);
    memcpy(out, page_bytes + (held[i] - slots) * CACHE_PAGE_SIZE + offset, n);
    out += n;
    at += n;
  }
  return size;
}
