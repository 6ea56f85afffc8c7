// The map panel's model: the module that holds the current view's address drawn as a column of
// section bands with breakpoint and comment lines and a marker per view; a press or drag in the
// column moves the current view through the module, slowed down by the pointer's sideways
// distance from the marker's side; the help text of the section under a point.
//
// The model keeps the module's shown extent and a copy of its section entries, rebuilt whenever
// the view positions change (it hangs its rebuild on them) and on the notifications it follows.
// It draws through the renderer's target (ui/rendev.h), so the native tests record the bands and
// lines; the window (views/map_win32) adds the face colour, the edge, the markers' pictures and
// the up-down control.
#pragma once
#include <cstdint>

#include "ui/rendev.h"

struct SectionEntry;

constexpr int32_t MAP_CONTROL_HEIGHT = 70;  // the up-down control across the top
constexpr int32_t MAP_TOP_SPACE = 80;       // the column starts this far down, then 2 inside
constexpr int32_t MAP_MARKER_W = 19, MAP_MARKER_H = 13;
constexpr uint32_t MAP_BREAKPOINT_COLOUR = 0x0000FF;  // 0x00BBGGRR
constexpr uint32_t MAP_COMMENT_COLOUR = 0x009B00;
constexpr uint32_t MAP_EDGE_COLOUR = 0x000000;

struct MapPanel {
  bool hover;                // the pointer is over the column, or the window holds the capture
  RendRect rect;             // the column, in client coordinates
  uint32_t base, size;       // the shown module; size 0: none is shown
  uint32_t section_count;    // entries in `sections`
  SectionEntry* sections;    // the module's sections, copied (owned)
  int32_t press_x, press_y;  // where the last press was, x moved to the view's side
};

// A marker to draw: the view (0 code, 1 data) and its picture's top-left corner.
struct MapMarker {
  int view;
  int32_t x, y;
};

// Start: subscribes to the notifications and hangs the rebuild on the view positions; the
// repaint is the window's (invalidate the column; none in the tests).
void MapInit(void (*repaint)());
void MapDone();
const MapPanel* Map_State();

// Finds the module of the current view's address again and copies its sections.
void Map_Rebuild();
// The client area's new size: places the column and rebuilds.
void Map_Layout(int32_t width, int32_t height);
void Map_SetHover(bool hover);

// The column's y of an address inside the shown module (rounded to the nearest pixel).
int32_t Map_Y(uint32_t address);
// A section's band colour by its characteristics: code yellow, read-only light grey, writable
// white; a little darker while the pointer is away.
uint32_t Map_BandColour(uint32_t characteristics, bool hover);

// A press at (x, y): remembers it with x on the current view's side of the column, and maps it.
void Map_Press(int32_t x, int32_t y);
// A drag or the release at (x, y), mapped against the press: the view moves without a history
// entry; a point above or below the column changes nothing.
void Map_Drag(int32_t x, int32_t y);
// The address that a pointer at (x, y) maps to against the press; false when it maps outside the
// column.
bool Map_AddressAt(int32_t x, int32_t y, uint32_t* address);

// The bands with their edges, then the breakpoint lines, then the comment lines, inside the
// column (nothing when no module is shown).
void Map_Draw(const RendTarget* target);
// The markers of the views whose address lies in the shown module, code first; their count.
int Map_Markers(MapMarker out[2]);

// The help text of the first section whose band holds the height y: "SECTION '<name>' = " and
// its characteristics' text; false (and out empty) between bands or with no module.
bool Map_SectionHelp(int32_t y, char* out, uint32_t size);
