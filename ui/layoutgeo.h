// The panel layout engine: holders (whole arrangements of the main window's panel area), their
// sections (one panel each) and the bars between them, built from the layout script.
//
//   Layout_Load        discard, read ".layout", parse (Layout_CreateObject makes the records),
//                      Holder_Resolve every holder
//   Holder_Resolve     bind each section's sides to bars, minimum sizes, chains
//   Holder_Relayout    bar positions from the size rules, section rectangles, panels moved
//   Holder_Pointer*    hit test, cursor shape and the drag formulas of the bars
//   Holder_Activate    the active section and the most-recently-shown holder order, with the
//                      group commands built on it (show, toggle, cycle, swap, focus)
//
// Platform-free: windows are reached through ui/layoutwin.h.
#pragma once
#include <cstdint>

#include "ui/layout.h"
#include "ui/layoutwin.h"

struct Holder;
struct Section;

enum LayoutSide : int { SIDE_Left = 0, SIDE_Top = 1, SIDE_Right = 2, SIDE_Bottom = 3 };
// Panels sit inside their section rectangles by these insets: the gaps are the bars' grips.
constexpr int PANEL_INSET_LEFT = 3, PANEL_INSET_TOP = 6, PANEL_INSET_RIGHT = 3,
              PANEL_INSET_BOTTOM = 2;
// Window positions are kept within this range, whatever the rules compute.
constexpr int LAYOUT_MAX_POS = 1 << 20;

struct Bar {
  Holder* holder;
  int32_t middle;      // attached sections after the bar (their near side); they stand first
  int32_t secnum;      // attached sections
  Section** sections;  // zone block
  int axis;            // 0: vertical line (an x), 1: horizontal line (a y)
  int32_t pos;         // pixels; -1 unplaced
  float sumMin;        // least distance to the holder's far edge; -1 not computed
};

struct Chain {
  int axis;
  float space;   // pixels the relative rules divided in the last pass
  float sumRel;  // their divisor in that pass
  int32_t secnum;
  Section** sections;  // near to far
};

struct SizeRule {
  float rel;  // -1 exactly: a star; otherwise a share of the chain's space
  float min;  // least size in pixels
};

struct Section {
  char* id;  // class name of the panel shown here
  bool framed;
  Holder* holder;
  LayoutNode* node;  // the script element; its side parameters are read by Holder_Resolve
  int32_t rc[4];     // left, top, right, bottom in the holder's client coordinates
  LayoutWindow hPanel;
  Bar* bars[4];            // by side
  Section* neighbours[4];  // by side, while binding: named section, itself (own bar) or null
  SizeRule rule[2];        // by axis
  Chain* chains[2];        // by axis
  float size[2];           // computed size; -1 not yet in this pass
  float extent;            // ordering scratch of the minimum sizes
};

struct HolderDrag {
  int32_t bar[2];     // index in bars of the dragged vertical / horizontal bar, or -1
  int32_t offset[2];  // pointer minus that bar's pos at the press; 0 for a missing bar
};

struct Holder {
  char* id;
  char* group;
  LayoutWindow window;
  int32_t barnum;
  Bar** bars;  // the first four are the edges: left, top, right, bottom
  int32_t secnum;
  Section** sections;  // most recently active first
  uint32_t bgcolor;
  HolderDrag* drag;
};

enum LayoutCursor : int { CURSOR_Arrow, CURSOR_WestEast, CURSOR_NorthSouth, CURSOR_FourWay };

void LayoutInit();
void LayoutDone();

// Reads the script (`path` relative to the current directory, else beside the executable),
// parses and resolves it. True when the parse gave a tree with at least one holder. A syntax
// error is logged with its line and kept for Layout_PendingError; the layout is then the
// built-in one: a holder "Cover" of group "Debug" showing every panel.
bool Layout_Load(const char* path);
// Parses and resolves `text` as Layout_Load does with a file's contents (`name` for the
// messages).
bool Layout_LoadText(const char* text, const char* name);
// The syntax error of the last load, to be shown to the user once; null when there is none
// or it was taken.
const char* Layout_PendingError();
// Destroys every holder and the tree.
void Layout_Discard();
int Layout_CreateObject(LayoutNode* node, const char* class_name, void* user);

void Holder_Resolve(Holder* holder);
void Holder_Relayout(Holder* holder);

// Pointer over the holder, in client coordinates: the cursor shape to show.
int Holder_HitTest(const Holder* holder, int axis, int x, int y);
int Holder_PointerDown(Holder* holder, int x, int y);
int Holder_PointerMove(Holder* holder, int x, int y);
int Holder_PointerUp(Holder* holder, int x, int y);
// Moves bar `index` to `pos` and changes the rules of the sections along it.
void Holder_MoveBar(Holder* holder, int32_t index, float pos);

bool Holder_Activate(Holder* holder, const char* section_id);
bool Holder_ActivateById(const char* holder_id);
bool Holder_ActivateFirst(Holder* holder);
void Holder_ShowGroup(const char* group);
void Holder_ToggleGroup(const char* group1, const char* group2);
void Holder_Cycle();
void Holder_SwapActivePassive();
bool Holder_FocusPanel(LayoutWindow panel);
// Focus to the active section's panel; the holder repaints its frames.
void Holder_FocusActive();
LayoutWindow Holder_Window();
const char* Holder_CurrentGroup();
void Holder_Dump(const Holder* holder);
void Section_Dump(const Section* section);

// The layout state, for the holder window and for tests.
int32_t Layout_HolderCount();
Holder* Layout_HolderAt(int32_t index);  // in display order
int32_t Layout_GroupCount();
Section* Layout_ActiveSection();
Section* Layout_PassiveSection();
