// The log panel's window: follows the LogFilename file (by default the debugger's own log) with
// the model of views/logtail. The file is read through a handle shared for reading and writing;
// a 50 ms timer checks its size while a program is loaded.
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "core/log.h"
#include "core/notify.h"
#include "core/zone.h"
#include "engine/program.h"
#include "engine/target.h"
#include "expr/sym.h"
#include "settings/settings.h"
#include "ui/cmdids.h"
#include "ui/gifres.h"
#include "ui/glob.h"
#include "ui/keyb_win32.h"
#include "ui/layoutgeo.h"
#include "ui/rendgdi.h"
#include "views/logtail.h"
#include "views/panels_win32.h"
#include "views/viewtarget.h"

namespace {

// Runs a single log panel whose state, the file handle and the LogView model above all, is kept in
// the variables below. Keys, the scroll bar, the wheel, the timer and notifications change the
// model and then call refresh, which rebuilds the page, sets the scroll bar and caption and asks
// for a repaint; paint only draws what the model's document holds. The model reads the file
// through file_read, so it needs no handle of its own. WM_CREATE must initialise the model before
// open_file, and WM_DESTROY closes the file while the window handle is still known.
constexpr UINT_PTR kTimer = 1;

HWND window;
// INVALID_HANDLE_VALUE means no log is open: file_read then gives 0 bytes, size_check returns at
// once and paint shows the "not found" text.
HANDLE file = INVALID_HANDLE_VALUE;
char path[LOG_TEXT_LEN];
LogView view;
// True from log_view_init until just before log_view_free; refresh does nothing outside that span.
bool made;
bool selecting;
// The settings as last applied. on_notify compares them, so a change to some other setting neither
// reopens the file nor parses the filter again.
char last_filename[LOG_TEXT_LEN], last_filter[LOG_TEXT_LEN];
uint8_t last_hyperlink;
HBITMAP paper;  // image 130, the page behind the lines

}  // namespace

const KeyEntry LogKeys[] = {
    {0, VK_PRIOR, CM_LogPageUp, "Page up"},
    {0, VK_NEXT, CM_LogPageDown, "Page down"},
    {0, VK_UP, CM_LogLineUp, "Line up"},
    {0, VK_DOWN, CM_LogLineDown, "Line down"},
    {0, VK_LEFT, CM_LogPageLeft, "Page left"},
    {0, VK_RIGHT, CM_LogPageRight, "Page right"},
    {0, VK_HOME, CM_LogLineHome, "Line home"},
    {0, VK_END, CM_LogLineEnd, "Line end"},
    {KEYS_ALT, VK_UP, CM_LogSearchUp, "Search up"},
    {KEYS_ALT, VK_DOWN, CM_LogSearchDown, "Search down"},
    {KEYS_CTRL, VK_HOME, CM_LogHome, "Home"},
    {KEYS_CTRL, VK_PRIOR, CM_LogHome, "Home"},
    {KEYS_CTRL, VK_END, CM_LogEnd, "End"},
    {KEYS_CTRL, VK_NEXT, CM_LogEnd, "End"},
    {KEYS_CTRL, VK_INSERT, CM_LogCopy, "Copy"},
    {KEYS_CTRL, 'S', CM_LogSearch, "Search..."},
    {KEYS_CTRL, 'W', 0, "Wrap"},
    {KEYS_CTRL, 'N', CM_LogNavigator, "Navigator..."},
    {KEYS_CTRL, 'L', CM_LogGotoLine, "Goto line..."},
    {0, 0, 0, nullptr},
};

