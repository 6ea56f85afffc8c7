// The command-line panel.
#include "plugins/cmdpanel.h"

#include <cstdio>
#include <cstring>

#include "settings/settings.h"
#include "core/log.h"
#include "core/notify.h"
#include "plugins/commands.h"
#include "plugins/shellcmd.h"
#include "ui/glob.h"
#include "ui/keyb.h"
#include "ui/layoutgeo.h"

namespace {
constexpr int ID_COMBO = 1020;
constexpr int CMD_EXECUTE = 10004;
constexpr int kHistoryItems = 32;  // commands kept in the combo's list
constexpr int kGap = 8;            // between the prompt and the combo box

const KeyEntry kCmdlineKeys[] = {
    {0, VK_RETURN, CMD_EXECUTE, "Execute"},
    {0, 0, 0, nullptr},
};

HWND panel = nullptr;  // the panel window (one)
HWND combo = nullptr;  // its combo box

// Measures with FixedFont, the font Paint draws with, so that the width fits the drawn text. A
// prompt 50 wide puts the combo at 58, and the text, drawn from 2, ends at 52.
int PromptWidth(HWND window) {
  HDC dc = GetDC(window);
  HGDIOBJ old = SelectObject(dc, FixedFont);
  SIZE s = {0, 0};
  GetTextExtentPoint32A(dc, CommandLineInterpreter, (int)strnlen(CommandLineInterpreter, 259), &s);
  SelectObject(dc, old);
  ReleaseDC(window, dc);
  return s.cx;
}

void Arrange(HWND window) {
  RECT rc;
  GetClientRect(window, &rc);
  int x = PromptWidth(window) + kGap;
  // The height given to a drop-down combo includes its open list, hence the extra 200. In a panel
  // narrower than the prompt the width stops at 0 instead of going negative.
  MoveWindow(combo, x, 0, rc.right > x ? rc.right - x : 0, rc.bottom + 200, TRUE);
  InvalidateRect(window, nullptr, TRUE);
}

void Paint(HWND window) {
  PAINTSTRUCT ps;
  HDC dc = BeginPaint(window, &ps);
  RECT rc;
  GetClientRect(window, &rc);
  FillSolid(dc, &rc, FaceColor);
  HGDIOBJ old = SelectObject(dc, FixedFont);
  SetBkMode(dc, TRANSPARENT);
  SetTextColor(dc, RGB(0, 0, 0));
  TextOutA(dc, 2, 3, CommandLineInterpreter, (int)strnlen(CommandLineInterpreter, 259));
  SelectObject(dc, old);
  EndPaint(window, &ps);
}

void Remember(const char* text) {
  // The search ignores case, so running "DIR" after "dir" replaces the old entry instead of adding
  // a second one.
  int at = (int)SendMessageA(combo, CB_FINDSTRINGEXACT, (WPARAM)-1, (LPARAM)text);
  if (at >= 0) SendMessageA(combo, CB_DELETESTRING, (WPARAM)at, 0);
  SendMessageA(combo, CB_INSERTSTRING, 0, (LPARAM)text);
  // Index 32 is the 33rd entry, the oldest one, since new texts go in at 0.
  while (SendMessageA(combo, CB_GETCOUNT, 0, 0) > kHistoryItems)
    SendMessageA(combo, CB_DELETESTRING, kHistoryItems, 0);
}

void Execute() {
  char text[261];
  GetWindowTextA(combo, text, sizeof text);
  text[260] = 0;
  if (!text[0]) return;
  // The result is not looked at: a text that started nothing is remembered and cleared too.
  RunCommandLine(text);
  Remember(text);
  SetWindowTextA(combo, "");
}

void Notified(uint32_t) {
  // The prompt's width follows this setting, so a change moves the combo as well as redrawing the
  // text.
  if (panel && IsNotified(NTF_Settings) && SettingChanged(CommandLineInterpreter)) Arrange(panel);
}
}  // namespace

bool RunCommandLine(const char* text) {
  // A plug-in's command by its name, with the rest as its parameters.
  size_t n = 0;
  while (text[n] && text[n] != ' ' && text[n] != '\t') n++;
  // A text that starts with a blank has no first word and goes straight to the shell. For "foo
  // bar" n is 3, the name "foo" and the parameters "bar".
  if (n) {
    char name[261];
    snprintf(name, sizeof name, "%.*s", (int)n, text);
    const char* parameters = text + n;
    while (*parameters == ' ' || *parameters == '\t') parameters++;
    for (int32_t i = 0; i < CommandCount(); i++)
      if (strcmp(CommandAt(i)->name, name) == 0) return RunCommand(name, parameters);
  }
  return RunShellCommand(text, nullptr);
}

LRESULT CALLBACK CmdlineWindowProc(HWND window, UINT msg, WPARAM wp, LPARAM lp) {
  switch (msg) {
    case WM_CREATE:
      panel = window;
      combo = CreateWindowExA(
          0, "COMBOBOX", "", WS_CHILD | WS_VISIBLE | WS_VSCROLL | CBS_DROPDOWN | CBS_AUTOHSCROLL, 0,
          0, 10, 200, window, (HMENU)(INT_PTR)ID_COMBO, AppInstance, nullptr);
      SendMessageA(combo, WM_SETFONT, (WPARAM)FixedFont, 0);
      SendMessageA(combo, CB_LIMITTEXT, 260, 0);
      Subscribe(Notified, 0);
      return 0;
    case WM_DESTROY:
      Unsubscribe(Notified, 0);
      Keyb_UnregisterWindow(window);
      // Clearing panel makes a late Notified do nothing.
      panel = combo = nullptr;
      return 0;
    case WM_SIZE:
      Arrange(window);
      return 0;
    case WM_PAINT:
      Paint(window);
      return 0;
    case WM_SETFOCUS:
    case WM_LBUTTONDOWN:
    case WM_RBUTTONUP:
      // Focusing the combo brings CBN_SETFOCUS back through WM_COMMAND, which registers the Enter
      // key below.
      SetFocus(combo);
      return 0;
    case WM_COMMAND:
      if (LOWORD(wp) == CMD_EXECUTE) {
        Execute();
        return 0;
      }
      if (LOWORD(wp) == ID_COMBO && HIWORD(wp) == CBN_SETFOCUS) {
        Holder_FocusPanel(window);
        // Enter is bound while the combo has the focus and released when it loses it.
        Keyb_Register(window, kCmdlineKeys);
      } else if (LOWORD(wp) == ID_COMBO && HIWORD(wp) == CBN_KILLFOCUS) {
        Keyb_Unregister(window, kCmdlineKeys);
      }
      return 0;
  }
  return DefWindowProcA(window, msg, wp, lp);
}
