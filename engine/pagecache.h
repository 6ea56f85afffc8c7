// A cache of whole target pages in front of the raw memory reader. Under Wine every
// ReadProcessMemory costs about the same up to a page, and the panels read a page a byte at a
// time, so one raw read per page serves them all. The cache holds what the target memory was at
// one moment: the engine empties it at every tick, write, resume and step, so it never shows
// anything older than that. Unreadable pages are remembered too. Platform-free.
#pragma once
#include <cstdint>

constexpr uint32_t CACHE_PAGE_SIZE = 4096;
constexpr uint32_t CACHE_PAGES = 16;      // pages held at once
constexpr uint32_t CACHE_SPAN_PAGES = 2;  // reads over more pages bypass the cache

// Copies `count` bytes at `address` into `dst` and answers count, or 0 when any part of the
// range is unreadable (nothing is copied then).
using RawReadFn = uint32_t (*)(uint32_t address, void* dst, uint32_t count);

void PageCacheInit(RawReadFn reader);
void PageCacheDone();
// Same contract as the raw reader, served from whole cached pages when the range touches at most
// CACHE_SPAN_PAGES pages; wider ranges go to the raw reader in one call.
uint32_t CachedRead(uint32_t address, uint32_t size, void* dst);
void InvalidatePageCache();

struct PageCacheStats {
  uint32_t hits;    // reads served without a raw read
  uint32_t fills;   // raw page reads
  uint32_t direct;  // wide reads passed straight through
};
PageCacheStats PageCacheCounts();
