// The console: a top-level window with a read-only edit of green text on dark green. Lines are
// written to the diagnostic log first, then appended with CR LF line ends; a full console drops
// the excess (at least a tenth of its limit) from the top. Closing only hides it.
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "core/log.h"
#include "settings/settings.h"
#include "ui/glob.h"
#include "views/conbar.h"
#include "views/panels_win32.h"

namespace {

HWND window, edit;
HBRUSH brush;
bool pending_cr;  // the last append ended in CR: a LF opening the next is its pair
constexpr COLORREF kText = RGB(80, 255, 80), kBack = RGB(0, 80, 0);

void append_piece(const char* text, size_t n) {
  char out[2 * CONSOLE_PIECE + 1];
  console_normalise(text, n, out, &pending_cr);
  int end = GetWindowTextLengthA(edit);
  SendMessageA(edit, EM_SETSEL, WPARAM(end), LPARAM(end));
  SendMessageA(edit, EM_REPLACESEL, FALSE, LPARAM(out));
}

void trim() {
  int lines = int(SendMessageA(edit, EM_GETLINECOUNT, 0, 0));
  // The edit counts the empty line after a final line end as a line of its own.
  int drop = console_trim_count(lines - 1, CONSOLE_LINE_LIMIT);
  if (drop <= 0) return;
  LRESULT upto = SendMessageA(edit, EM_LINEINDEX, WPARAM(drop), 0);
  if (upto <= 0) return;
  SendMessageA(edit, EM_SETSEL, 0, upto);
  SendMessageA(edit, EM_REPLACESEL, FALSE, LPARAM(""));
}

}  // namespace

void Console_Append(const char* text) {
  if (!text) return;
  log_text(text);
  if (!edit) return;
  for (size_t n = strlen(text); n;) {
    size_t piece = n < CONSOLE_PIECE ? n : CONSOLE_PIECE;
    append_piece(text, piece);
    text += piece;
    n -= piece;
  }
  trim();
  int lines = int(SendMessageA(edit, EM_GETLINECOUNT, 0, 0));
  SendMessageA(edit, EM_LINESCROLL, 0, lines);
  UpdateWindow(edit);
}

void Console_Print(const char* format, ...) {
  char text[CONSOLE_PRINT_SIZE];
  va_list ap;
  va_start(ap, format);
  vsnprintf(text, sizeof text, format, ap);
  va_end(ap);
  Console_Append(text);
}

void Console_Toggle() {
  if (window) ShowWindow(window, IsWindowVisible(window) ? SW_HIDE : SW_SHOWNOACTIVATE);
}

LRESULT CALLBACK ConsoleWindowProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  switch (msg) {
    case WM_CREATE:
      window = hwnd;
      brush = CreateSolidBrush(kBack);
      edit = CreateWindowExA(0, "EDIT", "",
                             WS_CHILD | WS_VSCROLL | ES_MULTILINE | ES_READONLY | ES_AUTOHSCROLL |
                                 ES_AUTOVSCROLL | ES_WANTRETURN,
                             0, 0, 0, 0, hwnd, nullptr, AppInstance, nullptr);
      SendMessageA(edit, EM_SETLIMITTEXT, 1000000, 0);
      SendMessageA(edit, WM_SETFONT, WPARAM(FixedFont), FALSE);
      SetWindowTextA(hwnd, "Console");
      MoveWindow(hwnd, ConsolePosition.left, ConsolePosition.top,
                 ConsolePosition.right - ConsolePosition.left,
                 ConsolePosition.bottom - ConsolePosition.top, FALSE);
      return 0;
    case WM_DESTROY: {
      WINDOWPLACEMENT wpl;
      wpl.length = sizeof wpl;
      if (GetWindowPlacement(hwnd, &wpl))
        ConsolePosition = {wpl.rcNormalPosition.left, wpl.rcNormalPosition.top,
                           wpl.rcNormalPosition.right, wpl.rcNormalPosition.bottom};
      DeleteObject(brush);
      window = edit = nullptr;
      return 0;
    }
    case WM_SIZE:
      MoveWindow(edit, 0, 0, LOWORD(lp), HIWORD(lp), TRUE);
      ShowWindow(edit, SW_SHOW);
      return 0;
    case WM_SETFOCUS:
      SetFocus(edit);
      return 0;
    case WM_CLOSE:
      ShowWindow(hwnd, SW_HIDE);
      return 0;
    case WM_CTLCOLOREDIT:
    case WM_CTLCOLORSTATIC:
      SetTextColor(HDC(wp), kText);
      SetBkColor(HDC(wp), kBack);
      return LRESULT(brush);
  }
  return DefWindowProcA(hwnd, msg, wp, lp);
}
