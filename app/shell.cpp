// The application shell.
//
//   RunDebugger            module start-up in order, main window, start-up requests,
//     -> MessageLoop       until WM_QUIT
//     -> shutdown          modules in reverse order, settings last
//   MainWindowProc         WM_CREATE builds the panels and starts the 20 ms timer;
//                          WM_TIMER runs the tick: hover tracking, debug events, notifications
//   DispatchCommand        through the command table (app/cmdtable)
//   PostStateEvent         the debug engine's state events
#include "app/shell.h"

#include <cstdio>
#include <cstring>

#include "app/cmdline.h"
#include "app/cmdtable.h"
#include "app/dlgmisc.h"
#include "app/enginehost.h"
#include "app/modules.h"
#include "app/navigator.h"
#include "app/progcheck.h"
#include "app/viewhost.h"
#include "app/visor.h"
#include "app/workspace.h"
#include "app/wsbind.h"
#include "core/fatal.h"
#include "core/log.h"
#include "core/notify.h"
#include "engine/breakpoints.h"
#include "engine/engine.h"
#include "engine/guard.h"
#include "engine/memory.h"
#include "engine/program.h"
#include "engine/pump.h"
#include "engine/regions.h"
#include "engine/registers.h"
#include "engine/step.h"
#include "engine/stepbind.h"
#include "engine/tio.h"
#include "expr/exprtarget.h"
#include "expr/exprval.h"
#include "expr/sym.h"
#include "expr/type.h"
#include "image/debuginfo.h"
#include "image/modules.h"
#include "plugins/commands.h"
#include "plugins/plugin.h"
#include "settings/settings.h"
#include "ui/balloon_win32.h"
#include "ui/cmdids.h"
#include "ui/glob.h"
#include "ui/keyb_win32.h"
#include "ui/layoutgeo.h"
#include "views/cmdline_win32.h"
#include "views/code_win32.h"
#include "views/comments.h"
#include "views/cpuwin.h"
#include "views/datawin.h"
#include "views/inspect_win32.h"
#include "views/map_win32.h"
#include "views/panels_win32.h"
#include "views/pos.h"
#include "views/source_win32.h"
#include "views/watch_win32.h"
#include "x86/asmencode.h"
#include "x86/disasm.h"

HWND MainWindow;
HWND PanelWindows[PANEL_COUNT];
char HomeDirectory[260];

