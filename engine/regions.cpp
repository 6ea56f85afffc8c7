// Memory regions, visited code addresses and anchors.
//
//   RefreshRegions     VirtualQueryEx (through the query hook) from 0 upwards into the list
//   InvalidateRegions  marks the list stale; the next query walks again. A DLL event costs
//                      nothing here, however many come before anyone looks
//   region queries     binary search on BaseAddress: the containing region is the last one whose
//                      base is at or below the address
//   VisitCode          a ring of 200 {address, tick} slots with a sorted index address -> slot
//   anchors            the nearest of EIP, region starts, visits, symbols, lines and comments
#include "engine/regions.h"

#include <cstdio>
#include <cstring>

#include "core/index.h"
#include "core/log.h"
#include "core/os.h"
#include "core/zone.h"

namespace {

constexpr uint32_t MEM_IMAGE_TYPE = 0x1000000;
constexpr uint32_t MEM_MAPPED_TYPE = 0x40000;
constexpr uint32_t MEM_PRIVATE_TYPE = 0x20000;
constexpr uint32_t STATE_COMMIT = 0x1000;
constexpr uint32_t STATE_FREE = 0x10000;
constexpr uint32_t STATE_RESERVE = 0x2000;
constexpr uint32_t EXECUTABLE_MASK = 0xF0;

struct VisitSlot {
  uint32_t address;  // the visited code address, 0 in an unused slot
  uint32_t tick;     // clock at the last visit, 0 in an unused slot
};

MemoryRegion* regions = nullptr;         // the list, ascending BaseAddress, on the zone heap
int32_t region_count = 0;                // entries in use
int32_t region_capacity = 0;             // entries allocated
bool regions_stale = false;              // the list must be walked again before it is read
RegionQueryFn region_query = nullptr;    // VirtualQueryEx on the debugged process
AnchorSources sources = {};              // other address sources, members may be null
VisitSlot visits[VISITED_SLOTS];         // the ring of visited code addresses
INDEX visit_index;                       // visited address -> slot, sorted by address
uint32_t (*visit_clock)() = os_tick_ms;  // GetTickCount

int CompareVisit(const void* key, uintptr_t, uint32_t slot) {
  uint32_t a = *(const uint32_t*)key, b = visits[slot].address;
  return a < b ? -1 : a > b ? 1 : 0;
}

void AppendRegion(const MemoryRegion& r) {
  if (region_count == region_capacity) {
    region_capacity = region_capacity * 2 + 64;
    regions = (MemoryRegion*)zone_realloc(regions, sizeof(MemoryRegion) * region_capacity);
  }
  regions[region_count++] = r;
}

void Fresh() {
  if (regions_stale) RefreshRegions();
}

// Index of the containing region, -1 when the address lies below the first one.
int32_t Containing(uint32_t address) {
  Fresh();
  int32_t lo = 0, hi = region_count;  // answer in [lo - 1, hi)
  while (lo < hi) {
    int32_t mid = lo + (hi - lo) / 2;
    if (regions[mid].BaseAddress <= address)
      lo = mid + 1;
    else
      hi = mid;
  }
  return lo - 1;
}

// Index of the first region whose base is above the address (region_count when none).
int32_t FirstAbove(uint32_t address) { return Containing(address) + 1; }

void ProtectText(uint32_t protect, char* out, size_t size) {
  static const struct {
    uint32_t bit;
    const char* name;
  } kFlags[] = {{0x2, "READONLY"},           {0x4, "READWRITE"},     {0x8, "WRITECOPY"},
                {0x10, "EXECUTE"},           {0x20, "EXECUTE_READ"}, {0x40, "EXECUTE_READWRITE"},
                {0x80, "EXECUTE_WRITECOPY"}, {0x100, "GUARD"},       {0x1, "NOACCESS"},
                {0x200, "NOCACHE"}};
  out[0] = 0;
  size_t used = 0;
  for (const auto& f : kFlags) {
    if (!(protect & f.bit)) continue;
    int n = snprintf(out + used, size - used, "%s%s", used ? " | " : "", f.name);
    if (n < 0 || (size_t)n >= size - used) break;
    used += (size_t)n;
  }
}

uint32_t Lower(uint32_t e, uint32_t a, uint32_t candidate) {
  return candidate > a && candidate < e ? candidate : e;
}

}  // namespace

void SetRegionQuery(RegionQueryFn query) { region_query = query; }

void SetAnchorSources(const AnchorSources& s) {
  if (s.eip) sources.eip = s.eip;
  if (s.next_symbol) sources.next_symbol = s.next_symbol;
  if (s.previous_symbol) sources.previous_symbol = s.previous_symbol;
  if (s.next_line) sources.next_line = s.next_line;
  if (s.next_comment) sources.next_comment = s.next_comment;
  if (s.previous_comment) sources.previous_comment = s.previous_comment;
  if (s.in_module) sources.in_module = s.in_module;
}

void SetVisitClock(uint32_t (*clock)()) { visit_clock = clock ? clock : os_tick_ms; }

void RegionsInit() {
  regions = nullptr;
  region_count = region_capacity = 0;
  regions_stale = false;
  memset(visits, 0, sizeof visits);
  idx_init(&visit_index);
  idx_set_compare(&visit_index, CompareVisit, 0);
  log_caller("OK\n");
}

void RegionsDone() {
  ClearRegions();
  zone_free(regions);
  regions = nullptr;
  region_capacity = 0;
  idx_free(&visit_index);
  log_caller("OK\n");
}

void InvalidateRegions() { regions_stale = true; }

