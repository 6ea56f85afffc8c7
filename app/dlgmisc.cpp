#include "app/dlgmisc.h"

#include <windows.h>

#include <cstdio>
#include <cstring>

#include "ui/glob.h"

namespace {

constexpr int ID_PROMPT = 890;
constexpr int ID_COMBO = 1020;

struct InputState {
  const char* prompt;
  char* value;
  char* history;
};

// A DLGTEMPLATE in memory: caption, prompt, combo box, OK and Cancel.
struct TemplateWriter {
  WORD buffer[1024];
  WORD* at = buffer;
  void word(WORD w) { *at++ = w; }
  void text(const char* s) {
    do word(static_cast<WORD>(static_cast<unsigned char>(*s)));
    while (*s++);
  }
  void align() {
    while ((reinterpret_cast<uintptr_t>(at) & 3) != 0) word(0);
  }
  void item(DWORD style, short x, short y, short cx, short cy, WORD id, WORD cls,
            const char* title) {
    align();
    DLGITEMTEMPLATE it = {style | WS_CHILD | WS_VISIBLE, 0, x, y, cx, cy, id};
    memcpy(at, &it, sizeof it);
    at += sizeof it / sizeof(WORD);
    word(0xFFFF);
    word(cls);
    text(title);
    word(0);
  }
};

INT_PTR CALLBACK InputProc(HWND dlg, UINT msg, WPARAM wp, LPARAM lp) {
  InputState* st = reinterpret_cast<InputState*>(GetWindowLongPtrA(dlg, DWLP_USER));
  switch (msg) {
    case WM_INITDIALOG: {
      SetWindowLongPtrA(dlg, DWLP_USER, lp);
      st = reinterpret_cast<InputState*>(lp);
      SetDlgItemTextA(dlg, ID_PROMPT, st->prompt);
      HWND combo = GetDlgItem(dlg, ID_COMBO);
      SendMessageA(combo, WM_SETFONT, (WPARAM)FixedFont, 0);
      if (st->history) {
        char copy[INPUT_VALUE_SIZE];
        snprintf(copy, sizeof copy, "%s", st->history);
        for (char* line = strtok(copy, "\n"); line; line = strtok(nullptr, "\n"))
          SendMessageA(combo, CB_ADDSTRING, 0, (LPARAM)line);
      }
      SetWindowTextA(combo, st->value);
      SetFocus(combo);
      return FALSE;
    }
    case WM_COMMAND:
      if (LOWORD(wp) == IDOK) {
        HWND combo = GetDlgItem(dlg, ID_COMBO);
        GetWindowTextA(combo, st->value, INPUT_VALUE_SIZE);
        if (st->history) {
          int count = (int)SendMessageA(combo, CB_GETCOUNT, 0, 0);
          static char items[32][INPUT_VALUE_SIZE];
          const char* list[32];
          if (count > 32) count = 32;
          for (int i = 0; i < count; i++) {
            items[i][0] = 0;
            if (SendMessageA(combo, CB_GETLBTEXTLEN, i, 0) < (LRESULT)INPUT_VALUE_SIZE)
              SendMessageA(combo, CB_GETLBTEXT, i, (LPARAM)items[i]);
            list[i] = items[i];
          }
          StoreHistory(st->value, list, count, st->history);
        }
        EndDialog(dlg, 1);
        return TRUE;
      }
      if (LOWORD(wp) == IDCANCEL) {
        EndDialog(dlg, 0);
        return TRUE;
      }
      break;
  }
  return FALSE;
}

}  // namespace

void StoreHistory(const char* value, const char* const* items, int count, char* history) {
  char out[INPUT_VALUE_SIZE];
  snprintf(out, sizeof out, "%s", value);
  for (int i = 0; i < count; i++) {
    if (strcmp(items[i], value) == 0) continue;
    char next[INPUT_VALUE_SIZE];
    if (snprintf(next, sizeof next, "%s\n%s", items[i], out) >= (int)sizeof next) break;
    memcpy(out, next, sizeof out);
  }
  memcpy(history, out, INPUT_VALUE_SIZE);
}

bool InputDialogV(const char* titles, char* value, char* history, va_list args) {
  if (!titles || !value) return false;
  char format[1024];
  if ((uintptr_t)titles < 0x10000) {
    if (!LoadStringA(AppInstance, (UINT)(uintptr_t)titles, format, sizeof format)) return false;
  } else {
    snprintf(format, sizeof format, "%s", titles);
  }
  char text[1024];
  vsnprintf(text, sizeof text, format, args);
  char* feed = strchr(text, '\n');
  const char* prompt = "";
  if (feed) {
    *feed = 0;
    prompt = feed + 1;
  }
  TemplateWriter w;
  DLGTEMPLATE t = {DS_MODALFRAME | DS_CENTER | DS_SETFONT | WS_POPUP | WS_CAPTION | WS_SYSMENU,
                   0,
                   4,
                   0,
                   0,
                   240,
                   62};
  memcpy(w.at, &t, sizeof t);
  w.at += sizeof t / sizeof(WORD);
  w.word(0);  // no menu
  w.word(0);  // the standard class
  w.text(text);
  w.word(8);
  w.text("MS Shell Dlg");
  w.item(SS_LEFT, 7, 6, 226, 10, ID_PROMPT, 0x0082, "");
  w.item(CBS_DROPDOWN | CBS_AUTOHSCROLL | WS_VSCROLL | WS_TABSTOP, 7, 18, 226, 80, ID_COMBO, 0x0085,
         "");
  w.item(BS_DEFPUSHBUTTON | WS_TABSTOP, 128, 40, 50, 14, IDOK, 0x0080, "OK");
  w.item(BS_PUSHBUTTON | WS_TABSTOP, 183, 40, 50, 14, IDCANCEL, 0x0080, "Cancel");
  InputState st = {prompt, value, history};
  return DialogBoxIndirectParamA(AppInstance, reinterpret_cast<DLGTEMPLATE*>(w.buffer),
                                 GetActiveWindow(), InputProc, (LPARAM)&st) == 1;
}