namespace {
constexpr UINT_PTR kTickTimer = 1;
constexpr UINT kTickMs = 20;
constexpr int kHotKeyId = 1;
constexpr int kMenuHeight = 18;
constexpr int kStatusHeight = 19;
// Posted to the main window once it shows, when the layout script had a syntax error.
constexpr UINT UM_LAYOUTERROR = WM_APP + 1;
// Posted at EVN_Initiate when no module brought debug information: the notice is shown from the
// message loop, not from inside the debug event that found it.
constexpr UINT UM_NODEBUGINFO = WM_APP + 2;
int exit_code;  // the process's exit code: 1 when the main window could not be made

}  // namespace
LRESULT CALLBACK BlankPanelProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp);
namespace {

// The panel table, in creation order: the window class (also the section name the layout
// script uses), its style, its window procedure and its key table (registered for the window,
// none for a panel without keys). A panel that lands puts its procedure and keys in its row;
// the window subscribes to the notifications it follows itself (docs/panels.md).
struct PanelClass {
  const char* name;
  DWORD style;
  WNDPROC proc;
  const KeyEntry* keys;
};
const PanelClass kPanels[PANEL_COUNT] = {
    // The cover, animation and log panels, like the code panel, register their keys while they
    // have the focus.
    {"cover", WS_POPUP | WS_CLIPCHILDREN, CoverWindowProc, nullptr},
    {"balloon", WS_POPUP | WS_BORDER, BalloonWindowProc, nullptr},
    {"console", WS_OVERLAPPEDWINDOW, ConsoleWindowProc, nullptr},
    {"menu", WS_CHILD, MenuBarWindowProc, nullptr},
    {"status", WS_CHILD, StatusWindowProc, nullptr},
    {"animator", WS_POPUP | WS_BORDER, AnimatorWindowProc, nullptr},
    {"cmdline", WS_POPUP, CmdlineWindowProc, nullptr},  // registers its keys while focused
    // The data and CPU panels register their key tables while they hold the focus.
    {"reg", WS_POPUP, CpuWindowProc, nullptr},
    {"map", WS_POPUP | WS_CLIPCHILDREN, MapWindowProc, nullptr},
    {"log", WS_POPUP, LogWindowProc, nullptr},
    {"source", WS_POPUP, SourceWindowProc, nullptr},
    // The code panel registers its keys while it has the focus, so they act only there.
    {"code", WS_POPUP, CodeWindowProc, nullptr},
    {"data", WS_POPUP, DataWindowProc, nullptr},
    {"watch", WS_POPUP | WS_CLIPCHILDREN, WatchWindowProc, nullptr},
};
// Destruction order; the console goes with its owner.
constexpr Panel kDestroyOrder[] = {
    PANEL_Watch, PANEL_Map,    PANEL_Reg,     PANEL_Code,     PANEL_Source,  PANEL_Data, PANEL_Log,
    PANEL_Menu,  PANEL_Status, PANEL_Cmdline, PANEL_Animator, PANEL_Balloon, PANEL_Cover};

bool run_at_first_stop = false;      // a Run arrived before the program's first stop
bool options_read_at_start = false;  // the options file was read before the program started
// The data view went to the program image's data start: at the load, or once the module list
// knows the image (the first update after the load), whichever comes first.
bool data_view_placed = false;

void PlaceDataView() {
  if (data_view_placed || !ImageDataStart()) return;
  Pos_Set(POS_DATA, ImageDataStart());
  data_view_placed = true;
}

}  // namespace

// Until the panels arrive each is a blank window in the face colour.
void PaintFaceColour(HWND hwnd) {
  PAINTSTRUCT ps;
  HDC dc = BeginPaint(hwnd, &ps);
  HBRUSH brush = CreateSolidBrush(FaceColor);
  FillRect(dc, &ps.rcPaint, brush);
  DeleteObject(brush);
  EndPaint(hwnd, &ps);
}

LRESULT CALLBACK BlankPanelProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  if (msg == WM_PAINT) {
    PaintFaceColour(hwnd);
    return 0;
  }
  return DefWindowProcA(hwnd, msg, wp, lp);
}

void RegisterShellHotKey() {
  if (!Keyb_HotKey(MainWindow, HotKey, kHotKeyId))
    log_warning("Cannot register the hot key '%s'", HotKey);
}

namespace {
// A stop, an exit or an unload brings the debugger back: restored when the hot key had put it
// aside, so the next hot key sees it in front and runs the program again.
void BringToFront() {
  if (!MainWindow) return;
  if (IsIconic(MainWindow)) ShowWindow(MainWindow, SW_RESTORE);
  SetForegroundWindow(MainWindow);
}

// The debug privilege of the debugger's own process.
bool SwitchDebugPrivilege(bool on) {
  HANDLE token;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_ADJUST_PRIVILEGES, &token)) return false;
  TOKEN_PRIVILEGES tp;
  tp.PrivilegeCount = 1;
  bool ok = LookupPrivilegeValueA(nullptr, "SeDebugPrivilege", &tp.Privileges[0].Luid);
  if (ok) {
    tp.Privileges[0].Attributes = on ? SE_PRIVILEGE_ENABLED : 0;
    SetLastError(0);
    AdjustTokenPrivileges(token, FALSE, &tp, sizeof tp, nullptr, nullptr);
    ok = GetLastError() == 0;
  }
  CloseHandle(token);
  if (ok) RaiseNotification(NTF_Privileges);
  return ok;
}