void RefreshRegions() {
  regions_stale = false;
  region_count = 0;
  if (!region_query) return;
  uint32_t address = 0;
  MemoryRegion r;
  while (region_query(address, &r)) {
    AppendRegion(r);
    // A region that does not move the address on (size 0, or the end wraps past the top of the
    // address space) ends the walk: the next query would repeat or restart from the bottom.
    uint32_t next = r.BaseAddress + r.RegionSize;
    if (next <= address || next <= r.BaseAddress) break;
    address = next;
  }
}

void ClearRegions() {
  regions_stale = false;
  region_count = 0;
  idx_clear(&visit_index);
  memset(visits, 0, sizeof visits);
}

int32_t RegionCount() {
  Fresh();
  return region_count;
}
const MemoryRegion* RegionAt(int32_t index) {
  Fresh();
  return index >= 0 && index < region_count ? &regions[index] : nullptr;
}

uint32_t RegionStart(uint32_t address) {
  int32_t i = Containing(address);
  return i >= 0 ? regions[i].BaseAddress : 0;
}

bool RegionIsExecutable(uint32_t address) {
  int32_t i = Containing(address);
  return i >= 0 && (regions[i].Protect & EXECUTABLE_MASK) != 0;
}

uint32_t NextRegionStart(uint32_t address) {
  int32_t i = FirstAbove(address);
  return i < region_count ? regions[i].BaseAddress : 0;
}

uint32_t PreviousRegionStart(uint32_t address) {
  int32_t i = Containing(address);
  if (i >= 0 && regions[i].BaseAddress == address) i--;
  return i >= 0 ? regions[i].BaseAddress : 0;
}

uint32_t StepRegionBack(uint32_t address) {
  int32_t i = Containing(address);
  return i >= 1 ? regions[i - 1].BaseAddress : address;
}

uint32_t StepRegionForward(uint32_t address) {
  int32_t i = Containing(address);
  return i + 1 < region_count ? regions[i + 1].BaseAddress : address;
}

bool IsModuleAllocationStart(uint32_t address) {
  int32_t i = Containing(address);
  if (i < 0 || regions[i].BaseAddress != address) return false;
  if (regions[i].AllocationBase != regions[i].BaseAddress) return false;
  return sources.in_module && sources.in_module(address);
}

bool RegionDescription(uint32_t address, char* text) {
  text[0] = 0;
  int32_t i = Containing(address);
  if (region_count == 0 || i < 0) return false;
  const MemoryRegion& r = regions[i];
  const char* type = r.Type == MEM_IMAGE_TYPE     ? "IMAGE"
                     : r.Type == MEM_MAPPED_TYPE  ? "MAPPED"
                     : r.Type == MEM_PRIVATE_TYPE ? "PRIVATE"
                                                  : "";
  const char* state = r.State == STATE_COMMIT    ? "COMMIT"
                      : r.State == STATE_FREE    ? "FREE"
                      : r.State == STATE_RESERVE ? "RESERVE"
                                                 : "";
  char protect[200];
  ProtectText(r.Protect, protect, sizeof protect);
  snprintf(text, REGION_TEXT_SIZE, "%s\t%08X %08X [%X] %s {%s}", type, r.AllocationBase,
           r.BaseAddress, r.RegionSize, state, protect);
  return true;
}

void VisitCode(uint32_t address) {
  uint32_t slot;
  uint32_t now = visit_clock();
  if (idx_find(&visit_index, &address, &slot)) {
    visits[slot].tick = now;
    return;
  }
  slot = 0;
  for (uint32_t i = 1; i < VISITED_SLOTS; i++) {
    if (visits[i].tick < visits[0].tick) {
      slot = i;
      break;
    }
  }
  if (visits[slot].tick != 0)  // the slot held an earlier visit
    idx_remove(&visit_index, &visits[slot].address, slot);
  visits[slot].address = address;
  visits[slot].tick = now;
  idx_insert(&visit_index, &address, slot);
}

uint32_t NextVisited(uint32_t address) {
  uint32_t slot;
  return idx_find_next(&visit_index, &address, &slot) ? visits[slot].address : 0;
}

uint32_t DistanceToNextAnchor(uint32_t a, uint32_t n) {
  uint32_t e = n > 0xFFFFFFFFu - a ? 0xFFFFFFFFu : a + n;
  if (sources.eip) e = Lower(e, a, sources.eip());
  e = Lower(e, a, NextRegionStart(a));
  e = Lower(e, a, NextVisited(a));
  if (sources.next_symbol) e = Lower(e, a, sources.next_symbol(a));
  if (sources.next_line) e = Lower(e, a, sources.next_line(a));
  return e - a;
}

int32_t DistanceToBoundary(uint32_t a, int32_t c) {
  if (c >= 1) {
    uint32_t e = (uint32_t)c > 0xFFFFFFFFu - a ? 0xFFFFFFFFu : a + (uint32_t)c;
    uint32_t next = NextRegionStart(a);
    if (next > a && next < e) e = next;
    if (sources.next_symbol) {
      uint32_t s = sources.next_symbol(a);
      if (s > a && s < e) e = s;
    }
    if (sources.next_comment) {
      uint32_t s = sources.next_comment(a);
      if (s > a && s < e) e = s;
    }
    return (int32_t)(e - a);
  }
  uint32_t back = (uint32_t)(-(int64_t)c);
  uint32_t s = back > a ? 0 : a - back;
  uint32_t prev = PreviousRegionStart(a);
  if (prev > s && prev < a) s = prev;
  if (sources.previous_symbol) {
    uint32_t p = sources.previous_symbol(a);
    if (p > s && p < a) s = p;
  }
  if (sources.previous_comment) {
    uint32_t p = sources.previous_comment(a);
    if (p > s && p < a) s = p;
  }
  return (int32_t)s - (int32_t)a;
}
