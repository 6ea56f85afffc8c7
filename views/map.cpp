// The map panel's model (see map.h).
#include "views/map.h"

#include <cstdio>
#include <cstring>

#include "core/notify.h"
#include "core/zone.h"
#include "image/modules.h"
#include "image/peimage.h"
#include "ui/colour.h"
#include "views/comments.h"
#include "views/pos.h"
#include "views/viewtarget.h"

namespace {
MapPanel map;                        // the one map panel's state
void (*repaint_column)() = nullptr;  // the window's: invalidate the column

// Zeroing the size is what marks the panel as empty: Map_Y, Map_Draw, Map_Drag and in_module all
// test it.
void free_sections() {
  zone_free(map.sections);
  map.sections = nullptr;
  map.section_count = 0;
  map.base = map.size = 0;
}

void notified(uint32_t) {
  // Comments are drawn too: a new one shows at once rather than at the next move.
  if (IsAnyNotified(NTF_RunState, NTF_Breakpoints, NTF_CodePosition, NTF_DataPosition, NTF_Layout,
                    NTF_Comments, 0))
    Map_Rebuild();
}

// The unsigned subtraction covers both bounds: an address below the base wraps to a huge value and
// fails the comparison.
bool in_module(uint32_t address) { return map.size && address - map.base < map.size; }

// One pixel row across the column, when it lies inside it (the window clips to the column).
void row(const RendTarget* t, int32_t y, uint32_t colour) {
  if (y < map.rect.top || y >= map.rect.bottom) return;
  t->ops->fill(t->dc, RendRect{map.rect.left, y, map.rect.right, y + 1}, colour);
}

// The bottom itself is allowed, since it serves as the exclusive end of a band.
int32_t clamp_y(int64_t y) {
  if (y < map.rect.top) return map.rect.top;
  if (y > map.rect.bottom) return map.rect.bottom;
  return (int32_t)y;
}
}  // namespace

void MapInit(void (*repaint)()) {
  std::memset(&map, 0, sizeof map);
  // Stored before the first Map_Rebuild, which already calls it.
  repaint_column = repaint;
  Subscribe(notified, 0);
  Pos_SetRebuildHook(Map_Rebuild);
  Map_Rebuild();
}

void MapDone() {
  // The hook and the subscription go first, so neither can start a rebuild after the sections are
  // freed.
  Pos_SetRebuildHook(nullptr);
  Unsubscribe(notified, 0);
  free_sections();
  repaint_column = nullptr;
}

const MapPanel* Map_State() { return &map; }

// Follows the module that holds the current position. When none is found the panel stays empty,
// but it is still repainted so the old map disappears.
void Map_Rebuild() {
  free_sections();
  const ModuleRecord* m = vt_find_module(Pos_Address(POS_CURRENT));
  if (m && m->end > m->base) {
    map.base = m->base;
    map.size = m->end - m->base;
    if (m->section_count) {
      // The panel draws from its own copy of the section table, and free_sections releases it on
      // the next rebuild.
      map.sections = (SectionEntry*)zone_alloc(m->section_count * sizeof(SectionEntry));
      std::memcpy(map.sections, m->sections, m->section_count * sizeof(SectionEntry));
      map.section_count = m->section_count;
    }
  }
  if (repaint_column) repaint_column();
}

void Map_Layout(int32_t width, int32_t height) {
  map.rect = RendRect{2, MAP_TOP_SPACE + 2, width - 2, height - 2};
  Map_Rebuild();
}

void Map_SetHover(bool hover) {
  map.hover = hover;
  if (repaint_column) repaint_column();
}

int32_t Map_Y(uint32_t address) {
  if (!map.size) return map.rect.top;
  // MulDiv: a 64-bit product divided with rounding to the nearest.
  int64_t height = map.rect.bottom - map.rect.top;
  int64_t offset = (int64_t)(uint32_t)(address - map.base);
  // Adding half the size rounds to the nearest. In a column 200 high, offset 0x800 of size 0x1000
  // gives (409600 + 2048) / 4096 = 100. A negative height, from a window too small for the
  // margins, is handled on its absolute value so rounding stays symmetric.
  int64_t scaled = height >= 0 ? (offset * height + map.size / 2) / map.size
                               : -((offset * -height + map.size / 2) / map.size);
  return (int32_t)(map.rect.top + scaled);
}