void SettingsWatcher(uint32_t) {
  if (!IsNotified(NTF_Settings)) return;
  if (SettingChanged(HotKey)) {
    UnregisterHotKey(MainWindow, kHotKeyId);
    RegisterShellHotKey();
  }
  if (SettingChanged(&MasterMode)) SwitchDebugPrivilege(MasterMode != 0);
  BalloonDelay = ContextHelpDelay;
  // The source file search runs again only when one of its two settings changed.
  sym_search_settings(SearchSourceInSubfolders != 0, SourceSearchPaths);
}

// Greys the items of the commands that cannot run now, as the command table says: those not
// carried out yet and those the program's state does not allow. Done again whenever a menu
// opens.
void GreyUnavailableCommands(HMENU menu) {
  for (int i = 0, n = GetMenuItemCount(menu); i < n; i++) {
    if (HMENU sub = GetSubMenu(menu, i)) {
      GreyUnavailableCommands(sub);
      continue;
    }
    UINT id = GetMenuItemID(menu, i);
    if (id == 0) continue;  // a separator
    bool available = CommandCanRun((int)id, RunState());
    EnableMenuItem(menu, (UINT)i, MF_BYPOSITION | (available ? MF_ENABLED : MF_GRAYED));
  }
}

// The menu strip at the top, the displayed holder between, the status bar at the bottom.
void ArrangeMainWindow() {
  RECT rc;
  GetClientRect(MainWindow, &rc);
  HWND holder = (HWND)Holder_Window();
  HDWP dwp = BeginDeferWindowPos(3);
  dwp = DeferWindowPos(dwp, PanelWindows[PANEL_Menu], nullptr, 0, 0, rc.right, kMenuHeight,
                       SWP_SHOWWINDOW | SWP_NOZORDER);
  if (holder) {
    int height = rc.bottom - kMenuHeight - kStatusHeight;
    dwp = DeferWindowPos(dwp, holder, nullptr, 0, kMenuHeight, rc.right, height > 0 ? height : 0,
                         SWP_SHOWWINDOW | SWP_NOZORDER);
  }
  dwp = DeferWindowPos(dwp, PanelWindows[PANEL_Status], nullptr, 0, rc.bottom - kStatusHeight,
                       rc.right, kStatusHeight, SWP_SHOWWINDOW | SWP_NOZORDER);
  EndDeferWindowPos(dwp);
  InvalidateRect(MainWindow, nullptr, TRUE);
}

}  // namespace
bool LoadProgram(const char* path);
namespace {
// Reopen from the cover page: the program loaded now goes, the chosen one starts.
bool ReopenProgram(const char* path) {
  if (RunState() != RUN_None) CloseProgram();
  return LoadProgram(path);
}
// The cover's "Open.." is the shell's "Open executable".
void OpenFromCover() { PostMessageA(MainWindow, WM_COMMAND, CM_OpenExecutable, 0); }

// False when a panel window cannot be made (the system has no display for us, for instance):
// the main window is then given up and the program ends cleanly.
bool CreateMainWindowContents(HWND hwnd) {
  MainWindow = hwnd;
  Keyb_Win32Init();
  BalloonDelay = ContextHelpDelay;
  RegisterShellHotKey();
  if (ShowStdMenu) {
    HMENU menu = LoadMenuA(AppInstance, MAKEINTRESOURCEA(1340));
    GreyUnavailableCommands(menu);
    SetMenu(hwnd, menu);
  }
  SwitchDebugPrivilege(MasterMode != 0);
  Cover_SetActions(ReopenProgram, OpenFromCover);
  for (int i = 0; i < PANEL_COUNT; i++) {
    // The main window is the parent of the two child strips and the owner of the others.
    PanelWindows[i] =
        CreateToolkitWindow(kPanels[i].name, kPanels[i].proc, hwnd, 0, kPanels[i].style);
    if (!PanelWindows[i]) return false;
    if (kPanels[i].keys) Keyb_Register(PanelWindows[i], kPanels[i].keys);
  }
  static const KeybPanels kPanelsOfKeys = {MenuBar_Refresh, MenuBar_Enable, Console_Append};
  Keyb_SetPanels(&kPanelsOfKeys);
  Status_SetHint("Press ALT, CRL or SHIFT to change the function mode");
  Keyb_Register(hwnd, MainKeyTable);
  if (ShowStdMenu) Keyb_DecorateMenu(hwnd, MainKeyTable);
  LayoutWin_SetMain(hwnd);
  Layout_Load(".layout");
  Holder_ActivateById("Cover");
  Subscribe(SettingsWatcher, 0);
  SetWindowTextA(hwnd, ProductBanner());
  MoveWindow(hwnd, Position.left, Position.top, Position.right - Position.left,
             Position.bottom - Position.top, FALSE);
  ShowWindow(hwnd, SW_SHOWNORMAL);
  UpdateWindow(hwnd);
  SetFocus(hwnd);
  SetTimer(hwnd, kTickTimer, kTickMs, nullptr);
  SetPluginWindow(hwnd);
  LoadPlugins();
  TakeSettingsSnapshot(false);
  // The user sees a broken script's message once, over the built-in layout.
  if (const char* error = Layout_PendingError()) {
    static char text[LAYOUT_MESSAGE_SIZE + 400];
    snprintf(text, sizeof text, "%s\n\nAll panels are shown in one arrangement instead.", error);
    PostMessageA(hwnd, UM_LAYOUTERROR, 0, (LPARAM)text);
  }
  return true;
}

void DestroyMainWindowContents(HWND hwnd) {
  CloseNavigators();
  CloseProgramAtQuit();
  inspector_close_all();
  Layout_Discard();
  WINDOWPLACEMENT wp;
  wp.length = sizeof wp;
  if (GetWindowPlacement(hwnd, &wp))
    Position = {wp.rcNormalPosition.left, wp.rcNormalPosition.top, wp.rcNormalPosition.right,
                wp.rcNormalPosition.bottom};
  UnloadPlugins();
  SetPluginWindow(nullptr);
  Unsubscribe(SettingsWatcher, 0);
  Keyb_Unregister(hwnd, MainKeyTable);
  UnregisterHotKey(hwnd, kHotKeyId);
  KillTimer(hwnd, kTickTimer);
  Keyb_SetPanels(nullptr);
  for (Panel p : kDestroyOrder) {
    if (PanelWindows[p] && kPanels[p].keys) Keyb_Unregister(PanelWindows[p], kPanels[p].keys);
    if (PanelWindows[p]) DestroyWindow(PanelWindows[p]);
    PanelWindows[p] = nullptr;
  }
  PostQuitMessage(0);
  LayoutWin_SetMain(nullptr);
  MainWindow = nullptr;
}

void Tick() {
  // A plug-in's message box or input dialog runs a modal loop in which this timer still fires:
  // pumping events then would change the program (and the current module) under the plug-in.
  // The windows still paint; the tick waits for the plug-in to return.
  if (CurrentPlugin()) return;
  TrackPointer();
  PumpDebugEvents();
  DispatchNotifications();
}

// The global hot key: pause a running program and come to the front; from the front, resume a
// paused program and step aside; with no program, toggle between the front and minimized.
void HotKeyPressed(HWND hwnd) {
  bool in_front = GetForegroundWindow() == hwnd && !IsIconic(hwnd);
  int state = RunState();
  if (state == RUN_Running) {
    RunPause();
  } else if (state == RUN_Paused && in_front) {
    RunPause();
    ShowWindow(hwnd, SW_MINIMIZE);
    return;
  } else if (state != RUN_Paused && in_front) {
    ShowWindow(hwnd, SW_MINIMIZE);
    return;
  }
  ShowWindow(hwnd, SW_SHOWNORMAL);
  SetForegroundWindow(hwnd);
}

LRESULT CALLBACK MainWindowProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  switch (msg) {
    case WM_CREATE:
      return CreateMainWindowContents(hwnd) ? 0 : -1;
    case WM_DESTROY:
      DestroyMainWindowContents(hwnd);
      return 0;
    case WM_SIZE:
      ArrangeMainWindow();
      return 0;
    case WM_SETFOCUS:
      if (Holder_Window()) SetFocus((HWND)Holder_Window());
      return 0;
    case WM_KILLFOCUS:
      return 0;
    case UM_NODEBUGINFO:
      NoDebugInfoDialog();
      return 0;
    case UM_LAYOUTERROR:  // handled in the loop, after the command line was read
      if (!CmdLine.quiet)
        MessageBoxA(hwnd, (const char*)lp, "Layout script", MB_OK | MB_ICONWARNING);
      return 0;
    case WM_PAINT:
      PaintFaceColour(hwnd);
      return 0;
    case WM_CLOSE:
      DestroyWindow(hwnd);
      return 0;
    case WM_COMMAND:
      DispatchCommand(LOWORD(wp));
      return 0;
    case WM_INITMENUPOPUP:
      GreyUnavailableCommands((HMENU)wp);
      return 0;
    case WM_TIMER:
      if (wp == kTickTimer) Tick();
      return 0;
    case WM_HOTKEY:
      HotKeyPressed(hwnd);
      return 0;
    case WM_COPYDATA:
      return ViewHostCopyData((const COPYDATASTRUCT*)lp);
    case WM_ENABLE:
    case WM_ACTIVATEAPP:
      Keyb_ActivateApp(wp);
      break;
  }
  return DefWindowProcA(hwnd, msg, wp, lp);
}

