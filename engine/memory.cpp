// Target memory over the I/O seam, with the page cache in front of the reads, breakpoints
// hidden from readers and kept armed across writes, and the read-only prompt.
#include "engine/memory.h"

#include <cstring>

#include "core/log.h"
#include "core/notify.h"
#include "engine/breakpoints.h"
#include "engine/host.h"
#include "engine/pagecache.h"
#include "engine/regions.h"
#include "engine/target.h"
#include "engine/tio.h"

namespace {

constexpr uint32_t MAX_CHECKED_REGIONS = 64;  // regions one checked write may span
constexpr uint32_t PROTECT_READONLY = 0x2;
constexpr uint32_t PROTECT_READWRITE = 0x4;

uint32_t RawRead(uint32_t address, void* dst, uint32_t count) {
  return tio_read(address, dst, count);
}

bool QueryRegion(uint32_t address, MemoryRegion* out) { return tio_query(address, out); }

void HideBreakpoints(uint32_t address, uint32_t size, uint8_t* bytes) {
  uint32_t temp = TemporaryBreakpoint();
  if (temp && temp - address < size) bytes[temp - address] = TemporaryBreakpointByte();
  HideBreakpointBytes(address, size, bytes);
}

// Opens the read-only regions among `spans` for writing within [address, end], or (`restore`)
// gives each back its own protection. Answers whether every change took.
bool ProtectReadOnlySpans(const MemoryRegion* spans, uint32_t count, uint32_t address, uint32_t end,
                          bool restore) {
  bool ok = true;
  for (uint32_t i = 0; i < count; i++) {
    if (!(spans[i].Protect & PROTECT_READONLY)) continue;
    uint32_t from = spans[i].BaseAddress > address ? spans[i].BaseAddress : address;
    uint32_t to = spans[i].BaseAddress + (spans[i].RegionSize - 1);
    if (to > end) to = end;
    uint32_t old;
    if (!tio_protect(from, to - from + 1, restore ? spans[i].Protect : PROTECT_READWRITE, &old)) {
      log_printf("VirtualProtectEx failed at %X (error %u)\n", from, tio_last_error());
      ok = false;
    }
  }
  return ok;
}

}  // namespace

void MemoryInit() {
  PageCacheInit(RawRead);
  SetRegionQuery(QueryRegion);
}

void MemoryDone() {
  SetRegionQuery(nullptr);
  PageCacheDone();
}

void InvalidateMemoryCache() { InvalidatePageCache(); }

uint32_t ReadMemoryRaw(uint32_t address, uint32_t size, void* buffer) {
  return size ? RawRead(address, buffer, size) : 0;
}

uint32_t ReadMemory(uint32_t address, uint32_t size, void* buffer) {
  if (!Target.process) return 0;
  uint32_t n = CachedRead(address, size, buffer);
  if (n) HideBreakpoints(address, n, (uint8_t*)buffer);
  return n;
}

uint32_t WriteMemoryRaw(uint32_t address, uint32_t size, const void* data) {
  if (!Target.process || !size) return 0;
  uint32_t put = tio_write(address, data, size);
  InvalidatePageCache();  // even a failed write may have changed part of the range
  return put == size ? size : 0;
}

uint32_t WriteMemory(uint32_t address, uint32_t size, const void* data) {
  if (!WriteMemoryRaw(address, size, data)) return 0;
  const uint8_t* bytes = (const uint8_t*)data;
  uint32_t temp = TemporaryBreakpoint();
  if (temp && temp - address < size) RearmTemporaryBreakpoint(bytes[temp - address]);
  TakeWrittenBreakpointBytes(address, size, bytes);
  RaiseNotification(NTF_Memory);
  return size;
}

uint32_t WriteMemoryChecked(uint32_t address, uint32_t size, const void* data) {
  if (!size || size - 1 > 0xFFFFFFFFu - address) return 0;
  // Every region the range touches, each with its own protection to give back afterwards.
  MemoryRegion spans[MAX_CHECKED_REGIONS];
  uint32_t count = 0;
  bool read_only = false;
  uint32_t end = address + (size - 1);
  for (uint32_t at = address;;) {
    if (count == MAX_CHECKED_REGIONS || !QueryRegion(at, &spans[count])) return 0;
    const MemoryRegion& r = spans[count++];
    if (r.Protect & PROTECT_READONLY) read_only = true;
    uint32_t next = r.BaseAddress + r.RegionSize;
    if (next <= at || next - 1 >= end) break;  // covers the end (or reaches the top)
    at = next;
  }
  if (!read_only) return WriteMemory(address, size, data);
  if (!HostWriteReadOnly() && !HostConfirmReadOnlyWrite()) return 0;
  uint32_t written = 0;
  if (ProtectReadOnlySpans(spans, count, address, end, false))
    written = WriteMemory(address, size, data);
  ProtectReadOnlySpans(spans, count, address, end, true);
  return written;
}
