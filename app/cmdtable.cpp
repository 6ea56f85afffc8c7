// The command table (see cmdtable.h) and the handlers of the shell's own commands.
#include "app/cmdtable.h"

#include <windows.h>

#include "app/shell.h"
#include "app/wscmds.h"
#include "core/log.h"
#include "engine/breakpoints.h"
#include "engine/program.h"
#include "engine/registers.h"
#include "engine/step.h"
#include "engine/stepbind.h"
#include "ui/balloon_win32.h"
#include "ui/cmdids.h"
#include "ui/layoutgeo.h"
#include "views/code_win32.h"
#include "views/pos.h"
#include "views/source_win32.h"
#include "views/watch_win32.h"

namespace {
constexpr uint32_t kStepWaitMs = 50;  // a step waits this long for its stop, then the tick does

// The focus commands, in id order: code, data, log, CPU, source, watch. Activating the section
// that is already active does nothing, so the focus is given here.
void Focus(int id) {
  // The place in this array is the id's distance from CM_FocusCode, so the six focus ids must stay
  // consecutive and in this order: CM_FocusLog has to be CM_FocusCode + 2 to pick PANEL_Log.
  // Nothing checks the range here; the table leads only those six ids to this handler.
  static const Panel kFocus[] = {PANEL_Code, PANEL_Data,   PANEL_Log,
                                 PANEL_Reg,  PANEL_Source, PANEL_Watch};
  if (Holder_FocusPanel(PanelWindows[kFocus[id - CM_FocusCode]])) Holder_FocusActive();
}
void KeyList(int) {
  // GetFocus answers null when no window of this thread has the focus; the list then goes to the
  // main window.
  HWND focus = GetFocus();
  Balloon_ShowList(focus ? focus : MainWindow);
}
// The code panel's commands from the menu: the panel carries them out as it does its keys'.
void Code(int id) {
  // The command is carried out first and the wait follows, for CM_RunToCursor alone; the other ids
  // of this handler return at once.
  CodePanelCommand(id);
  if (id == CM_RunToCursor) AwaitStop(kStepWaitMs);
}
// A paused program's command that found nothing to do says so.
bool Carried(int id, bool done) {
  // Hands `done` back unchanged, so a handler can log the failure and use the answer as its
  // condition in one expression.
  if (!done) log_printf("Command %d found nothing to do at %X\n", id, Registers.eip);
  return done;
}
// Handlers that serve a single id leave the parameter unnamed, yet must take it: CommandEntry::run
// has one signature for every row.
void Animation(int) { Holder_ToggleGroup("Animation", "Debug"); }
void Layout(int) { Holder_Cycle(); }
void RunStop(int id) {
  // The state is read once, so that all the branches judge the same value. The row needs only
  // NEED_Program, which lets an exited program through; that case is therefore answered here and
  // not by RunCommandId. Running and paused both end in RunPause.
  int state = RunState();
  if (state == RUN_Started)
    RunAtFirstStop();
  else if (state == RUN_Exited)
    log_printf("Command %d is not available now: the program has exited\n", id);
  else
    RunPause();
}
void Return(int id) {
  // Waits only when RunToReturn did something; after a refusal there is no stop to wait for.
  if (Carried(id, RunToReturn())) AwaitStop(kStepWaitMs);
}
void Back(int id) {
  // Registers.eip is read after StepBack has run, so the code panel moves to the address stepped
  // back to. There is no wait here, unlike in the forward steps.
  if (Carried(id, StepBack())) Pos_Set(POS_CODE, Registers.eip);
}
void Step(int id) {
  // One handler serves both step ids: the argument is true for CM_StepOver and false for
  // CM_StepInto, so a third id sent here would act as a step into.
  StepCommand(id == CM_StepOver);
  AwaitStop(kStepWaitMs);  // a step's stop shows now, not at the next tick
}
void Swap(int) { Holder_SwapActivePassive(); }
void ZoomPanel(int) { Holder_ToggleGroup("Maximize", "Debug"); }
// Destroys the window directly, so no WM_CLOSE is sent; whatever must happen on every exit belongs
// to WM_DESTROY or later.
void Quit(int) { DestroyWindow(MainWindow); }
void Restart(int) { RestartProgram(); }
void Close(int) { CloseProgram(); }
void Console(int) {
  // Toggles by what is on the screen now, not by a remembered flag. SW_SHOWNOACTIVATE shows the
  // console without taking the activation from the window the user works in.
  HWND console = PanelWindows[PANEL_Console];
  ShowWindow(console, IsWindowVisible(console) ? SW_HIDE : SW_SHOWNOACTIVATE);
}
// The watch and source panels carry out their own ids (the Variables menu, ALT+F6).
void Watch(int id) { WatchPanelCommand(id == CM_AddWatch ? CM_WatchAdd : id); }
void Source(int id) { SourcePanelCommand(id); }
// The log panel's and the cover page's commands are carried out by their windows; from
// elsewhere (the main window's dispatch) they are passed on to them.
void ToLog(int id) { SendMessageA(PanelWindows[PANEL_Log], WM_COMMAND, WPARAM(id), 0); }
// SendMessage returns only when the window has handled the command, so the work is done by the
// time RunCommandId answers true. The window must carry out the id itself: handing it back to
// RunCommandId would lead here again without end.
void ToCover(int id) { SendMessageA(PanelWindows[PANEL_Cover], WM_COMMAND, WPARAM(id), 0); }
// A minimized window does not count as zoomed, so this command maximizes it; only a maximized one
// goes back to its normal size.
void ZoomWindow(int) { ShowWindow(MainWindow, IsZoomed(MainWindow) ? SW_SHOWNORMAL : SW_MAXIMIZE); }

// The panels' own commands, from the menu: the panel's window carries them out, as it does
// those of its key table.
void ToData(int id) { SendMessageA(PanelWindows[PANEL_Data], WM_COMMAND, (WPARAM)id, 0); }
// The id goes in wParam with notification code 0 and a null lParam, the form a menu choice has, so
// the panel needs no second path for commands from the main window.
void ToCpu(int id) { SendMessageA(PanelWindows[PANEL_Reg], WM_COMMAND, (WPARAM)id, 0); }

// clang-format off
constexpr CommandEntry kRows[] = {
    {CM_Assemble,      NEED_Program, Code},
    {CM_SetBreakpoint, NEED_Program, Code},
    {CM_CommentLine,   NEED_Program, Code},
    {CM_CopyCode,      NEED_Nothing, Code},
    {CM_Erase,         NEED_Program, Code},
    {CM_Follow,        NEED_Nothing, Code},
    {CM_GotoAddress,   NEED_Nothing, Code},
    {CM_GotoEip,       NEED_Paused,  Code},
    {CM_LineDown,      NEED_Nothing, Code},
    {CM_LineUp,        NEED_Nothing, Code},
    {CM_NewOrigin,     NEED_Paused,  Code},
    {CM_PageDown,      NEED_Nothing, Code},
    {CM_PageEnd,       NEED_Nothing, Code},
    {CM_PageHome,      NEED_Nothing, Code},
    {CM_PageLeft,      NEED_Nothing, Code},
    {CM_PageRight,     NEED_Nothing, Code},
    {CM_PageUp,        NEED_Nothing, Code},
    {CM_GotoPrevious,  NEED_Nothing, Code},
    {CM_RunToCursor,   NEED_Paused,  Code},
    {CM_ScrollDown,    NEED_Nothing, Code},
    {CM_ScrollUp,      NEED_Nothing, Code},
    {CM_SearchCode,    NEED_Nothing, Code},
    {CM_SearchDown,    NEED_Nothing, Code},
    {CM_SearchUp,      NEED_Nothing, Code},
    {CM_SectionDown,   NEED_Nothing, Code},
    {CM_SectionUp,     NEED_Nothing, Code},
    {CM_ViewCodes,     NEED_Nothing, Code},
    {CM_DataAlign,       NEED_Nothing, ToData},
    {CM_DataByteDown,    NEED_Nothing, ToData},
    {CM_DataByteUp,      NEED_Nothing, ToData},
    {CM_DataComment,     NEED_Nothing, ToData},
    {CM_DataCopy,        NEED_Nothing, ToData},
    {CM_DataFill,        NEED_Program, ToData},
    {CM_DataFollow,      NEED_Nothing, ToData},
    {CM_DataGoto,        NEED_Nothing, ToData},
    {CM_DataStack,       NEED_Program, ToData},
    {CM_DataGuard,       NEED_Program, ToData},
    {CM_DataInsert,      NEED_Program, ToData},
    {CM_DataOrigin,      NEED_Program, ToData},
    {CM_DataPageDown,    NEED_Nothing, ToData},
    {CM_DataPageLeft,    NEED_Nothing, ToData},
    {CM_DataPageRight,   NEED_Nothing, ToData},
    {CM_DataPageUp,      NEED_Nothing, ToData},
    {CM_DataScrollDown,  NEED_Nothing, ToData},
    {CM_DataScrollUp,    NEED_Nothing, ToData},
    {CM_DataSearch,      NEED_Program, ToData},
    {CM_DataSearchDown,  NEED_Program, ToData},
    {CM_DataSearchUp,    NEED_Program, ToData},
    {CM_DataSectionDown, NEED_Nothing, ToData},
    {CM_DataSectionUp,   NEED_Nothing, ToData},
    {CM_CpuHome,         NEED_Nothing, ToCpu},
    {CM_CpuLineDown,     NEED_Nothing, ToCpu},
    {CM_CpuLineUp,       NEED_Nothing, ToCpu},
    {CM_CpuPageDown,     NEED_Nothing, ToCpu},
    {CM_CpuPageLeft,     NEED_Nothing, ToCpu},
    {CM_CpuPageRight,    NEED_Nothing, ToCpu},
    {CM_CpuPageUp,       NEED_Nothing, ToCpu},
    {CM_CpuZoom,         NEED_Nothing, ToCpu},
    {CM_CpuMmx,          NEED_Nothing, ToCpu},
    {CM_CoverDelete,   NEED_Nothing, ToCover},
    {CM_CoverReopen,   NEED_Nothing, ToCover},
    {CM_CoverSwitch,   NEED_Nothing, ToCover},
    {CM_Animation,     NEED_Nothing, Animation},
    {CM_FocusCode,     NEED_Nothing, Focus},
    {CM_FocusData,     NEED_Nothing, Focus},
    {CM_FocusLog,      NEED_Nothing, Focus},
    {CM_FocusCpu,      NEED_Nothing, Focus},
    {CM_FocusSource,   NEED_Nothing, Focus},
    {CM_FocusWatch,    NEED_Nothing, Focus},
    {CM_KeyList,       NEED_Nothing, KeyList},
    {CM_Layout,        NEED_Nothing, Layout},
    {CM_RunStop,       NEED_Program, RunStop},
    {CM_Quit,          NEED_Nothing, Quit},
    {CM_Restart,       NEED_Program, Restart},
    {CM_Return,        NEED_Paused,  Return},
    {CM_StepBack,      NEED_Paused,  Back},
    {CM_StepInto,      NEED_Paused,  Step},
    {CM_StepOver,      NEED_Paused,  Step},
    {CM_SwapPanels,    NEED_Nothing, Swap},
    {CM_Console,       NEED_Nothing, Console},
    {CM_Close,         NEED_Program, Close},
    {CM_ZoomPanel,     NEED_Nothing, ZoomPanel},
    {CM_ZoomWindow,    NEED_Nothing, ZoomWindow},
    {CM_AddWatch,      NEED_Nothing, Watch},
    {CM_WatchAdd,      NEED_Nothing, Watch},
    {CM_WatchChangeValue, NEED_Nothing, Watch},
    {CM_WatchDelete,   NEED_Nothing, Watch},
    {CM_WatchEdit,     NEED_Nothing, Watch},
    {CM_WatchWider,    NEED_Nothing, Watch},
    {CM_WatchNarrower, NEED_Nothing, Watch},
    {CM_WatchInspect,  NEED_Nothing, Watch},
    {CM_WatchMoveDown, NEED_Nothing, Watch},
    {CM_WatchMoveUp,   NEED_Nothing, Watch},
    {CM_SourceBreakpoint, NEED_Program, Source},
    {CM_SourceCopy,    NEED_Nothing, Source},
    {CM_SourceEnd,     NEED_Nothing, Source},
    {CM_SourceGoto,    NEED_Nothing, Source},
    {CM_SourceGotoOrigin, NEED_Paused,  Source},
    {CM_SourceGotoLine, NEED_Nothing, Source},
    {CM_SourceHome,    NEED_Nothing, Source},
    {CM_SourceLineDown, NEED_Nothing, Source},
    {CM_SourceLineUp,  NEED_Nothing, Source},
    {CM_SourceNewOrigin, NEED_Paused,  Source},
    {CM_SourcePageDown, NEED_Nothing, Source},
    {CM_SourcePageEnd, NEED_Nothing, Source},
    {CM_SourcePageHome, NEED_Nothing, Source},
    {CM_SourcePageLeft, NEED_Nothing, Source},
    {CM_SourcePageRight, NEED_Nothing, Source},
    {CM_SourcePageUp,  NEED_Nothing, Source},
    {CM_SourceRunUntil, NEED_Paused,  Source},
    {CM_SourceScrollDown, NEED_Nothing, Source},
    {CM_SourceScrollUp, NEED_Nothing, Source},
    {CM_SourceSearch,  NEED_Nothing, Source},
    {CM_SourceSearchDown, NEED_Nothing, Source},
    {CM_SourceSearchUp, NEED_Nothing, Source},
    // The dialogs and the navigators (app/wscmds).
    {CM_Guards,          NEED_Nothing, RunWorkspaceCommand},
    {CM_PluginInterface, NEED_Nothing, RunWorkspaceCommand},
    {CM_Options,         NEED_Nothing, RunWorkspaceCommand},
    {CM_JustInTime,      NEED_Nothing, RunWorkspaceCommand},
    {CM_Breakpoints,     NEED_Nothing, RunWorkspaceCommand},
    {CM_Comments,        NEED_Nothing, RunWorkspaceCommand},
    {CM_Modules,         NEED_Nothing, RunWorkspaceCommand},
    {CM_PluginCommands,  NEED_Nothing, RunWorkspaceCommand},
    {CM_Processes,       NEED_Nothing, RunWorkspaceCommand},
    {CM_Symbols,         NEED_Nothing, RunWorkspaceCommand},
    {CM_Threads,         NEED_Nothing, RunWorkspaceCommand},
    {CM_Windows,         NEED_Nothing, RunWorkspaceCommand},
    {CM_LogCopy,       NEED_Nothing, ToLog},
    {CM_LogEnd,        NEED_Nothing, ToLog},
    {CM_LogGotoLine,   NEED_Nothing, ToLog},
    {CM_LogHome,       NEED_Nothing, ToLog},
    {CM_LogLineDown,   NEED_Nothing, ToLog},
    {CM_LogLineEnd,    NEED_Nothing, ToLog},
    {CM_LogLineHome,   NEED_Nothing, ToLog},
    {CM_LogLineUp,     NEED_Nothing, ToLog},
    {CM_LogPageDown,   NEED_Nothing, ToLog},
    {CM_LogPageLeft,   NEED_Nothing, ToLog},
    {CM_LogPageRight,  NEED_Nothing, ToLog},
    {CM_LogPageUp,     NEED_Nothing, ToLog},
    {CM_LogSearch,     NEED_Nothing, ToLog},
    {CM_LogSearchDown, NEED_Nothing, ToLog},
    {CM_LogSearchUp,   NEED_Nothing, ToLog},
};
// clang-format on
}  // namespace