void MessageLoop() {
  MSG msg;
  while (GetMessageA(&msg, nullptr, 0, 0) > 0) {
    // Keys go through the key tables first; a key a table claims goes no further.
    if (Keyb_Filter(&msg)) continue;
    // The navigators are modeless dialogs: Tab, Enter and Escape work in them.
    if (NavigatorDialogMessage(&msg)) continue;
    TranslateMessage(&msg);
    DispatchMessageA(&msg);
  }
}

// The decoder's names: an entry that starts exactly at the constant, no module text.
bool DisasmSymbolText(uint32_t address, char* out, size_t out_size) {
  char text[SYM_TEXT_MAX];
  if (!sym_text(address, address, false, text)) return false;
  snprintf(out, out_size, "%s", text);
  return true;
}

// The disassembler's text settings and its candidate index, and the assembler that reads the
// same dialect back. Kept out of line: its OK line names the routine that logs it.

__attribute__((noinline)) void DisasmTextInit() {
  QK_ASSERT(disasm_init());
  disasm_set_symbol_hook(DisasmSymbolText);
  QK_ASSERT(asm_init());
  asm_set_name_resolver(expr_name_address);
  log_caller("OK\n");
}

// The crash reporter reads an active plug-in's map file and forgets it when the plug-in goes.
void LoadPluginMap(void* module) { LoadSymbolMap((HMODULE)module); }
void UnloadPluginMap(void* module) { UnloadSymbolMap((HMODULE)module); }

