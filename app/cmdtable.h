// The command table: for every command id (ui/cmdids.h) its handler and when it can run. The
// menu's grey items, the dispatch and its "not available" answer all come from it; the labels
// and help texts stay in the resource script (menu 1340 and the string table, by the same ids),
// so nothing is listed twice. A command the debugger does not carry out yet has no row.
//
// To add a command: its id in ui/cmdids.h, its menu item or key table row and help text in
// res/qk.rc under that id, and one row here with its handler and its need.
#pragma once
#include <cstdint>

// When a command can run, judged against the debugged program's run state.
enum CommandNeed : uint8_t {
  NEED_Nothing,  // always
  NEED_Program,  // a program is loaded (started, running, paused or exited)
  NEED_Paused,   // the program is paused
};

struct CommandEntry {
  int id;
  CommandNeed need;
  void (*run)(int id);
};

// The row of an id, none for a command not carried out yet.
const CommandEntry* FindCommandRow(int id);
const CommandEntry* CommandRowAt(int32_t index);  // none past the end
// Whether the command can run now, for a run state RUN_None .. RUN_Closing.
bool CommandCanRun(int id, int run_state);
// Runs the command when it can; otherwise logs "Command %d is not available now" (or "yet" for
// one without a row) and answers false.
bool RunCommandId(int id);
