// The command-line panel's window: the prompt, the combo box and its keys.
#include "views/cmdline_win32.h"

#include <cstdio>
#include <cstring>

#include "core/log.h"
#include "core/notify.h"
#include "plugins/shellcmd.h"
#include "settings/settings.h"
#include "ui/cmdids.h"
#include "ui/glob.h"
#include "ui/keyb.h"
#include "ui/layoutgeo.h"
#include "views/cmdline.h"

namespace {
constexpr int ID_COMBO = 1020;
constexpr int kGap = 8;  // between the prompt and the combo box

const KeyEntry kCmdlineKeys[] = {
    {0, VK_RETURN, CM_ExecuteCommand, "Execute"},
    {0, 0, 0, nullptr},
};

HWND panel = nullptr;  // the panel window (one)
HWND combo = nullptr;  // its combo box

// Measures with the font that Paint uses, otherwise the combo box would overlap the prompt or
// leave a hole.
int PromptWidth(HWND window) {
  HDC dc = GetDC(window);
  HGDIOBJ old = SelectObject(dc, FixedFont);
  SIZE s = {0, 0};
  GetTextExtentPoint32A(dc, CommandLineInterpreter, (int)strnlen(CommandLineInterpreter, 259), &s);
  SelectObject(dc, old);
  ReleaseDC(window, dc);
  return s.cx;
}

// Places the combo box after the prompt: a prompt of 100 pixels in a panel of 500 gives x 108 and
// width 392. A panel narrower than the prompt gives width 0, not a negative one.
void Arrange(HWND window) {
  RECT rc;
  GetClientRect(window, &rc);
  int x = PromptWidth(window) + kGap;
  // For a drop-down combo box the height includes the opened list, hence the extra 200.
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

// The combo's list: the model's history, newest first.
void FillHistory() {
  SendMessageA(combo, CB_RESETCONTENT, 0, 0);
  for (int32_t i = 0; i < Cmdline_HistoryCount(); i++)
    SendMessageA(combo, CB_ADDSTRING, 0, (LPARAM)Cmdline_HistoryAt(i));
}

bool RunShell(const char* command) { return RunShellCommand(command, nullptr); }

void Execute() {
  char text[261];
  // The text is read before FillHistory, which resets the combo box.
  GetWindowTextA(combo, text, sizeof text);
  text[260] = 0;
  if (!text[0]) return;
  Cmdline_Execute(text);
  FillHistory();
  SetWindowTextA(combo, "");
}

void Notified(uint32_t) {
  // The prompt is the setting's own text, so a new interpreter changes its width and moves the
  // combo box.
  if (panel && IsNotified(NTF_Settings) && SettingChanged(CommandLineInterpreter)) Arrange(panel);
}
}  // namespace

LRESULT CALLBACK CmdlineWindowProc(HWND window, UINT msg, WPARAM wp, LPARAM lp) {
  switch (msg) {
    case WM_CREATE:
      panel = window;
      CmdlineInit();
      Cmdline_SetShellRunner(RunShell);
      combo = CreateWindowExA(
          0, "COMBOBOX", "", WS_CHILD | WS_VISIBLE | WS_VSCROLL | CBS_DROPDOWN | CBS_AUTOHSCROLL, 0,
          0, 10, 200, window, (HMENU)(INT_PTR)ID_COMBO, AppInstance, nullptr);
      SendMessageA(combo, WM_SETFONT, (WPARAM)FixedFont, 0);
      // The limit matches the 261-byte buffer in Execute and the text size of the model.
      SendMessageA(combo, CB_LIMITTEXT, 260, 0);
      Subscribe(Notified, 0);
      return 0;
    case WM_DESTROY:
      // Notifications stop before the window handles are cleared, and the runner is removed so the
      // model no longer calls into this panel.
      Unsubscribe(Notified, 0);
      Keyb_UnregisterWindow(window);
      Cmdline_SetShellRunner(nullptr);
      CmdlineDone();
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
      // The panel keeps no focus of its own. Passing it to the combo box raises CBN_SETFOCUS
      // below, and that is what registers the keys.
      SetFocus(combo);
      return 0;
    case WM_COMMAND:
      if (LOWORD(wp) == CM_ExecuteCommand) {
        Execute();
        return 0;
      }
      if (LOWORD(wp) == ID_COMBO && HIWORD(wp) == CBN_SETFOCUS) {
        Holder_FocusPanel(window);
        Keyb_Register(window, kCmdlineKeys);
      } else if (LOWORD(wp) == ID_COMBO && HIWORD(wp) == CBN_KILLFOCUS) {
        // Enter stays bound to this panel only while the combo box has the focus.
        Keyb_Unregister(window, kCmdlineKeys);
      }
      return 0;
  }
  return DefWindowProcA(window, msg, wp, lp);
}