// The expression language reaches the debugged program through the engine; L"..." strings
// widen through the ANSI code page.
uint16_t WidenAnsi(uint8_t c) {
  char in = (char)c;
  wchar_t out = 0;
  return MultiByteToWideChar(CP_ACP, 0, &in, 1, &out, 1) == 1 ? (uint16_t)out : c;
}

// While the program is paused the engine's current snapshot is its thread's state (every stop
// reads it, every register write reads it again, a thread switch leaves the paused state), so an
// evaluation takes it rather than suspend the thread and read its context and information block
// again, which costs about 0.2 ms under Wine.
bool ExprReadRegisters(RegisterSnapshot* out) {
  if (RunState() == RUN_Paused) {
    *out = Registers;
    return true;
  }
  return ReadRegisters(out);
}

void ExprTargetInit() {
  const ExprTarget engine = {ReadMemory, WriteMemory, ExprReadRegisters, WriteRegisters, WidenAnsi};
  expr_install_target(&engine);
}

void StartModules() {
  DisasmTextInit();
  notify_init();
  settings_init();
  InstallEngineHost();
  EngineInit();
  SetStateEventSink(PostStateEvent);
  RegionsInit();
  type_init();
  sym_init();
  ExprTargetInit();
  sym_search_settings(SearchSourceInSubfolders != 0, SourceSearchPaths);
  InitModules();
  DebugInfoInit();
  SetImageEntrySource(ImageEntryPoint);
  SetDllEventHook(NoteDllEvent);
  ViewHostInit();  // the view target, the anchors, the view positions and the comment list
  BindWorkspaceLists();
  FontCacheInit();
  CommandsInit();
  PluginsInit();
  SetPluginMapHooks(LoadPluginMap, UnloadPluginMap);
  LayoutInit();
}