// Searches from the top, so the rows need no sorting, but an id listed twice would always get its
// first row. The pointer leads into the constant table: it stays valid for the whole run and is
// not to be freed.
const CommandEntry* FindCommandRow(int id) {
  for (const CommandEntry& row : kRows)
    if (row.id == id) return &row;
  // Null is what lets RunCommandId tell "not available yet" from "not available now".
  return nullptr;
}

// Lets a caller walk the table without knowing its length: count up from 0 until the answer is
// null.
const CommandEntry* CommandRowAt(int32_t index) {
  // The length comes from the array itself, so a new row is covered without a change here. It is
  // cast to a signed type to be compared with the signed index; an index equal to the row count is
  // already past the end.
  return index >= 0 && index < (int32_t)(sizeof kRows / sizeof kRows[0]) ? &kRows[index] : nullptr;
}

// Judges the state it is given and reads none itself, so a caller can ask about many ids against
// one state. An id without a row cannot run in any state.
bool CommandCanRun(int id, int state) {
  const CommandEntry* row = FindCommandRow(id);
  if (!row) return false;
  switch (row->need) {
    case NEED_Program:  // an exited program is still loaded: it can be closed or restarted
      // Left out are RUN_None and RUN_Closing: while a program is being closed, a second CM_Close
      // or CM_Restart is refused.
      return state == RUN_Started || state == RUN_Running || state == RUN_Paused ||
             state == RUN_Exited;
    // Only a program standing still will do: CM_StepInto is refused while it runs, before its
    // first stop and after its exit.
    case NEED_Paused:
      return state == RUN_Paused;
    // NEED_Nothing lands here, and so would a new CommandNeed value until it gets a case of its
    // own above.
    default:
      return true;
  }
}

