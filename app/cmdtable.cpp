// The command table (see cmdtable.h) and the handlers of the shell's own commands.
#include "app/cmdtable.h"

#include <windows.h>

#include "app/shell.h"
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

namespace {
constexpr uint32_t kStepWaitMs = 50;  // a step waits this long for its stop, then the tick does

// The focus commands, in id order: code, data, log, CPU, source, watch. Activating the section
// that is already active does nothing, so the focus is given here.
void Focus(int id) {
  static const Panel kFocus[] = {PANEL_Code, PANEL_Data,   PANEL_Log,
                                 PANEL_Reg,  PANEL_Source, PANEL_Watch};
  if (Holder_FocusPanel(PanelWindows[kFocus[id - CM_FocusCode]])) Holder_FocusActive();
}
void KeyList(int) {
  HWND focus = GetFocus();
  Balloon_ShowList(focus ? focus : MainWindow);
}
// The code panel's commands from the menu: the panel carries them out as it does its keys'.
void Code(int id) {
  CodePanelCommand(id);
  if (id == CM_RunToCursor) AwaitStop(kStepWaitMs);
}
// A paused program's command that found nothing to do says so.
bool Carried(int id, bool done) {
  if (!done) log_printf("Command %d found nothing to do at %X\n", id, Registers.eip);
  return done;
}
void Animation(int) { Holder_ToggleGroup("Animation", "Debug"); }
void Layout(int) { Holder_Cycle(); }
void RunStop(int id) {
  int state = RunState();
  if (state == RUN_Started)
    RunAtFirstStop();
  else if (state == RUN_Exited)
    log_printf("Command %d is not available now: the program has exited\n", id);
  else
    RunPause();
}
void Return(int id) {
  if (Carried(id, RunToReturn())) AwaitStop(kStepWaitMs);
}
void Back(int id) {
  if (Carried(id, StepBack())) Pos_Set(POS_CODE, Registers.eip);
}
void Step(int id) {
  StepCommand(id == CM_StepOver);
  AwaitStop(kStepWaitMs);  // a step's stop shows now, not at the next tick
}
void Swap(int) { Holder_SwapActivePassive(); }
void ZoomPanel(int) { Holder_ToggleGroup("Maximize", "Debug"); }
void Quit(int) { DestroyWindow(MainWindow); }
void Restart(int) { RestartProgram(); }
void Close(int) { CloseProgram(); }
void Console(int) {
  HWND console = PanelWindows[PANEL_Console];
  ShowWindow(console, IsWindowVisible(console) ? SW_HIDE : SW_SHOWNOACTIVATE);
}
// The log panel's and the cover page's commands are carried out by their windows; from
// elsewhere (the main window's dispatch) they are passed on to them.
void ToLog(int id) { SendMessageA(PanelWindows[PANEL_Log], WM_COMMAND, WPARAM(id), 0); }
void ToCover(int id) { SendMessageA(PanelWindows[PANEL_Cover], WM_COMMAND, WPARAM(id), 0); }
void ZoomWindow(int) { ShowWindow(MainWindow, IsZoomed(MainWindow) ? SW_SHOWNORMAL : SW_MAXIMIZE); }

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

const CommandEntry* FindCommandRow(int id) {
  for (const CommandEntry& row : kRows)
    if (row.id == id) return &row;
  return nullptr;
}

const CommandEntry* CommandRowAt(int32_t index) {
  return index >= 0 && index < (int32_t)(sizeof kRows / sizeof kRows[0]) ? &kRows[index] : nullptr;
}

bool CommandCanRun(int id, int state) {
  const CommandEntry* row = FindCommandRow(id);
  if (!row) return false;
  switch (row->need) {
    case NEED_Program:  // an exited program is still loaded: it can be closed or restarted
      return state == RUN_Started || state == RUN_Running || state == RUN_Paused ||
             state == RUN_Exited;
    case NEED_Paused:
      return state == RUN_Paused;
    default:
      return true;
  }
}

bool RunCommandId(int id) {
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
    int state = RunState();
    log_printf("Command %d is not available now: %s\n", id,
               state >= RUN_None && state <= RUN_Closing ? kWhy[state] : "?");
    return false;
  }
  row->run(id);
  return true;
}