void StopModules() {
  LayoutDone();
  PluginsDone();
  CommandsDone();
  FontCacheDone();
  UnbindWorkspaceLists();
  ViewHostDone();
  SetImageEntrySource(nullptr);
  SetDllEventHook(nullptr);
  DebugInfoDone();
  ShutdownModules();
  expr_install_target(nullptr);
  sym_done();
  type_done();
  RegionsDone();
  EngineDone();
  settings_done();
}
}  // namespace

const char* ProductBanner() { return "Vexa Debugger 0.1,  release 20.12.2026"; }

// Menu items and the main window's keys: the command table's handler, or the "not available"
// answer in the log. The panels' own ids join the table as the panels land.
bool DispatchCommand(int id) { return RunCommandId(id); }

void RunAtFirstStop() {
  run_at_first_stop = true;
  log_line("Run before the first stop: the program runs on from it");
}

// Where a freshly created program first stops: the command line's run target, else with
// ExecuteStartupCode the program's entry symbol (main or WinMain), else the image entry point.
// The run target is read as symbolic text (a name or a number) until expressions arrive.
static uint32_t FirstStop() {
  uint32_t target = 0;
  if (CmdLine.run && CmdLine.run_target[0] &&
      !sym_read_text(CmdLine.run_target, ProgramEntryPoint(), &target))
    log_warning("Cannot resolve the run target '%s'", CmdLine.run_target);
  if (!target && ExecuteStartupCode) target = sym_entry_point();
  return target ? target : ProgramEntryPoint();
}