// True means that the handler was called, not that it achieved anything: a CM_StepBack that finds
// nothing to undo logs so and still gives true.
bool RunCommandId(int id) {
  // The row is looked up before the state is judged, because CommandCanRun answers false both for
  // a missing row and for a wrong state, and the two get different messages.
  const CommandEntry* row = FindCommandRow(id);
  if (!row) {
    log_printf("Command %d is not available yet\n", id);
    return false;
  }
  if (!CommandCanRun(id, RunState())) {
    // Said with the reason, so a command is never refused without a word a user can act on.
    static const char* const kWhy[] = {"no program is loaded",
                                       "the program has not reached its first stop yet",
                                       "the program is running; pause it first",
                                       "it needs a paused program",
                                       "the program has exited",
                                       "the program is being closed"};
    // The state is the index into kWhy, so the texts must keep the order of the states from
    // RUN_None to RUN_Closing. A step asked for while the program runs logs "the program is
    // running; pause it first".
    int state = RunState();
    // The range is tested before the array is read; a state outside it prints "?" as the reason.
    log_printf("Command %d is not available now: %s\n", id,
               state >= RUN_None && state <= RUN_Closing ? kWhy[state] : "?");
    return false;
  }
  // The handler gets the id because many rows share one, and it tells them apart by it.
  row->run(id);
  return true;
}