namespace {

// Seeks to an absolute offset each time, so callers need not care where the last read ended. A
// failure gives 0, and a read that meets the end of the file gives the shorter count.
uint32_t file_read(void*, uint64_t offset, void* buf, uint32_t n) {
  if (file == INVALID_HANDLE_VALUE) return 0;
  LARGE_INTEGER at;
  at.QuadPart = LONGLONG(offset);
  if (!SetFilePointerEx(file, at, nullptr, FILE_BEGIN)) return 0;
  DWORD got = 0;
  if (!ReadFile(file, buf, n, &got, nullptr)) return 0;
  return got;
}

bool lookup(const char* name, uint32_t* address) {
  HENTRY e = sym_entry_named(name, nullptr);
  if (!e) return false;
  *address = e->address;
  return true;
}

void invalidate() {
  if (window) InvalidateRect(window, nullptr, FALSE);
}

void refresh() {
  if (!made) return;
  // Comes first: the scroll values, line starts and page end used below are read from the
  // refreshed model.
  log_refresh(&view);
  SCROLLINFO si{sizeof si,
                SIF_RANGE | SIF_PAGE | SIF_POS,
                0,
                int(view.bar_range),
                view.bar_page,
                int(view.bar_pos),
                0};
  SetScrollInfo(window, SB_VERT, &si, TRUE);
  // The caption carries the page's last line, for tools that read windows from outside (the
  // panel's own window has no title bar).
  char last[LOG_LINE_SHOWN + 1] = "";
  // The last line with text: a file that ends in a line feed shows an empty line last.
  int32_t i = view.startnum - 1;
  while (i >= 0 && view.starts[i] >= view.page_end) i--;
  if (i >= 0) {
    uint64_t at = view.starts[i];
    // A line runs to the next line's start or, for the last one, to the page's end. With starts 0,
    // 10 and 25 and a page end of 25, the loop above skips the empty line at 25, and the line at
    // 10 gets 15 bytes.
    uint64_t n = (i + 1 < view.startnum ? view.starts[i + 1] : view.page_end) - at;
    if (n > LOG_LINE_SHOWN) n = LOG_LINE_SHOWN;
    uint32_t got = file_read(nullptr, at, last, uint32_t(n));
    while (got && (last[got - 1] == '\n' || last[got - 1] == '\r')) got--;
    last[got] = 0;
  }
  char shown[LOG_LINE_SHOWN + 1];
  // Leaves the caption alone when it already has this text, which spares a title change at most
  // refreshes of an unchanged page.
  if (!GetWindowTextA(window, shown, sizeof shown) || strcmp(shown, last))
    SetWindowTextA(window, last);
  invalidate();
}

// Does nothing without an open file, so open_file and WM_DESTROY can both call it unconditionally.
// KillTimer needs window to be set still.
void close_file() {
  if (file == INVALID_HANDLE_VALUE) return;
  KillTimer(window, kTimer);
  CloseHandle(file);
  file = INVALID_HANDLE_VALUE;
}

void open_file() {
  close_file();
  char program[260] = "";
  ProgramPath(program);
  if (!log_expand_filename(LogFilename, program, path, sizeof path)) {
    // Too long for a path: nothing is opened, and the page says what was asked for.
    snprintf(path, sizeof path, "%.200s", LogFilename);
    log_printf("Fail to open the log file '%s'\n", path);
  } else {
    // Sharing for writing is what lets the open succeed while another handle is still writing the
    // log.
    file = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                       OPEN_EXISTING, FILE_FLAG_RANDOM_ACCESS, nullptr);
    if (file == INVALID_HANDLE_VALUE)
      log_printf("Fail to open the log file '%s'\n", path);
    else
      SetTimer(window, kTimer, 50, nullptr);
  }
  // Runs after a failed open too, so that the model starts over instead of keeping the previous
  // file's state.
  log_open(&view);
  refresh();
}

void size_check() {
  if (file == INVALID_HANDLE_VALUE || RunState() == RUN_None) return;
  LARGE_INTEGER size;
  if (!GetFileSizeEx(file, &size)) return;
  // Any difference counts, so a log that was cut short is noticed as well as one that grew.
  if (uint64_t(size.QuadPart) != view.size) {
    log_set_size(&view, uint64_t(size.QuadPart));
    refresh();
  }
}

void on_notify(uint32_t) {
  if (IsNotified(NTF_RunState)) refresh();
  if (IsNotified(NTF_Settings)) {
    if (strcmp(last_filename, LogFilename)) {
      snprintf(last_filename, sizeof last_filename, "%s", LogFilename);
      open_file();
    }
    // Neither the filter nor the hyperlink setting touches the file, so a refresh is enough here.
    if (strcmp(last_filter, LogFilter) || last_hyperlink != HyperlinkSymbols) {
      snprintf(last_filter, sizeof last_filter, "%s", LogFilter);
      last_hyperlink = HyperlinkSymbols;
      log_parse_keywords(&view.keys, LogFilter);
      view.hyperlink = HyperlinkSymbols != 0;
      refresh();
    }
  }
}