void PostStateEvent(int event) {
  char path[PROGRAM_PATH_SIZE];
  switch (event) {
    case EVN_Load:
      log_line("EVN_Load");
      if (ProgramPath(path)) {
        // A program we start had its options file read before it started; an attached one
        // has it read now.
        if (!options_read_at_start) ReadOptionsFile(path);
        options_read_at_start = false;
        LoadWorkspace(path);
        SetWindowTextA(MainWindow, path);
      }
      // The cover page's recent files and the program's log file.
      if (ProgramPath(path)) Cover_AddRecent(path);
      Log_Reopen();
      if (ProgramEntryPoint()) VisitCode(ProgramEntryPoint());
      Pos_Set(POS_CODE, ProgramEntryPoint());
      data_view_placed = false;
      PlaceDataView();
      Holder_ShowGroup("Debug");
      break;
    case EVN_Initiate:
      log_line("EVN_Initiate");
      // Export symbols are not debug information: only sources, which a plug-in defines, are.
      if (!src_any() && MainWindow && ProgramPath(path)) {
        if (ShowFormatWarning && !CmdLine.quiet) PostMessageA(MainWindow, UM_NODEBUGINFO, 0, 0);
        char caption[PROGRAM_PATH_SIZE + 32];
        snprintf(caption, sizeof caption, "%s (no debug information)", path);
        SetWindowTextA(MainWindow, caption);
      }
      BringToFront();
      data_view_placed = false;  // an attached program is initiated without a load of its own
      PlaceDataView();
      // A Run that came before the first stop (a command, a key, -run without a target) is
      // carried out now: the program runs on from here.
      if (run_at_first_stop) {
        run_at_first_stop = false;
        log_line("Run requested before the first stop: the program runs on");
        RunPause();
      } else if (!RunTo(FirstStop())) {
        log_line("Cannot run to the first stop at %X; the program stays here", FirstStop());
      }
      break;
    case EVN_Update:
      RefreshModules();
      // Walked again when someone asks: a DLL event must cost little.
      InvalidateRegions();
      ResolveBreakpoints();
      ApplyGuards();
      ResolveComments();
      PlaceDataView();
      break;
    case EVN_Pause: {
      // What stopped it, until the status bar shows it: the exception or the guard.
      char why[STOP_TEXT_SIZE];
      if (StopDescription(why))
        log_line("EVN_Pause at %X: %s", Registers.eip, why);
      else
        log_line("EVN_Pause at %X", Registers.eip);
      BringToFront();
      VisitCode(Registers.eip);
      Pos_Set(POS_CODE, Registers.eip);  // the code and source panels follow NTF_CodePosition
      break;
    }
    case EVN_Exit:
      BringToFront();
      // The code view, the code panel and the source panel move to EIP here.
      break;
    case EVN_Unload:
      log_line("EVN_Unload");
      BringToFront();
      if (ProgramPath(path)) SaveWorkspace(path);
      // The options file and the registry are written and the registry read back.
      SaveSettingsAtUnload(ProgramPath(path) ? path : "");
      sym_drop_all();
      type_drop_owner(nullptr);  // every module's defined types
      ClearRegions();
      CmdLine.event = 0;
      CmdLine.run = 0;
      CmdLine.run_target[0] = 0;
      run_at_first_stop = false;
      SetWindowTextA(MainWindow, ProductBanner());
      Holder_ActivateById("Cover");
      break;
    default:
      break;
  }
}

// Why a program file cannot be started, judged before the system is asked to create it; false
// when it can be tried.
static bool ProgramUnfit(const char* full, char* reason, size_t size) {
  DWORD attributes = GetFileAttributesA(full);
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    tio_error_text(GetLastError(), reason, (uint32_t)size);
    return true;
  }
  if (attributes & FILE_ATTRIBUTE_DIRECTORY) {
    prog_reason(PROGCHECK_Folder, 0, reason, size);
    return true;
  }
  HANDLE file = CreateFileA(full, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                            OPEN_EXISTING, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    tio_error_text(GetLastError(), reason, (uint32_t)size);
    return true;
  }
  auto read = [](void* context, uint32_t offset, void* out, uint32_t count) {
    DWORD got = 0;
    return SetFilePointer((HANDLE)context, (LONG)offset, nullptr, FILE_BEGIN) == offset &&
           ReadFile((HANDLE)context, out, count, &got, nullptr) && got == count;
  };
  uint16_t machine;
  ProgCheck verdict = prog_check_image(read, file, &machine);
  CloseHandle(file);
  if (verdict == PROGCHECK_Ok) return false;
  prog_reason(verdict, machine, reason, size);
  return true;
}

// A program that cannot be started is said so once, in a box, unless the command line asked
// for none (scripts and tests read the log instead).
static void ShowLoadFailure(const char* path, const char* reason) {
  if (CmdLine.quiet) return;
  char text[PROGRAM_PATH_SIZE + 400];
  snprintf(text, sizeof text, "Cannot open executable '%s'\n\n%s", path, reason);
  MessageBoxA(MainWindow, text, MAIN_WINDOW_CLASS, MB_OK | MB_ICONERROR);
}

