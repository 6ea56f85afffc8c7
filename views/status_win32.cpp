// The status bar window: six fields (mode, location, time, status, help, grip), pointer help
// every 100 ms through UM_HELPQUERY, the blinking run state and resizing the main window by
// dragging. The texts come from views/statusmodel.
#include <cstdio>
#include <cstring>

#include "core/notify.h"
#include "engine/program.h"
#include "engine/pump.h"
#include "engine/registers.h"
#include "engine/target.h"
#include "expr/sym.h"
#include "settings/settings.h"
#include "ui/glob.h"
#include "views/panels_win32.h"
#include "views/statusmodel.h"

namespace {

// Keeps the bar's texts in static buffers and invalidates a field when its text or colour changes.
// Changes arrive by two main routes: on_notify refreshes location, time and status when the
// debugger reports a new state, while the timer polls the pointer help, the time and the blink
// phase. paint then draws the texts from the buffers without asking the engine. The field
// rectangles are set at WM_SIZE and shared by painting, help and mouse hit tests. The state is
// file-wide, so the code serves one bar at a time.
constexpr UINT_PTR kTimer = 1;

HWND window;                     // the bar
RendRect fields[STATUS_FIELDS];  // laid out at WM_SIZE
char location[STATUS_TEXT];      // symbol text of the stop address
char time_text[STATUS_TEXT];     // the debugged thread's time since the last resume
char status[STATUS_TEXT];        // the run state's text
char hint[STATUS_TEXT], help[STATUS_TEXT];
StatusColour colour = SC_IDLE;
bool blink_on;
bool sizing;        // a drag resizes the main window
POINT size_offset;  // main window's bottom-right minus the pointer at the press

// Does nothing without a window, so texts set before WM_CREATE or after WM_DESTROY are stored and
// no more.
void invalidate_field(int f, bool erase) {
  if (!window) return;
  RECT r = {fields[f].left, fields[f].top, fields[f].right, fields[f].bottom};
  InvalidateRect(window, &r, erase);
}

// Compares first, because the timer leads here every 100 ms and an unchanged text must not cause a
// repaint. The buffer must hold STATUS_TEXT bytes.
void set_text(char* text, const char* value, int field) {
  if (!strcmp(text, value)) return;
  snprintf(text, STATUS_TEXT, "%s", value);
  invalidate_field(field, false);
}

void update_location() {
  char t[SYM_TEXT_MAX] = "";
  if (RunState() == RUN_Paused) sym_text(Registers.eip, Registers.eip, true, t);
  set_text(location, t, SF_LOCATION);
}

void update_time() {
  char t[STATUS_TEXT] = "";
  if (RunState() != RUN_None) status_time_text(ThreadCpuTime(), t, sizeof t);
  set_text(time_text, t, SF_TIME);
}

void update_status() {
  StatusInput in;
  // StatusInput holds bare pointers, so both buffers must live until status_text has returned.
  char stop[STOP_TEXT_SIZE], error[STOP_TEXT_SIZE];
  switch (RunState()) {
    case RUN_Started:
      in.state = SS_LOADING;
      break;
    case RUN_Running:
      in.state = SS_RUNNING;
      break;
    case RUN_Paused:
      in.state = SS_PAUSED;
      if (StopDescription(stop)) in.stop_text = stop;
      // A stop text takes precedence: the last error is asked for only when there is none.
      if (!in.stop_text && LastErrorText(error)) {
        in.last_error = Registers.last_error;
        in.error_message = error;
      }
      break;
    case RUN_Exited:
      in.state = SS_EXITED;
      in.exit_code = int32_t(ExitCode());
      break;
    default:
      in.state = SS_NOTLOADED;
      break;
  }
  char t[STATUS_TEXT];
  StatusColour c = status_text(&in, t, sizeof t);
  // The colour is compared too, since equal texts can come with different colour states.
  if (c != colour || strcmp(t, status)) {
    colour = c;
    snprintf(status, sizeof status, "%s", t);
    invalidate_field(SF_STATUS, false);
    // The bar's caption carries the status too, for tools that read windows from outside.
    SetWindowTextA(window, status);
  }
}

void on_notify(uint32_t) {
  if (IsAnyNotified(NTF_RunState, NTF_Layout, 0)) {
    update_location();
    update_time();
    update_status();
    UpdateWindow(window);
  } else if (IsAnyNotified(NTF_CodePosition, NTF_DataPosition, 0)) {
    update_location();
  }
}

// Asks the window under the pointer and then its parents, until one answers UM_HELPQUERY with 1.
// The bar's own answer shows the contract: the answering window sets the text itself through
// Status_SetHelp.
void pointer_help() {
  help[0] = 0;
  POINT pt;
  GetCursorPos(&pt);
  HWND w = WindowFromPoint(pt);
  DWORD pid = 0;
  if (w) GetWindowThreadProcessId(w, &pid);
  char text[STATUS_TEXT] = "";
  // The query carries a pointer to a POINT in this process, which another process could not read,
  // so foreign windows are described by handle and process id and not asked.
  if (w && pid != GetCurrentProcessId()) {
    snprintf(text, sizeof text, "hwnd=%u pid=%u %s", unsigned(uintptr_t(w)), unsigned(pid), "");
    Status_SetHelp(text);
    return;
  }
  bool answered = false;
  for (; w && !answered; w = GetParent(w)) {
    // Converted afresh from screen coordinates, as each parent has its own client origin.
    POINT c = pt;
    ScreenToClient(w, &c);
    answered = SendMessageA(w, UM_HELPQUERY, 0, LPARAM(&c)) == 1;
  }
  if (!answered) Status_SetHelp("");
}

void paint(HDC target) {
  RECT rc;
  GetClientRect(window, &rc);
  HDC dc = Offscreen_Begin(target);
  FillSolid(dc, &rc, FaceColor);
  SetBkMode(dc, TRANSPARENT);
  HGDIOBJ old_font = SelectObject(dc, GuiFont);
  for (int i = 0; i < STATUS_FIELDS; i++) {
    RECT f = {fields[i].left, fields[i].top, fields[i].right, fields[i].bottom};
    if (i != SF_GRIP) DrawEdge(dc, &f, BDR_SUNKENOUTER, BF_RECT);
    RECT area = {f.left + 2, f.top + 2, f.right - 2, f.bottom - 2};
    if (area.right <= area.left) continue;
    // Clips to the inside of the frame, so that a long text cannot run over the edge or into the
    // next field.
    HRGN clip = CreateRectRgn(f.left + 1, f.top + 1, f.right - 1, f.bottom - 1);
    SelectClipRgn(dc, clip);
    const char* text = nullptr;
    COLORREF ink = 0;
    switch (i) {
      case SF_MODE:
        FillSolid(dc, &area, CpuViewMode ? RGB(255, 255, 255) : RGB(0, 100, 200));
        break;
      case SF_LOCATION:
        text = location;
        break;
      case SF_TIME:
        text = time_text;
        break;
      case SF_STATUS: {
        uint32_t back, fore;
        status_colours(colour, blink_on, &back, &fore);
        FillSolid(dc, &area, back == STATUS_FACE ? FaceColor : back);
        text = status;
        ink = fore;
        break;
      }
      case SF_HELP:
        text = help[0] ? help : hint;
        break;
    }
    if (text) {
      SetTextColor(dc, ink);
      TextOutA(dc, area.left, area.top, text, int(strlen(text)));
    }
    SelectClipRgn(dc, nullptr);
    DeleteObject(clip);
  }
  SelectObject(dc, old_font);
  Offscreen_End();
}

void mouse(UINT msg, LPARAM lp) {
  // Signed, because with the mouse captured the pointer can go left of or above the bar: 0xFFFB is
  // -5, not 65531.
  int x = short(LOWORD(lp)), y = short(HIWORD(lp));
  bool grip = status_field_at(fields, x, y) == SF_GRIP;
  SetCursor(LoadCursorA(nullptr, grip ? IDC_SIZENWSE : IDC_ARROW));
  HWND main = GetParent(window);
  POINT pt = {x, y};
  ClientToScreen(window, &pt);
  if (msg == WM_LBUTTONDOWN && !sizing && main) {
    sizing = true;
    SetCapture(window);
    RECT r;
    GetWindowRect(main, &r);
    // Keeps the corner at one distance from the pointer during the drag: with the right edge at
    // 800 and a press at 790 the offset is 10, so a pointer at 850 puts the edge at 860.
    size_offset = {r.right - pt.x, r.bottom - pt.y};
    return;
  }
  if (!sizing || !main) return;
  RECT r;
  GetWindowRect(main, &r);
  MoveWindow(main, r.left, r.top, pt.x + size_offset.x - r.left, pt.y + size_offset.y - r.top,
             TRUE);
  UpdateWindow(main);
  if (msg == WM_LBUTTONUP) {
    sizing = false;
    ReleaseCapture();
  }
}

}  // namespace