void command(int id) {
  RECT rc;
  GetClientRect(window, &rc);
  switch (id) {
    case CM_LogPageUp:
      log_page_up(&view);
      break;
    case CM_LogPageDown:
      log_page_down(&view);
      break;
    case CM_LogLineUp:
      log_lines_up(&view, 1);
      break;
    case CM_LogLineDown:
      log_lines_down(&view, 1);
      break;
    case CM_LogPageLeft:
      // Moves by a tenth of the client width, 80 pixels in a panel 800 wide, and stops at the left
      // edge.
      view.hscroll -= rc.right / 10;
      if (view.hscroll < 0) view.hscroll = 0;
      break;
    case CM_LogPageRight:
      view.hscroll += rc.right / 10;
      break;
    case CM_LogLineHome:
      view.hscroll = 0;
      break;
    case CM_LogLineEnd: {
      // Brings the end of the widest line to the right edge: 1200 pixels of text in an 800 wide
      // panel scroll by 400, and text that fits scrolls by 0.
      int w = Rend_MaxWidth(view.doc) - rc.right;
      view.hscroll = w > 0 ? w : 0;
      break;
    }
    case CM_LogSearchUp:
      log_search(&view, -1);
      break;
    case CM_LogSearchDown:
      log_search(&view, 1);
      break;
    case CM_LogHome:
      log_goto(&view, 0);
      break;
    case CM_LogEnd:
      log_goto(&view, view.size);
      break;
    case CM_LogCopy: {
      char* text = log_copy(&view);
      if (text) CopyToClipboard(text, strlen(text));
      zone_free(text);
      break;
    }
    case CM_LogSearch:
      if (vt_ask_text(TITLE_SearchString, LogSearch, LogSearchHistory)) {
        // The model keeps its own copy of the text, which CM_LogSearchUp and CM_LogSearchDown use
        // later without asking again.
        snprintf(view.search, sizeof view.search, "%s", LogSearch);
        log_search(&view, 1);
      }
      break;
    case CM_LogGotoLine:
      if (vt_ask_text(TITLE_GotoLine, LogGoto, LogGotoHistory)) log_goto_text(&view, LogGoto);
      break;
    default:
      return;
  }
  refresh();
}

void paint(HDC target) {
  RECT rc;
  GetClientRect(window, &rc);
  HDC dc = Offscreen_Begin(target);
  if (file != INVALID_HANDLE_VALUE) {
    if (paper)
      FillTiled(dc, &rc, paper);
    else
      FillSolid(dc, &rc, RGB(250, 248, 240));
    // The vertical offset stays 0 because moving up and down changes the model's page, not the
    // drawing position.
    Rend_SetScroll(view.doc, view.hscroll, 0);
    RendTarget t;
    RendGdiTarget(&t, dc);
    Rend_Draw(view.doc, &t);
  } else {
    FillSolid(dc, &rc, FaceColor);
    // The words around the path take 12 characters and the terminator one more, so 20 extra bytes
    // hold the longest path.
    char text[LOG_TEXT_LEN + 20];
    snprintf(text, sizeof text, "<%s> not found", path);
    SetBkMode(dc, TRANSPARENT);
    HGDIOBJ old = SelectObject(dc, GuiFont);
    TextOutA(dc, 0, 0, text, int(strlen(text)));
    SelectObject(dc, old);
  }
  Offscreen_End();
}

void scroll(WPARAM wp) {
  switch (LOWORD(wp)) {
    case SB_LINEUP:
      log_lines_up(&view, 1);
      break;
    case SB_LINEDOWN:
      log_lines_down(&view, 1);
      break;
    case SB_PAGEUP:
      log_page_up(&view);
      break;
    case SB_PAGEDOWN:
      log_page_down(&view);
      break;
    case SB_THUMBPOSITION:
    case SB_THUMBTRACK:
      // The message carries just 16 bits of thumb position, so this is a position on the bar and
      // not a file offset.
      log_thumb(&view, HIWORD(wp));
      break;
    default:
      return;
  }
  refresh();
}

}  // namespace

void Log_Reopen() {
  if (window) open_file();
}