// Starts a program the user named: its header judged first, so a folder, a text file or a
// program for another machine gets its own reason; its options file read before it starts, so
// its Arguments and other settings apply to this start.
bool LoadProgram(const char* path) {
  char full[PROGRAM_PATH_SIZE];
  char reason[300];
  DWORD n = GetFullPathNameA(path, sizeof full, full, nullptr);
  if (n == 0 || n >= sizeof full) {
    StartProgram(path);  // which logs the invalid name
    ShowLoadFailure(path, "Invalid file name");
    return false;
  }
  // A letter the system's code page has no place for arrives as "?", which no file name holds.
  if (strpbrk(full, "?*")) {
    log_printf("Cannot open executable '%s'\n", full);
    const char* why = "the path holds letters the system's code page cannot show";
    log_printf("Reason: %s\n", why);
    ShowLoadFailure(full, why);
    return false;
  }
  if (ProgramUnfit(full, reason, sizeof reason)) {
    log_printf("Cannot open executable '%s'\n", full);
    log_printf("Reason: %s\n", reason);
    ShowLoadFailure(full, reason);
    return false;
  }
  ReadOptionsFile(full);
  options_read_at_start = true;
  SetCommandLineWords(full, CmdLine.program_arguments);
  if (StartProgram(full)) return true;
  // The engine logged the line and the reason.
  options_read_at_start = false;
  ForgetOptionsFile();
  StartProgramReason(reason, sizeof reason);
  ShowLoadFailure(full, reason);
  return false;
}

// Handles what the window's first showing brought until nothing arrives for 100 ms (1 s at
// most). Under an X server the display answers that showing late, and an answer handled after
// a maximize puts the window back to its first size.
static void LetWindowSettle() {
  DWORD until = GetTickCount() + 1000;
  MSG msg;
  while (GetTickCount() < until &&
         MsgWaitForMultipleObjects(0, nullptr, FALSE, 100, QS_ALLINPUT & ~QS_TIMER) !=
             WAIT_TIMEOUT) {
    if (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
      TranslateMessage(&msg);
      DispatchMessageA(&msg);
    }
  }
}

// The requests of the debugger's command line, carried out once the main window exists. Loading
// the program and attaching to the process (then signalling the event) join here with the debug
// engine.
static void CarryOutStartupRequests() {
  ParseCommandLine(GetCommandLineA(), &CmdLine);
  if (CmdLine.path_too_long) {
    // Refused as every other program that cannot be loaded is: in the log and in one box.
    char start[PROGRAM_PATH_SIZE + 4];
    snprintf(start, sizeof start, "%s...", CmdLine.program_path);
    log_printf("Cannot open executable '%s'\n", start);
    const char* why = "the path is longer than the 259 characters the debugger can hold";
    log_printf("Reason: %s\n", why);
    ShowLoadFailure(start, why);
  } else if (CmdLine.program_path[0]) {
    log_line("Processing command to load module '%s'", CmdLine.program_path);
    CloseProgram();
    // -run without a target runs the program on from its first stop; with one, it runs there.
    if (LoadProgram(CmdLine.program_path) && CmdLine.run && !CmdLine.run_target[0])
      run_at_first_stop = true;
  }
  if (CmdLine.pid != NO_PROCESS) {
    CloseProgram();
    log_line("Processing command to open pid '%i'", (int)CmdLine.pid);
    // The just-in-time hand-shake: the system waits on this event until we are attached.
    if (AttachProcess(CmdLine.pid) && CmdLine.event) SetEvent((HANDLE)(uintptr_t)CmdLine.event);
  }
  if (CmdLine.maximize) {
    LetWindowSettle();
    ShowWindow(MainWindow, SW_MAXIMIZE);
    UpdateWindow(MainWindow);
  }
}

void RunDebugger() {
  log_line("Initiating debugger...");
  StartModules();
  log_line("Creating main window...");
  HWND hwnd = CreateToolkitWindow(MAIN_WINDOW_CLASS, MainWindowProc, nullptr, 0,
                                  WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN);
  if (hwnd) {
    log_line("Starting main loop");
    CarryOutStartupRequests();
    MessageLoop();
  } else {
    log_line("Cannot create the main window: the system gives this process no display");
    exit_code = 1;
  }
  log_line("Shutting down the debugger...");
  StopModules();
}

int ShellExitCode() { return exit_code; }