uint32_t Map_BandColour(uint32_t characteristics, bool hover) {
  // The code flag is tested first, so a section that is both code and writable is yellow.
  uint32_t colour = (characteristics & 0x20)           ? 0x00FFFF   // code: yellow
                    : !(characteristics & 0x80000000u) ? 0xF0F0F0   // read-only: light grey
                                                       : 0xFFFFFF;  // writable: white
  return hover ? colour : Colour_Blend(245, colour, 0);
}

void Map_Press(int32_t x, int32_t y) {
  (void)x;  // the drag measures sideways from the marker's side, not from the press
  map.press_x = Pos_CurrentView() == POS_CODE ? map.rect.left : map.rect.right;
  map.press_y = y;
  // With no distance from the press point yet, the offset is 0 and the position jumps to the
  // pressed row.
  Map_Drag(map.press_x, y);
}

bool Map_AddressAt(int32_t x, int32_t y, uint32_t* address) {
  double dx = x - map.press_x, dy = y - map.press_y;
  double a = 2 * dx * dx, b = dy * dy;
  // Travel of up to one pixel counts as none, which also avoids 0 / 0 at the press point.
  double offset = b <= 1.0 ? 0.0 : dy * b / (b + a);
  double at = map.press_y + offset;
  // This also rejects every point when the column has no height, so the division below never has a
  // zero divisor.
  if (at < map.rect.top || at >= map.rect.bottom) return false;
  double share = (at - map.rect.top) / (map.rect.bottom - map.rect.top);
  *address = (uint32_t)((double)map.base + (double)map.size * share);
  return true;
}

void Map_Drag(int32_t x, int32_t y) {
  uint32_t address;
  // With no module shown the base is 0: nothing to move to.
  if (map.size && Map_AddressAt(x, y, &address)) Pos_Set(POS_CURRENT, address);
}

// Later rows cover earlier ones: a comment hides a breakpoint on the same pixel row, and both lie
// over the bands and edges.
void Map_Draw(const RendTarget* t) {
  if (!map.size) return;
  for (uint32_t i = 0; i < map.section_count; i++) {
    const SectionEntry& s = map.sections[i];
    int32_t top = Map_Y(s.address), bottom = Map_Y(s.address + s.size);
    RendRect band{map.rect.left, clamp_y(top), map.rect.right, clamp_y(bottom)};
    // A section wholly outside the column clamps to an empty band and is not filled.
    if (band.bottom > band.top)
      t->ops->fill(t->dc, band, Map_BandColour(s.characteristics, map.hover));
    row(t, top, MAP_EDGE_COLOUR);
    row(t, bottom, MAP_EDGE_COLOUR);
  }
  uint32_t address = 0;
  for (const void* b = vt_next_breakpoint(nullptr, &address); b;
       b = vt_next_breakpoint(b, &address))
    if (in_module(address)) row(t, Map_Y(address), MAP_BREAKPOINT_COLOUR);
  for (const CommentRecord* c = NextComment(nullptr); c; c = NextComment(c))
    if (c->address && in_module(c->address)) row(t, Map_Y(c->address), MAP_COMMENT_COLOUR);
}

// Writes one marker for each view whose address lies in the shown module and returns how many; out
// has room for two.
int Map_Markers(MapMarker out[2]) {
  int n = 0;
  for (int view = POS_CODE; view <= POS_DATA; view++) {
    uint32_t address = Pos_Address(view);
    if (!in_module(address)) continue;
    out[n++] = MapMarker{view, view == POS_CODE ? map.rect.left : map.rect.right - MAP_MARKER_W,
                         Map_Y(address) - 6};
  }
  return n;
}

bool Map_SectionHelp(int32_t y, char* out, uint32_t size) {
  if (size) out[0] = 0;
  if (!map.size || size == 0) return false;
  for (uint32_t i = 0; i < map.section_count; i++) {
    const SectionEntry& s = map.sections[i];
    // Uses the same rounded rows as the drawing. The bottom row is excluded, so a shared edge
    // belongs to the section that starts there, and a section squeezed to zero rows is never
    // reported.
    if (Map_Y(s.address) <= y && y < Map_Y(s.address + s.size)) {
      char flags[260];
      SectionFlagsText(s.characteristics, flags, sizeof flags);
      snprintf(out, size, "SECTION '%s' = %s", s.name, flags);
      return true;
    }
  }
  return false;
}