LRESULT CALLBACK LogWindowProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  switch (msg) {
    case WM_CREATE:
      window = hwnd;
      log_view_init(&view, {nullptr, file_read}, LogFilter);
      view.lookup = lookup;
      view.hyperlink = HyperlinkSymbols != 0;
      view.dot = RendBitmapRef(LineMarkerPicture);
      view.cross = RendBitmapRef(BreakpointPicture);
      view.arrow = RendBitmapRef(IpArrowPicture);
      made = true;
      paper = GIF_LoadResource(AppInstance, MAKEINTRESOURCEA(130));
      snprintf(last_filename, sizeof last_filename, "%s", LogFilename);
      snprintf(last_filter, sizeof last_filter, "%s", LogFilter);
      last_hyperlink = HyperlinkSymbols;
      open_file();
      SetClassLongPtrA(hwnd, GCLP_HCURSOR, LONG_PTR(LoadCursorA(nullptr, IDC_IBEAM)));
      // Subscribed last, when the model and the file are ready for a notification.
      Subscribe(on_notify, 0);
      return 0;
    case WM_DESTROY:
      // The reverse order of creation: no notification may reach a freed model, and close_file has
      // to run before window is cleared.
      Unsubscribe(on_notify, 0);
      Keyb_PanelMessage(hwnd, msg, LogKeys);
      close_file();
      made = false;
      log_view_free(&view);
      if (paper) DeleteObject(paper);
      paper = nullptr;
      window = nullptr;
      return 0;
    case WM_SIZE:
      view.width = LOWORD(lp);
      view.height = HIWORD(lp);
      refresh();
      return 0;
    case WM_ERASEBKGND:
      // Claims the background as erased, since paint fills the whole client area itself; erasing
      // first would flicker.
      return 1;
    case WM_PAINT: {
      PAINTSTRUCT ps;
      HDC dc = BeginPaint(hwnd, &ps);
      paint(dc);
      EndPaint(hwnd, &ps);
      return 0;
    }
    case WM_SETFOCUS:
    case WM_KILLFOCUS:
    case WM_RBUTTONDOWN:
      Keyb_PanelMessage(hwnd, msg, LogKeys);
      invalidate();
      return 0;
    case WM_COMMAND:
      command(LOWORD(wp));
      return 0;
    case WM_TIMER:
      if (wp == kTimer) size_check();
      return 0;
    case WM_VSCROLL:
      scroll(wp);
      return 0;
    case WM_LBUTTONDOWN: {
      uint64_t at = log_offset_at(&view, short(LOWORD(lp)), short(HIWORD(lp)));
      // Both ends start at the click, an empty selection; dragging then moves the second end while
      // sel_start stays.
      log_select(&view, at, at);
      Holder_FocusPanel(hwnd);
      SetFocus(hwnd);
      SetCapture(hwnd);
      selecting = true;
      invalidate();
      return 0;
    }
    case WM_MOUSEMOVE:
    case WM_LBUTTONUP:
      // The capture test ignores moves after another window has taken the mouse, when no button
      // release may have arrived here. The short casts below keep coordinates negative when the
      // drag leaves the panel to the left or top.
      if (selecting && GetCapture() == hwnd) {
        log_select(&view, view.sel_start,
                   log_offset_at(&view, short(LOWORD(lp)), short(HIWORD(lp))));
        invalidate();
        if (msg == WM_LBUTTONUP) {
          selecting = false;
          ReleaseCapture();
        }
      }
      return 0;
    case WM_MOUSEWHEEL: {
      int lines = Rend_LineCount(view.doc);
      // A notch scrolls an eighth of the page. With 40 lines, a notch up (120) gives -1 * 40 / 8 =
      // -5, five lines up; a notch down gives 5.
      int n = (short(HIWORD(wp)) / -120) * lines / 8;
      // Integer division yields 0 for a page under 8 lines or a wheel step below 120, so at least
      // one line is scrolled in the wheel's direction.
      if (n == 0) n = short(HIWORD(wp)) < 0 ? 1 : -1;
      if (n > 0)
        log_lines_down(&view, n);
      else
        log_lines_up(&view, -n);
      refresh();
      return 0;
    }
    case UM_HELPQUERY:
      if (file == INVALID_HANDLE_VALUE) return 0;
      Status_SetHelp(path);
      return 1;
  }
  return DefWindowProcA(hwnd, msg, wp, lp);
}