void Status_SetHint(const char* text) { set_text(hint, text ? text : "", SF_HELP); }
void Status_SetHelp(const char* text) { set_text(help, text ? text : "", SF_HELP); }
void Status_SetHelpId(int id) {
  char text[STATUS_TEXT] = "";
  LoadStringA(AppInstance, UINT(id), text, sizeof text);
  Status_SetHelp(text);
}

LRESULT CALLBACK StatusWindowProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  switch (msg) {
    case WM_CREATE:
      // Set first, because update_status and the subscribed on_notify use it.
      window = hwnd;
      // Without a class cursor the system does not restore one as the mouse moves, so the choice
      // made in mouse stays.
      SetClassLongPtrA(hwnd, GCLP_HCURSOR, 0);
      SetTimer(hwnd, kTimer, 100, nullptr);
      Subscribe(on_notify, 0);
      update_status();
      return 0;
    case WM_DESTROY:
      KillTimer(hwnd, kTimer);
      Unsubscribe(on_notify, 0);
      window = nullptr;
      return 0;
    case WM_SIZE:
      status_layout(LOWORD(lp), HIWORD(lp), fields);
      InvalidateRect(hwnd, nullptr, FALSE);
      return 0;
    case WM_PAINT: {
      PAINTSTRUCT ps;
      HDC dc = BeginPaint(hwnd, &ps);
      paint(dc);
      EndPaint(hwnd, &ps);
      return 0;
    }
    // paint fills the whole client area, so erasing first would only add flicker.
    case WM_ERASEBKGND:
      return 1;
    case WM_TIMER: {
      pointer_help();
      update_time();
      // Off for 0 to 400 and on for 401 to 799 of each 800 ms; the field is redrawn only when the
      // phase flips.
      bool on = GetTickCount() % 800 > 400;
      if (on != blink_on) {
        blink_on = on;
        invalidate_field(SF_STATUS, false);
      }
      return 0;
    }
    case WM_MOUSEMOVE:
    case WM_LBUTTONDOWN:
    case WM_LBUTTONUP:
      mouse(msg, lp);
      return 0;
    case WM_SETCURSOR:
      return TRUE;
    case UM_HELPQUERY: {
      const POINT* p = reinterpret_cast<const POINT*>(lp);
      // Gaps between fields give -1, and the 0 returned for them lets pointer_help go on to the
      // parent.
      int f = p ? status_field_at(fields, p->x, p->y) : -1;
      if (f < 0) return 0;
      Status_SetHelp(StatusFieldTable[f].help);
      return 1;
    }
  }
  return DefWindowProcA(hwnd, msg, wp, lp);
}
