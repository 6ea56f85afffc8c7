/*
 * Puts up the shell's modal dialogs: text input, options, just-in-time setup, the notice on
 * missing debug information and the data guards. The input dialog is laid out in memory from the
 * caller's text, while the others are loaded from numbered resources. Their procedures fill the
 * controls on WM_INITDIALOG and copy them back when a button confirms, into the caller's buffers,
 * the settings, the registry or the guard slots. FillCombo and StoreCombo move a value and its
 * history for both the input and the options dialog. The brushes, the saved edit procedure and the
 * static buffers are shared state that serves one open copy of each dialog at a time.
 */
#include "app/dlgmisc.h"

#include <windows.h>

#include <cstdio>
#include <cstring>

#include "core/fatal.h"
#include "core/log.h"
#include "engine/guard.h"
#include "engine/program.h"
#include "settings/settings.h"
#include "ui/gifres.h"
#include "ui/glob.h"
#include "ui/keyb.h"

namespace {

constexpr int ID_PROMPT = 890;
constexpr int ID_COMBO = 1020;

// Carries the request from InputDialogV to InputProc. It lives on the stack of InputDialogV, which
// is enough because the modal call returns only after the dialog has ended. The value and history
// buffers are the caller's; history may be null.
struct InputState {
  const char* prompt;
  char* value;
  char* history;
};

// A DLGTEMPLATE in memory: caption, prompt, combo box, OK and Cancel.
struct TemplateWriter {
  // The dialog manager wants the template on a four-byte boundary, which the pointer member next
  // to this array gives the whole struct. The writing methods do not check for the end, so whoever
  // adds text must keep the total within these 1024 words.
  WORD buffer[1024];
  // Points into this very object, so a copied writer would go on writing into the original's
  // buffer.
  WORD* at = buffer;
  void word(WORD w) { *at++ = w; }
  // Widens each byte to a 16-bit character, the final zero included, so "OK" takes three words.
  // The cast through unsigned char keeps a byte such as 0xE9 at 0x00E9; as a signed char it would
  // become 0xFFE9.
  void text(const char* s) {
    do word(static_cast<WORD>(static_cast<unsigned char>(*s)));
    while (*s++);
  }
  // Each item of a template has to begin on a four-byte boundary. Writing goes by two-byte words,
  // so at most one zero is added: from offset 6 to offset 8.
  void align() {
    while ((reinterpret_cast<uintptr_t>(at) & 3) != 0) word(0);
  }
  // Writes one control in the order Windows reads it: the fixed part, the class, the title, and a
  // zero for no creation data. The word 0xFFFF says that a class number follows instead of a name:
  // 0x0080 is a button, 0x0082 a static, 0x0085 a combo box.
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

// The history is one string with an entry per line. strtok writes into what it splits, hence the
// copy, and it skips empty lines: "a\n\nb" gives the two entries a and b. A null history gives an
// empty list.
void FillCombo(HWND combo, const char* value, const char* history) {
  SendMessageA(combo, CB_RESETCONTENT, 0, 0);
  char copy[INPUT_VALUE_SIZE];
  snprintf(copy, sizeof copy, "%s", history ? history : "");
  for (char* line = strtok(copy, "\n"); line; line = strtok(nullptr, "\n"))
    SendMessageA(combo, CB_ADDSTRING, 0, (LPARAM)line);
  // Comes after the reset, which clears the edit field together with the list.
  SetWindowTextA(combo, value);
}

// The combo's text into the value and its list into the history.
void StoreCombo(HWND combo, char* value, char* history) {
  // The value buffer must hold INPUT_VALUE_SIZE bytes, whichever dialog calls; longer text is cut
  // to fit.
  GetWindowTextA(combo, value, INPUT_VALUE_SIZE);
  int count = (int)SendMessageA(combo, CB_GETCOUNT, 0, 0);
  // Static to keep this large array off the stack. The pointers in `list` lead into it, so they
  // are good only until the next call.
  static char items[32][INPUT_VALUE_SIZE];
  const char* list[32];
  if (count > 32) count = 32;
  for (int i = 0; i < count; i++) {
    items[i][0] = 0;
    // CB_GETLBTEXT takes no buffer size, so the length is asked for first. It does not count the
    // final NUL, hence "less than"; an entry that is too long stays an empty string.
    if (SendMessageA(combo, CB_GETLBTEXTLEN, i, 0) < (LRESULT)INPUT_VALUE_SIZE)
      SendMessageA(combo, CB_GETLBTEXT, i, (LPARAM)items[i]);
    list[i] = items[i];
  }
  if (history) StoreHistory(value, list, count, history);
}

// Declared ahead because InputProc needs it; the definition stands further down, in the same
// unnamed namespace.
HBITMAP CaptionPicture(int id);
constexpr COLORREF kInputOrange = RGB(238, 126, 27);
HBRUSH input_brush = nullptr;  // the orange of the input dialog, while one is open

INT_PTR CALLBACK InputProc(HWND dlg, UINT msg, WPARAM wp, LPARAM lp) {
  // Null until WM_INITDIALOG has stored the pointer, and some messages arrive before that, so only
  // cases that come later may use `st`.
  InputState* st = reinterpret_cast<InputState*>(GetWindowLongPtrA(dlg, DWLP_USER));
  switch (msg) {
    case WM_CTLCOLORDLG:
      SetTextColor((HDC)wp, RGB(255, 255, 255));
      return (INT_PTR)input_brush;
    case WM_CTLCOLORSTATIC:
      SetTextColor((HDC)wp, RGB(0, 0, 0));
      // The colour behind the letters is set apart from the brush; both have to be the same
      // orange, or the prompt would stand in a box of another colour.
      SetBkColor((HDC)wp, kInputOrange);
      return (INT_PTR)input_brush;
    case WM_DRAWITEM:
      // 710 and 720 are the strips along the top and the bottom edge that InputDialogV puts into
      // the template.
      if (wp == 710 || wp == 720)
        StretchToItem((const DRAWITEMSTRUCT*)lp, CaptionPicture(wp == 710 ? 260 : 270));
      return TRUE;
    case WM_DESTROY:
      DeleteObject(input_brush);
      // Once null, a late colour message returns 0, which asks for the default colours instead of
      // naming a deleted brush.
      input_brush = nullptr;
      return FALSE;
    case WM_INITDIALOG: {
      SetWindowLongPtrA(dlg, DWLP_USER, lp);
      st = reinterpret_cast<InputState*>(lp);
      input_brush = CreateSolidBrush(kInputOrange);
      SetDlgItemTextA(dlg, ID_PROMPT, st->prompt);
      HWND combo = GetDlgItem(dlg, ID_COMBO);
      SendMessageA(combo, WM_SETFONT, (WPARAM)FixedFont, 0);
      // A value that begins with a line feed is shown without it, and not selected.
      bool plain = st->value[0] == '\n';
      // The old length is just the right count: for "\nabc" it is 4, which moves "abc" and its
      // NUL. This changes the caller's buffer at once, before OK or Cancel is chosen.
      if (plain) memmove(st->value, st->value + 1, strlen(st->value));
      FillCombo(combo, st->value, st->history);
      // The low word is the start and the high word the end of the selection: 0 and -1 select all
      // the text, a start of -1 selects nothing.
      SendMessageA(combo, CB_SETEDITSEL, 0, plain ? MAKELPARAM(-1, 0) : MAKELPARAM(0, -1));
      SetFocus(combo);
      // FALSE tells the dialog manager that the focus is already placed; TRUE would have it choose
      // a control itself.
      return FALSE;
    }
    case WM_COMMAND:
      if (LOWORD(wp) == IDOK) {
        StoreCombo(GetDlgItem(dlg, ID_COMBO), st->value, st->history);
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

// The formatted text is split at its first line feed: "Find\nText to look for" gives the caption
// "Find" and the prompt "Text to look for"; without a line feed the prompt is empty. The value
// buffer needs INPUT_VALUE_SIZE bytes, since StoreCombo fills up to that many.
bool InputDialogV(const char* titles, char* value, char* history, va_list args) {
  if (!titles || !value) return false;
  char format[1024];
  // Windows keeps the lowest 64 KB of the address space unmapped, so so small a "pointer" can only
  // be the number of a string resource.
  if ((uintptr_t)titles < 0x10000) {
    if (!LoadStringA(AppInstance, (UINT)(uintptr_t)titles, format, sizeof format)) return false;
  } else {
    snprintf(format, sizeof format, "%s", titles);
  }
  char text[1024];
  vsnprintf(text, sizeof text, format, args);
  // The split comes after the formatting, so a line feed brought in by an argument counts as well.
  char* feed = strchr(text, '\n');
  const char* prompt = "";
  if (feed) {
    *feed = 0;
    prompt = feed + 1;
  }
  TemplateWriter w;
  // The 6 is the number of items and must match the w.item calls below. DS_SETFONT promises that a
  // point size and a font name follow the caption; without the flag, those words would be read as
  // part of the first item.
  DLGTEMPLATE t = {DS_MODALFRAME | DS_CENTER | DS_SETFONT | WS_POPUP | WS_CAPTION | WS_SYSMENU,
                   0,
                   6,
                   0,
                   0,
                   240,
                   62};
  memcpy(w.at, &t, sizeof t);
  w.at += sizeof t / sizeof(WORD);
  w.word(0);  // no menu
  w.word(0);  // the standard class
  // The template's buffer holds a caption of a title's length; a longer one is cut there, so
  // a plug-in's long title cannot run past it.
  char caption[INPUT_VALUE_SIZE];
  snprintf(caption, sizeof caption, "%s", text);
  w.text(caption);
  w.word(8);
  w.text("MS Shell Dlg");
  // The bottom strip starts at 58 and is 4 high, which ends it at 62, the height of the dialog; a
  // change of height has to move it too.
  w.item(SS_OWNERDRAW, 0, 0, 240, 4, 710, 0x0082, "");
  w.item(SS_OWNERDRAW, 0, 58, 240, 4, 720, 0x0082, "");
  w.item(SS_LEFT, 7, 6, 226, 10, ID_PROMPT, 0x0082, "");
  // The height of 80 includes the list when it is dropped down, which is why it exceeds the
  // dialog's own height.
  w.item(CBS_DROPDOWN | CBS_AUTOHSCROLL | WS_VSCROLL | WS_TABSTOP, 7, 18, 226, 80, ID_COMBO, 0x0085,
         "");
  w.item(BS_DEFPUSHBUTTON | WS_TABSTOP, 128, 40, 50, 14, IDOK, 0x0080, "OK");
  // 183 + 50 ends at 233, the right edge of the prompt and of the combo box (7 + 226).
  w.item(BS_PUSHBUTTON | WS_TABSTOP, 183, 40, 50, 14, IDCANCEL, 0x0080, "Cancel");
  // The prompt points into `text`, a local that outlives the dialog.
  InputState st = {prompt, value, history};
  // Only OK ends with 1. Cancel gives 0 and a dialog that could not be created gives -1, so both
  // count as false.
  return DialogBoxIndirectParamA(AppInstance, reinterpret_cast<DLGTEMPLATE*>(w.buffer),
                                 GetActiveWindow(), InputProc, (LPARAM)&st) == 1;
}

// ---- The shell's other dialogs ------------------------------------------------------------

void OpenPluginControl(int page);  // the navigators (app/navigator)
const char* ProductBanner();       // the shell

namespace {
constexpr int ID_CAPTION = 700;  // the owner-drawn caption picture of every dialog

// A caption picture: drawn stretched into its static, with a sunken edge when asked.
void DrawCaption(const DRAWITEMSTRUCT* item, HBITMAP picture, bool sunken) {
  // Without a picture the edge is still drawn. It comes last because the stretched picture would
  // cover it.
  if (picture) StretchToItem(item, picture);
  if (sunken) {
    RECT rc = item->rcItem;
    DrawEdge(item->hDC, &rc, EDGE_SUNKEN, BF_RECT);
  }
}

// The picture cache keys on names: "#250" is resource 250 to the system too.
HBITMAP CaptionPicture(int id) {
  // The longest int takes 11 characters, so the name fits with "#" and its NUL. The bitmap comes
  // from the cache, and the dialogs here do not delete it.
  char name[16];
  snprintf(name, sizeof name, "#%d", id);
  return GIF_CacheImage(name);
}

// ---- Options ----

enum BoundKind { BOUND_Check, BOUND_Text, BOUND_Number, BOUND_Paths };
// `kind` tells what the untyped pointer leads to: a uint8_t for Check, an int32_t for Number,
// SETTING_TEXT_SIZE characters for Text and SOURCE_SEARCH_PATHS_SIZE for Paths. A wrong kind would
// make ApplyOptions write the wrong number of bytes.
struct BoundControl {
  int id;
  void* variable;
  BoundKind kind;
};
// FillOptions and ApplyOptions both walk this table, so one row is enough to load and store an
// option. The program arguments are missing here because their combo box also carries a history.
const BoundControl kOptionControls[] = {
    {470, CommandLineInterpreter, BOUND_Text},
    {580, &ExecuteStartupCode, BOUND_Check},
    {1050, &TraceOverLibraryCalls, BOUND_Check},
    {680, HotKey, BOUND_Text},
    {550, &ContextHelpDelay, BOUND_Number},
    {750, LogFilename, BOUND_Text},
    {690, &HyperlinkSymbols, BOUND_Check},
    {1120, WorkspaceFilename, BOUND_Text},
    {830, OptionsFilename, BOUND_Text},
    {960, &ShowStdMenu, BOUND_Check},
    {770, &MasterMode, BOUND_Check},
    {1130, &WriteReadOnly, BOUND_Check},
    {990, SourceSearchPaths, BOUND_Paths},
    {940, &SearchSourceInSubfolders, BOUND_Check},
    {950, &ShowFormatWarning, BOUND_Check},
};
constexpr int ID_ARGUMENTS = 400, ID_HOTKEY = 680, ID_APPLY = 390, ID_FLUSH = 560;
WNDPROC hotkey_edit_proc = nullptr;  // the edit's own procedure under our subclass
bool options_filling = false;        // the controls are being filled: no change to note

// Source paths keep their line breaks as line feeds; the edit wants CR LF.
void SetPathsText(HWND edit, const char* paths) {
  // Twice the size, since in the worst case every character is a line feed and becomes two.
  static char text[SOURCE_SEARCH_PATHS_SIZE * 2];
  size_t n = 0;
  // Keeps room for a CR, an LF and the NUL in each round, so a pair is never split at the end.
  for (const char* p = paths; *p && n + 3 < sizeof text; p++) {
    if (*p == '\n') text[n++] = '\r';
    text[n++] = *p;
  }
  text[n] = 0;
  SetWindowTextA(edit, text);
}

void GetPathsText(HWND edit, char* out) {
  static char text[SOURCE_SEARCH_PATHS_SIZE * 2];
  GetWindowTextA(edit, text, sizeof text);
  size_t n = 0;
  // A dropped CR takes no room in the output; the + 1 keeps a byte for the NUL.
  for (const char* p = text; *p && n + 1 < SOURCE_SEARCH_PATHS_SIZE; p++)
    if (*p != '\r') out[n++] = *p;
  out[n] = 0;
}

void FillOptions(HWND dlg) {
  // Setting an edit's text sends EN_CHANGE to the dialog while this function is still running; the
  // flag keeps OptionsProc from taking that for a change by the user.
  options_filling = true;
  FillCombo(GetDlgItem(dlg, ID_ARGUMENTS), Arguments, ArgumentsHistory);
  for (const BoundControl& c : kOptionControls) {
    HWND h = GetDlgItem(dlg, c.id);
    switch (c.kind) {
      case BOUND_Check:
        CheckDlgButton(dlg, c.id, *(uint8_t*)c.variable ? BST_CHECKED : BST_UNCHECKED);
        break;
      case BOUND_Text:
        // The limit holds for typing and leaves a byte for the NUL, so that ApplyOptions reads
        // back all that the user could enter.
        SendMessageA(h, EM_LIMITTEXT, SETTING_TEXT_SIZE - 1, 0);
        SetWindowTextA(h, (const char*)c.variable);
        break;
      case BOUND_Number:
        SetDlgItemInt(dlg, c.id, (UINT) * (int32_t*)c.variable, FALSE);
        break;
      case BOUND_Paths:
        SetPathsText(h, (const char*)c.variable);
        break;
    }
  }
  options_filling = false;
}

void ApplyOptions(HWND dlg) {
  // Serves both OK and Apply, so Cancel after Apply does not take back what was applied.
  StoreCombo(GetDlgItem(dlg, ID_ARGUMENTS), Arguments, ArgumentsHistory);
  for (const BoundControl& c : kOptionControls) {
    switch (c.kind) {
      case BOUND_Check:
        *(uint8_t*)c.variable = IsDlgButtonChecked(dlg, c.id) == BST_CHECKED;
        break;
      case BOUND_Text:
        GetDlgItemTextA(dlg, c.id, (char*)c.variable, SETTING_TEXT_SIZE);
        break;
      case BOUND_Number:
        *(int32_t*)c.variable = (int32_t)GetDlgItemInt(dlg, c.id, nullptr, FALSE);
        break;
      case BOUND_Paths:
        GetPathsText(GetDlgItem(dlg, c.id), (char*)c.variable);
        break;
    }
  }
  // Has to come before Apply is disabled. Leaving an edit sends the dialog a notification that
  // enables Apply again, and a disabled button that kept the focus would leave the keyboard
  // without a target.
  SetFocus(dlg);
  EnableWindow(GetDlgItem(dlg, ID_APPLY), FALSE);
  // Comes after the loop, so that the snapshot sees all the new values.
  TakeSettingsSnapshot(true);
}

uint8_t HeldModifiers() {
  uint8_t m = 0;
  // The top bit of the result marks a key as held, which makes the short negative. GetKeyState
  // answers for the moment of the message being handled, so it matches the key press even when
  // that waited in the queue.
  if (GetKeyState(VK_SHIFT) < 0) m |= KEYS_SHIFT;
  if (GetKeyState(VK_CONTROL) < 0) m |= KEYS_CTRL;
  if (GetKeyState(VK_MENU) < 0) m |= KEYS_ALT;
  return m;
}

// The hot-key edit takes no typed characters: each key press becomes the key's name.
LRESULT CALLBACK HotKeyEditProc(HWND edit, UINT msg, WPARAM wp, LPARAM lp) {
  switch (msg) {
    case WM_KEYDOWN:
    case WM_SYSKEYDOWN: {
      // These three are left to the edit's own procedure and never become a hot key's name.
      if (wp == VK_TAB || wp == VK_RETURN || wp == VK_ESCAPE) break;
      char text[KEY_TEXT_SIZE];
      if (HotKeyEditText(HeldModifiers(), (int)wp, text)) {
        SetWindowTextA(edit, text);
        // Not every system reports a change made by WM_SETTEXT: the dialog hears of it here.
        SendMessageA(GetParent(edit), WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(edit), EN_CHANGE),
                     (LPARAM)edit);
      }
      // The edit does not see the key, so Delete or an arrow is offered as a hot key and does not
      // edit the text.
      return 0;
    }
    // The same key press also yields a character message; let through, it would add the letter to
    // the name just set.
    case WM_CHAR:
    case WM_SYSCHAR:
      if (wp == VK_TAB || wp == VK_RETURN || wp == VK_ESCAPE) break;
      return 0;
    case WM_GETDLGCODE:
      // Adds to the edit's own answer instead of replacing it. Without DLGC_WANTALLKEYS the dialog
      // manager would keep keys such as the arrows for moving between controls.
      return CallWindowProcA(hotkey_edit_proc, edit, msg, wp, lp) | DLGC_WANTALLKEYS;
  }
  return CallWindowProcA(hotkey_edit_proc, edit, msg, wp, lp);
}

INT_PTR CALLBACK OptionsProc(HWND dlg, UINT msg, WPARAM wp, LPARAM lp) {
  static HBRUSH invalid_brush;
  switch (msg) {
    case WM_INITDIALOG: {
      char caption[300];
      const char* banner = ProductBanner();
      const char* comma = strchr(banner, ',');
      // Takes the banner up to its first comma, or whole when it has none: "Abc, def" gives the
      // caption "Abc Options".
      int n = comma ? (int)(comma - banner) : (int)strlen(banner);
      snprintf(caption, sizeof caption, "%.*s Options", n, banner);
      SetWindowTextA(dlg, caption);
      SendDlgItemMessageA(dlg, ID_HOTKEY, WM_SETFONT, (WPARAM)FixedFont, 0);
      // The call returns the procedure it replaces, which HotKeyEditProc needs for everything it
      // does not handle itself.
      hotkey_edit_proc = (WNDPROC)SetWindowLongPtrA(GetDlgItem(dlg, ID_HOTKEY), GWLP_WNDPROC,
                                                    (LONG_PTR)HotKeyEditProc);
      invalid_brush = CreateSolidBrush(RGB(255, 200, 200));
      FillOptions(dlg);
      // After the filling, so the dialog opens with nothing to apply.
      EnableWindow(GetDlgItem(dlg, ID_APPLY), FALSE);
      return TRUE;
    }
    case WM_DESTROY:
      DeleteObject(invalid_brush);
      invalid_brush = nullptr;
      break;
    case WM_DRAWITEM:
      if (wp == ID_CAPTION) DrawCaption((const DRAWITEMSTRUCT*)lp, CaptionPicture(370), false);
      return TRUE;
    case WM_CTLCOLOREDIT:
      if ((HWND)lp == GetDlgItem(dlg, ID_HOTKEY)) {
        char text[KEY_TEXT_SIZE];
        GetWindowTextA((HWND)lp, text, sizeof text);
        // Judged anew at each painting, so no flag has to follow the text. The background colour
        // lies behind the letters and the brush fills the rest, hence the same pink for both.
        if (!HotKeyTextValid(text)) {
          SetBkColor((HDC)wp, RGB(255, 200, 200));
          return (INT_PTR)invalid_brush;
        }
      }
      break;
    case WM_COMMAND:
      switch (LOWORD(wp)) {
        case IDOK:
          ApplyOptions(dlg);
          EndDialog(dlg, 1);
          return TRUE;
        case IDCANCEL:
          EndDialog(dlg, 0);
          return TRUE;
        case ID_APPLY:
          ApplyOptions(dlg);
          return TRUE;
        // Does not call ApplyOptions: what has been changed in the controls stays unapplied.
        case ID_FLUSH: {
          char path[PROGRAM_PATH_SIZE] = "";
          ProgramPath(path);
          FlushOptionsFile(path);
          return TRUE;
        }
        default:
          // A change repaints only part of the field by itself; the whole of it must be redrawn
          // for the pink to come or go everywhere.
          if (LOWORD(wp) == ID_HOTKEY && HIWORD(wp) == EN_CHANGE)
            InvalidateRect((HWND)lp, nullptr, TRUE);
          if (!options_filling) EnableWindow(GetDlgItem(dlg, ID_APPLY), TRUE);
          return TRUE;
      }
  }
  return FALSE;
}

// ---- Just-in-time setup ----

constexpr int ID_JIT_ASK = 760, ID_JIT_STATUS = 761;

// Registers this debugger; false with the reason written into `why`.
bool WriteAeDebug(bool ask, char* why, size_t size) {
  char exe[MAX_PATH];
  DWORD n = GetModuleFileNameA(nullptr, exe, sizeof exe);
  char value[MAX_PATH + 64];
  // GetModuleFileNameA gives 0 on failure and the buffer size when it had to cut the path; a cut
  // path must not be registered as the debugger.
  if (n == 0 || n >= sizeof exe || !JitDebuggerValue(exe, value, sizeof value)) {
    snprintf(why, size, "the debugger's own path is too long");
    return false;
  }
  HKEY key;
  // Writing below HKEY_LOCAL_MACHINE normally takes administrator rights. A refusal ends up in `r`
  // like a failed write, and the code below turns it into the reason shown.
  LONG r = RegCreateKeyExA(HKEY_LOCAL_MACHINE, AEDEBUG_KEY, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                           &key, nullptr);
  if (r == ERROR_SUCCESS) {
    r = RegSetValueExA(key, "Debugger", 0, REG_SZ, (const BYTE*)value, (DWORD)strlen(value) + 1);
    if (r == ERROR_SUCCESS) {
      const char* autov = JitAutoValue(ask);
      // Written only when "Debugger" was, so `r` keeps the first failure. The + 1 stores the final
      // NUL, which belongs to a REG_SZ value.
      r = RegSetValueExA(key, "Auto", 0, REG_SZ, (const BYTE*)autov, (DWORD)strlen(autov) + 1);
    }
    RegCloseKey(key);
  }
  if (r == ERROR_SUCCESS) return true;
  // Starts empty, so an error the system has no text for still gives its number.
  char text[200] = "";
  FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, (DWORD)r, 0,
                 text, sizeof text, nullptr);
  // System messages end in a line break; blanks keep the reason on one line in the log and in the
  // status text.
  for (char* p = text; *p; p++)
    if (*p == '\r' || *p == '\n') *p = ' ';
  snprintf(why, size, "error %ld %s", (long)r, text);
  return false;
}

INT_PTR CALLBACK JitProc(HWND dlg, UINT msg, WPARAM wp, LPARAM lp) {
  switch (msg) {
    case WM_INITDIALOG: {
      // The box shows what is registered now; it stays unchecked when the key or the value is
      // missing or is not a string.
      bool ask = false;
      HKEY key;
      if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, AEDEBUG_KEY, 0, KEY_READ, &key) == ERROR_SUCCESS) {
        char value[260] = "";
        // One byte is held back because a registry string may be stored without its NUL: a bare
        // "1" comes back with size 1, and value[1] is then set to 0.
        DWORD size = sizeof value - 1, type = 0;
        if (RegQueryValueExA(key, "Auto", nullptr, &type, (BYTE*)value, &size) == ERROR_SUCCESS &&
            type == REG_SZ) {
          value[size < sizeof value ? size : sizeof value - 1] = 0;
          ask = JitAskFromAuto(value, ask);
        }
        RegCloseKey(key);
      }
      CheckDlgButton(dlg, ID_JIT_ASK, ask ? BST_CHECKED : BST_UNCHECKED);
      return TRUE;
    }
    case WM_DRAWITEM:
      if (wp == ID_CAPTION) DrawCaption((const DRAWITEMSTRUCT*)lp, CaptionPicture(280), true);
      return TRUE;
    case WM_COMMAND:
      if (LOWORD(wp) == IDOK) {
        char why[300];
        if (WriteAeDebug(IsDlgButtonChecked(dlg, ID_JIT_ASK) == BST_CHECKED, why, sizeof why)) {
          log_line("Just-in-time debugger registered");
          EndDialog(dlg, 1);
        } else {
          char text[400];
          snprintf(text, sizeof text, "%s: %s", JIT_FAILED_TEXT, why);
          log_warning("%s", text);
          // The dialog stays open after a failure, so the user can read the reason and try again
          // or cancel.
          SetDlgItemTextA(dlg, ID_JIT_STATUS, text);
        }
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

// ---- No debug information ----

INT_PTR CALLBACK NoDebugInfoProc(HWND dlg, UINT msg, WPARAM wp, LPARAM lp) {
  switch (msg) {
    case WM_INITDIALOG:
      CheckDlgButton(dlg, 950, ShowFormatWarning ? BST_CHECKED : BST_UNCHECKED);
      return TRUE;
    case WM_CTLCOLORSTATIC:
      // With a transparent background the letters stand directly on the white brush. That is a
      // stock object, so there is nothing to delete.
      SetBkMode((HDC)wp, TRANSPARENT);
      return (INT_PTR)GetStockObject(WHITE_BRUSH);
    case WM_CTLCOLORDLG:
      return (INT_PTR)GetStockObject(WHITE_BRUSH);
    case WM_DRAWITEM:
      if (wp == ID_CAPTION) DrawCaption((const DRAWITEMSTRUCT*)lp, CaptionPicture(300), false);
      return TRUE;
    case WM_COMMAND:
      if (LOWORD(wp) == 1070) {
        OpenPluginControl(1);
        return TRUE;
      }
      // Both ways out store the check box, so here Cancel does not discard the choice. It is the
      // same setting that the options dialog shows.
      if (LOWORD(wp) == IDOK || LOWORD(wp) == IDCANCEL) {
        ShowFormatWarning = IsDlgButtonChecked(dlg, 950) == BST_CHECKED;
        TakeSettingsSnapshot(true);
        EndDialog(dlg, 1);
        return TRUE;
      }
      break;
  }
  return FALSE;
}

// ---- Data guards ----

constexpr int kGuardAddressIds[GUARD_SLOTS] = {630, 640, 650, 660};
// Runs parallel to kGuardAddressIds by slot: slot 2 has its address in control 650 and its
// condition in 520.
constexpr int kGuardConditionIds[GUARD_SLOTS] = {500, 510, 520, 530};

INT_PTR CALLBACK GuardsProc(HWND dlg, UINT msg, WPARAM wp, LPARAM lp) {
  static HBITMAP hCaption;
  // Kept between messages for the IDOK case. The text is the caller's and stays valid because
  // GuardsDialog returns only after the dialog has closed.
  static const char* proposal;
  switch (msg) {
    case WM_INITDIALOG: {
      hCaption = CaptionPicture(250);
      QK_ASSERT_AT("dlgmisc", __LINE__, hCaption);
      proposal = (const char*)lp;
      // The present guards are shown first, so that the proposal then replaces the text of one
      // slot only.
      for (int i = 0; i < GUARD_SLOTS; i++) {
        char e[GUARD_TEXT_SIZE], c[GUARD_TEXT_SIZE];
        GetGuard(i, e, c);
        SendDlgItemMessageA(dlg, kGuardAddressIds[i], EM_LIMITTEXT, GUARD_TEXT_SIZE - 1, 0);
        SendDlgItemMessageA(dlg, kGuardConditionIds[i], EM_LIMITTEXT, GUARD_TEXT_SIZE - 1, 0);
        SetDlgItemTextA(dlg, kGuardAddressIds[i], e);
        SetDlgItemTextA(dlg, kGuardConditionIds[i], c);
      }
      int slot = -1;
      switch (ProposeGuard(proposal, &slot)) {
        case PROPOSAL_Full:
          MessageBoxA(dlg, GUARD_FULL_TEXT, GUARD_FULL_CAPTION, MB_OK | MB_ICONEXCLAMATION);
          // Ended during WM_INITDIALOG, the dialog closes without being shown, and no guard is
          // changed.
          EndDialog(dlg, 0);
          return TRUE;
        case PROPOSAL_Replace:
          if (MessageBoxA(dlg, GUARD_REPLACE_TEXT, GUARD_REPLACE_CAPTION,
                          MB_YESNO | MB_ICONQUESTION) != IDYES) {
            EndDialog(dlg, 0);
            return TRUE;
          }
          break;
        default:
          break;
      }
      // Only the control gets the proposal; the guard itself is set on OK. A slot still at -1
      // leaves the fields as loaded, and the focus goes to the first.
      if (slot >= 0) SetDlgItemTextA(dlg, kGuardAddressIds[slot], proposal);
      SetFocus(GetDlgItem(dlg, kGuardAddressIds[slot >= 0 ? slot : 0]));
      return FALSE;
    }
    case WM_DRAWITEM:
      if (wp == ID_CAPTION) DrawCaption((const DRAWITEMSTRUCT*)lp, hCaption, true);
      return TRUE;
    case WM_COMMAND:
      if (LOWORD(wp) == IDOK) {
        // Stores all slots, changed or not, so emptying a field and pressing OK passes an empty
        // text to SetGuard.
        for (int i = 0; i < GUARD_SLOTS; i++) {
          char e[GUARD_TEXT_SIZE], c[GUARD_TEXT_SIZE];
          GetDlgItemTextA(dlg, kGuardAddressIds[i], e, sizeof e);
          GetDlgItemTextA(dlg, kGuardConditionIds[i], c, sizeof c);
          SetGuard(i, e, c);
        }
        // Noted on OK only, so a cancelled proposal is not remembered; a dialog opened without one
        // clears the note.
        snprintf(LastProposedGuard, sizeof LastProposedGuard, "%s", proposal ? proposal : "");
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

void OptionsDialog() {
  DialogBoxParamA(AppInstance, MAKEINTRESOURCEA(1220), GetActiveWindow(), OptionsProc, 0);
}
void JitDialog() {
  DialogBoxParamA(AppInstance, MAKEINTRESOURCEA(1190), GetActiveWindow(), JitProc, 0);
}
void NoDebugInfoDialog() {
  DialogBoxParamA(AppInstance, MAKEINTRESOURCEA(1160), GetActiveWindow(), NoDebugInfoProc, 0);
}
// A null proposal becomes an empty string, so GuardsProc can hand it to ProposeGuard without a
// test.
void GuardsDialog(const char* proposal) {
  DialogBoxParamA(AppInstance, MAKEINTRESOURCEA(1170), GetActiveWindow(), GuardsProc,
                  (LPARAM)(proposal ? proposal : ""));
}
