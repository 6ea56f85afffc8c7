// The workspace file: what the user attached to a program (comments, breakpoints, data guards
// and watch expressions), kept as address expressions in a small text file beside it and read
// back when the program is loaded again.
//
// One record per line: a name, a space, fields separated by ", " and ";" with a line feed.
//   comment <expression>, <text>;   break <expression>;
//   guard <expression>, <condition>;  (all four slots, an empty one as "", "")
//   watch <expression>;
// A field of letters, digits and underscores stands bare; any other is quoted, its bytes
// through the character escapes (a backslash as \\, a double quote as \q).
//
// The reader takes whole lines of any length. A line it cannot read is named in the log and
// skipped; the records after it still load, so the next save loses nothing but that line.
//
// The module is platform-free: the four lists come through WorkspaceLists, which the shell binds
// to the comment list, the breakpoints, the guards and the watch list.
#pragma once
#include <cstddef>
#include <cstdint>

#include "core/tab.h"

enum WorkspaceKind : int {
  WS_Comment = 0,  // expression, text
  WS_Break = 1,    // expression
  WS_Guard = 2,    // expression, condition
  WS_Watch = 3,    // expression
  WS_KINDS = 4,
  WS_Bad = -1,  // a line that is no readable record (reported with its reason)
};
constexpr int WS_MAXFIELDS = 2;
constexpr int WS_GUARD_SLOTS = 4;
constexpr size_t WS_GUARD_TEXT = 260;  // the guard texts' buffers, as the guards keep them

// The record names, as written; read without regard to case.
const char* ws_kind_name(int kind);
// How many fields a record of the kind carries.
int ws_field_count(int kind);

// Appends one field in its written form.
void ws_append_field(BUFFER* out, const char* field);
// Appends a whole record line: its name, its fields and ";\n".
void ws_append_record(BUFFER* out, int kind, const char* const* fields);

// One line of the file as read. For a record, `fields` hold its decoded fields (NUL-terminated;
// a field may be longer than any path); for WS_Bad, `reason` says why the line was skipped.
struct WorkspaceLine {
  int kind;
  int32_t number;  // 1-based line number
  const char* fields[WS_MAXFIELDS];
  const char* reason;
};
using WorkspaceLineFn = void (*)(const WorkspaceLine& line, void* context);
// Reads every line of the text: a record or a bad line is handed to `fn`; blank lines are
// passed over. Returns the number of records read.
int32_t ws_parse(const char* text, size_t size, WorkspaceLineFn fn, void* context);

// The lists the file saves and restores. Any entry may be none: that list is then neither
// written nor read (its records are passed over).
struct WorkspaceLists {
  // Comments in slot order: none starts; answers none at the end.
  const void* (*next_comment)(const void* previous, const char** expression, const char** text);
  void (*add_comment)(const char* expression, const char* text);
  const void* (*next_breakpoint)(const void* previous, const char** expression);
  void (*add_breakpoint)(const char* expression);
  // The slot's two texts (WS_GUARD_TEXT bytes each); false outside the slots.
  bool (*get_guard)(int slot, char* expression, char* condition);
  // Into the first empty slot: the slot, or -1 when all are used.
  int (*add_guard)(const char* expression, const char* condition);
  int32_t (*watch_count)();
  const char* (*watch_at)(int32_t index);
  void (*add_watch)(const char* expression);
  // Every comment and watch deleted; ClearBreakpoints (breakpoints, guards, steps).
  void (*clear)();
};
// The lists SaveWorkspace and LoadWorkspace work on; none unbinds them.
void SetWorkspaceLists(const WorkspaceLists* lists);
const WorkspaceLists* WorkspaceListsBound();

// The whole file text for the lists, in the writer's order.
void ws_write(BUFFER* out, const WorkspaceLists* lists);
// Adds every record of the text to the lists; lines that cannot be read are logged with
// `path` and their line number. Returns the number of records read.
int32_t ws_read(const char* text, size_t size, const WorkspaceLists* lists, const char* path);

// The file of a program: the WorkspaceFilename mask relative to the program's folder, every "*"
// its name without extension. False when the path does not fit.
bool WorkspacePath(const char* program_path, char* out, size_t size);
// Clears the lists.
void ClearWorkspace();
// EVN_Load: clears the lists, logs "Loading user info from '%s'" and reads the file. False when
// there is no file to read (the workspace stays empty).
bool LoadWorkspace(const char* program_path);
// EVN_Unload: logs "Saving user info into '%s'", writes the file and clears the lists. False,
// with nothing cleared, when the file cannot be written.
bool SaveWorkspace(const char* program_path);
