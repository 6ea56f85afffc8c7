// Inspector windows' model: a tree over the debugged program's data addressed by a path of
// names separated by "\": the root holds the watch expressions ("@WATCH"), the call stack
// ("@STACK") and the source files; below them stack frames with their locals, struct members,
// array elements, the elements a pointer points to and the symbols of a source file.
//
// Each inspector keeps its path and resolves it again at every notification, so its lines
// always show the memory and registers as they are now. The window file
// (views/inspect_win32) draws the items and turns messages into these calls.
//
// Names in a path are escaped: a name may hold "\" (a source path, a character constant '\n' in
// a watch) or be ".." (a watch typed so), and every name must have one path. "%" is written
// "%25", "\" "%5C", and a name that is exactly ".." is written "%2E%2E".
#pragma once
#include <cstdint>

#include "expr/type.h"
#include "ui/cmdids.h"

struct CallFrameList;

enum InsKind : int32_t {
  IK_FAILED = 0,   // an expression that failed: its value text is the error
  IK_ROOT = 1,     // "@WATCH", "@STACK", the source files
  IK_STACK = 2,    // one item per stack frame
  IK_FRAME = 3,    // the frame's locals, or 64 dwords
  IK_STRUCT = 4,   // its members
  IK_ARRAY = 5,    // its elements
  IK_POINTER = 6,  // 256 elements at the pointer value
  IK_WATCH = 7,    // one item per watch expression
  IK_SOURCE = 8,   // the symbols defined with the source
  IK_VALUE = 9,    // base types, enums, functions: no children, the value can be changed
};

constexpr int32_t INS_NAME_MAX = 260;    // a name as shown (zone copies are cut to this)
constexpr int32_t INS_PATH_MAX = 4096;   // a path text
constexpr int32_t INS_VALUE_SIZE = 260;  // value texts are formatted into this many bytes
constexpr int32_t INS_POINTER_ITEMS = 256;
constexpr int32_t INS_FRAME_DWORDS = 64;
constexpr int INS_VALUE_TITLE = TITLE_ChangeValue;

struct InsItem {
  int32_t kind;
  char* name;   // zone copy
  char* value;  // zone copy
  uint32_t address;
  uint32_t size;
  HTYPE type;
};

struct InsLevel {
  int32_t kind;
  uint32_t address;
  uint32_t size;
  HTYPE type;
  int32_t top;  // the list's top index when the level was left
  char* child;  // the name of the child opened from it (zone copy), none
};

struct Inspector {
  InsItem* items;  // the children of the shown level (zone block)
  int32_t item_count, item_capacity;
  InsLevel* levels;  // levels[0] is the root (zone block)
  int32_t level_count, level_capacity;
  int32_t resolved;  // levels resolved since the last notification
  int32_t current;   // the path's last level; -1 before the first path
  int32_t shown;     // the level whose children are listed (current, or where resolving stopped)
  int32_t selected;  // the list's selection, -1 none
  int32_t top;       // the list's top index
};

// What an inspector reads beyond the expression language and the symbol database.
struct InspectHost {
  const CallFrameList* (*frames)();  // the debugged thread's call frames (CallFrames)
  bool (*ask_text)(int title_id, char* value, char* history);
};
void ins_set_host(const InspectHost* host);  // copied; none: no frames, no dialog

Inspector* ins_create();
void ins_destroy(Inspector* ins);
// Opens a path: a leading "\" starts at the root, else the names go below the current level;
// ".." goes up one; a trailing "\" lists the children of the last name. True.
bool ins_open_path(Inspector* ins, const char* path);
// The notification: every level resolved again from the root, the items listed again.
void ins_refresh(Inspector* ins);
// Opens the item at the index (ENTER, a double click): kind 9 changes its value, kind 0 does
// nothing, others go down into it (".." up).
void ins_open_item(Inspector* ins, int32_t index);
// Asks for a new value of the item and writes it; false when it has none to write or the
// assignment failed (silently, as the inspector does).
bool ins_change_value(Inspector* ins, int32_t index);
// The window title: "\" and each level's name followed by "\", up to the shown level.
void ins_title(const Inspector* ins, char* out, int32_t size);
// The status bar parts of an item: "%X", "%i" and the type's text.
void ins_status(const Inspector* ins, int32_t index, char* address, char* size, char* type,
                int32_t type_size);
// The name of the shown level ("\" at the root), for the window's header.
const char* ins_level_name(const Inspector* ins);

void ins_escape_name(const char* name, char* out, int32_t size);
// Reads one escaped name of at most `length` characters; the text written to `out`.
void ins_unescape_name(const char* name, int32_t length, char* out, int32_t size);
