// The memory scan's stepping (see memscan.h).
//
// Beside the plain byte stepping, two clamps keep a refill inside the region being scanned: the
// backward window starts no lower than the region's base and ends no higher than its end. Without
// them a refill that reaches into an unreadable neighbour fails as a whole, and the scan jumps
// past matches that lie in the readable region (below a start less than a window above its base,
// or a whole region entered from above). And a forward scan that finds no region above the
// one it cannot read ends there instead of going on from address 0.
#include "views/memscan.h"

#include <cstring>

#include "core/zone.h"
#include "views/viewtarget.h"

namespace {
MemScanUi ui = {};

uint64_t end_of(uint32_t region_end) { return region_end ? region_end : 0x100000000ull; }

void empty_at(MemScan* s, uint32_t position) {
  s->position = s->base = s->valid_start = s->valid_end = position;
}

bool common_end(MemScan* s, int32_t direction) {
  s->pointer = s->buffer + (s->position - s->base);
  s->available = s->valid_end > s->position ? s->valid_end - s->position : 0;
  s->direction = direction;
  if (ui.progress) ui.progress(s);
  if (ui.pump) ui.pump(s);
  return !s->cancelled;
}

bool step_back(MemScan* s, uint32_t need) {
  if (s->position == 0) return false;
  s->position -= 1;
  if (s->valid_start != s->valid_end && s->valid_start <= s->position) {
    s->pointer -= 1;
    s->available += 1;
    return true;
  }
  if (s->position < s->region_start) {
    s->region_start = vt_step_region_back(s->region_start);
    s->region_end = vt_next_region_start(s->region_start);
    if (s->position < s->region_start) {
      s->cancelled = 1;
      return false;
    }
    empty_at(s, (uint32_t)(end_of(s->region_end) - 1));
  }
  // The new window ends at position + need, cut at the region's end, and starts a window below
  // that, but not below the region's base.
  uint64_t top = (uint64_t)s->position + need;
  if (top > end_of(s->region_end)) top = end_of(s->region_end);
  uint64_t bottom = top > s->window ? top - s->window : 0;
  if (bottom < s->region_start) bottom = s->region_start;
  uint32_t keep = 0;
  if (s->valid_start != s->valid_end && top > s->valid_start)
    keep = (uint32_t)(top - s->valid_start);
  if (keep > top - bottom) keep = (uint32_t)(top - bottom);
  uint32_t size = (uint32_t)(top - bottom);
  if (keep) std::memmove(s->buffer + (size - keep), s->buffer + (s->valid_start - s->base), keep);
  uint32_t want = size - keep;
  if (want == 0 || vt_read((uint32_t)bottom, want, s->buffer) == want) {
    s->base = s->valid_start = (uint32_t)bottom;
    s->valid_end = (uint32_t)top;
  } else {
    empty_at(s, vt_previous_region_start(s->position));
  }
  return common_end(s, -1);
}

bool step_forward(MemScan* s, uint32_t need) {
  if (s->position == 0xFFFFFFFFu) return false;
  s->position += 1;
  if (s->valid_start != s->valid_end && s->position >= s->valid_start &&
      (uint64_t)s->position + need <= s->valid_end) {
    s->pointer += 1;
    s->available -= 1;
    return true;
  }
  if (end_of(s->region_end) <= s->position) {
    s->region_start = vt_step_region_forward(s->region_start);
    s->region_end = vt_next_region_start(s->region_start);
    if (end_of(s->region_end) <= s->position) {
      s->cancelled = 1;
      return false;
    }
    empty_at(s, s->region_start);
  }
  uint32_t keep = 0;
  if (s->valid_start != s->valid_end && s->position >= s->valid_start && s->position < s->valid_end)
    keep = s->valid_end - s->position;
  if (keep) std::memmove(s->buffer, s->buffer + (s->position - s->base), keep);
  uint64_t size = end_of(s->region_end) - s->position;
  if (size > s->window) size = s->window;
  uint32_t want = (uint32_t)size - keep;
  if (want && vt_read(s->position + keep, want, s->buffer + keep) == want) {
    s->base = s->valid_start = s->position;
    s->valid_end = (uint32_t)(s->position + size);
  } else {
    // No region above: the scan is over (a position of 0 would start it again from the bottom).
    uint32_t next = vt_next_region_start(s->position);
    if (next == 0) {
      s->cancelled = 1;
      return false;
    }
    empty_at(s, next);
  }
  return common_end(s, 1);
}
}  // namespace

void MemScan_SetUi(const MemScanUi* u) { ui = u ? *u : MemScanUi{}; }

MemScan* MemScan_Open(const char* caption, uint32_t start, uint32_t window) {
  MemScan* s = (MemScan*)zone_alloc(sizeof(MemScan));
  std::memset(s, 0, sizeof *s);
  s->window = window ? window : MEMSCAN_WINDOW;
  s->buffer = (uint8_t*)zone_alloc(s->window);
  s->caption = zone_strdup(caption ? caption : "");
  empty_at(s, start);
  s->pointer = s->buffer;
  s->region_start = vt_region_start(start);
  s->region_end = vt_next_region_start(start);
  if (ui.open) s->dialog = ui.open(s);
  return s;
}

bool MemScan_Step(MemScan* s, int32_t direction, uint32_t need) {
  if (need > s->window) need = s->window;
  if (direction < 0) return step_back(s, need);
  if (direction > 0) return step_forward(s, need);
  return common_end(s, 0);
}

void MemScan_Close(MemScan* s) {
  if (!s) return;
  if (ui.close) ui.close(s);
  zone_free(s->caption);
  zone_free(s->buffer);
  zone_free(s);
}

bool MemScan_FindBytes(const char* caption, uint32_t start, int32_t direction,
                       const uint8_t* pattern, uint32_t length, uint32_t* found) {
  if (!pattern || length == 0 || direction == 0) return false;
  MemScan* s = MemScan_Open(caption, start);
  bool hit = false;
  while (MemScan_Step(s, direction, length)) {
    if (s->available >= length && s->pointer[0] == pattern[0] &&
        std::memcmp(s->pointer, pattern, length) == 0) {
      hit = true;
      break;
    }
  }
  if (hit) *found = s->position;
  MemScan_Close(s);
  return hit;
}
