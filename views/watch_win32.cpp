// The watch panel's window: a LISTBOX that stores no strings (LBS_NODATA) and draws each line
// from the model, subclassed for the key table, typing to add and the pop-up menu.
#include "views/watch_win32.h"

#include <cstring>
#include <initializer_list>

#include "core/notify.h"
#include "settings/settings.h"
#include "ui/cmdids.h"
#include "ui/gifres.h"
#include "ui/glob.h"
#include "ui/keyb_win32.h"
#include "ui/layoutgeo.h"
#include "views/inspect_win32.h"
#include "views/viewtarget.h"
#include "views/watch.h"

// Shows the watch model in an owner-drawn list box and turns keys, clicks and menu choices into
// model commands. A notification has the model evaluate its values again, then sync brings the
// list box's count, selection and extent into line and invalidates what changed; painting reads
// the texts straight from the model. User actions run the other way: the list box's selection is
// copied into the model, the command runs, and sync shows the result. The handles and last-shown
// state are file-wide, so they serve one panel at a time.
const KeyEntry WatchKeyTable[] = {
    {0, VK_RETURN, CM_WatchInspect, "Inspect"},
    {0, VK_INSERT, CM_WatchChangeValue, "Change value"},
    {0, VK_DELETE, CM_WatchDelete, "Delete"},
    {0, VK_SPACE, CM_WatchMoveUp, "Move up"},
    {0, VK_SUBTRACT, CM_WatchWider, "Grow down"},
    {0, VK_ADD, CM_WatchNarrower, "Grow up"},
    {KEYS_CTRL, VK_UP, CM_WatchMoveUp, "Move up"},
    {KEYS_CTRL, VK_DOWN, CM_WatchMoveDown, "Move down"},
    {KEYS_CTRL, 'A', CM_WatchAdd, "Add"},
    {KEYS_CTRL, 'E', CM_WatchEdit, "Edit expression"},
    {KEYS_CTRL, 'I', CM_WatchInspect, "Inspect"},
    {KEYS_CTRL, 'C', CM_WatchChangeValue, "Change value"},
    {KEYS_CTRL, 'Y', CM_WatchDelete, "Delete"},
    {0, 0, 0, nullptr},
};

namespace {
HWND window;           // the panel
HWND list;             // its list box
WNDPROC list_proc;     // the list box's own procedure
HBRUSH pattern_brush;  // image 150, the background
HBITMAP pattern;

void message_box(const char* caption, const char* text) {
  MessageBoxA(window, text, caption, MB_OK | MB_ICONINFORMATION);
}

HDC measure_dc;  // held while the model measures every line at once

// Uses the shared DC while refresh_all holds one, otherwise borrows one for this call alone. The
// old font goes back before the DC is released.
int32_t text_width(const char* text, bool fixed) {
  HDC dc = measure_dc ? measure_dc : GetDC(window);
  HGDIOBJ old = SelectObject(dc, fixed ? FixedFont : GuiFont);
  SIZE s = {};
  GetTextExtentPoint32A(dc, text, (int)strlen(text), &s);
  SelectObject(dc, old);
  if (!measure_dc) ReleaseDC(window, dc);
  return s.cx;
}

void refresh_all() {
  measure_dc = GetDC(window);
  watch_refresh_all();
  ReleaseDC(window, measure_dc);
  // Back to null, so that a later text_width call outside a full refresh gets its own DC instead
  // of this released handle.
  measure_dc = nullptr;
}

// What the list showed last, per line: a hash of its expression and value, so a stop repaints
// only the lines whose text changed.
constexpr int32_t kHashed = 256;
uint32_t shown_hash[kHashed];
int32_t shown_count = -1;  // -1: all must be drawn again
// Reset to -1 together with shown_count on creation, since a new list box has no extent yet.
int32_t shown_extent = -1;

// FNV-1a over the line as drawn: expression, separator, value. A null text adds nothing.
uint32_t line_hash(int32_t i) {
  uint32_t h = 2166136261u;
  for (const char* t : {watch_expression(i), ": ", watch_value(i)})
    for (; t && *t; t++) h = (h ^ (uint8_t)*t) * 16777619u;
  return h;
}

// The list box follows the model: its count, the selection, the horizontal extent, the lines.
void sync() {
  if (!list) return;
  int32_t n = watch_count();
  // Lines past the hash table cannot be compared: with 300 items, 256 to 299 have no hash, so each
  // sync repaints the whole list.
  bool all = n != shown_count || n > kHashed;
  // The count goes first, because LB_SETCURSEL fails for an index the list box does not have yet.
  if ((int32_t)SendMessageA(list, LB_GETCOUNT, 0, 0) != n) SendMessageA(list, LB_SETCOUNT, n, 0);
  // With nothing selected LB_GETCURSEL gives LB_ERR, which is -1 like the model's own "none", so
  // the two compare equal.
  if ((int32_t)SendMessageA(list, LB_GETCURSEL, 0, 0) != watch_selected()) {
    SendMessageA(list, LB_SETCURSEL, (WPARAM)watch_selected(), 0);
    all = true;
  }
  if (watch_widest() != shown_extent) {
    SendMessageA(list, LB_SETHORIZONTALEXTENT, (WPARAM)watch_widest(), 0);
    shown_extent = watch_widest();
  }
  for (int32_t i = 0; i < n && i < kHashed; i++) {
    uint32_t h = line_hash(i);
    if (!all && h != shown_hash[i]) {
      RECT r;
      if (SendMessageA(list, LB_GETITEMRECT, (WPARAM)i, (LPARAM)&r) != LB_ERR)
        InvalidateRect(list, &r, FALSE);
    }
    // Stored even when everything is repainted, so the next sync compares against current text.
    shown_hash[i] = h;
  }
  shown_count = n;
  // Erases too, so that lines removed from the end do not stay visible below the last item.
  if (all) InvalidateRect(list, nullptr, TRUE);
}

void notified(uint32_t) {
  if (IsAnyNotified(NTF_Modules, NTF_Registers, NTF_RunState, NTF_Memory, NTF_Watches, -1)) {
    refresh_all();
    sync();
  }
}

// The selection is read from the list box first, as the model's commands act on its own copy.
void command(int id) {
  if (list) watch_select((int32_t)SendMessageA(list, LB_GETCURSEL, 0, 0));
  watch_command(id);
  sync();
}

void draw_item(const DRAWITEMSTRUCT* d) {
  HDC dc = d->hDC;
  RECT r = d->rcItem;
  bool focus = (d->itemAction & ODA_FOCUS) && (d->itemState & ODS_FOCUS);
  // A selected line keeps its bar when it is drawn again whole while the list has the focus.
  if ((d->itemState & ODS_SELECTED) && GetFocus() == list) focus = true;
  if (focus) {
    // COLORREF is 0x00BBGGRR, so 0x0000FF gives a red bar, under white text.
    HBRUSH b = CreateSolidBrush(WATCH_FOCUS_COLOUR);
    FillRect(dc, &r, b);
    DeleteObject(b);
  } else if (pattern_brush) {
    FillRect(dc, &r, pattern_brush);
  } else {
    FillRect(dc, &r, (HBRUSH)GetStockObject(WHITE_BRUSH));
  }
  // An empty list box with the focus asks for item -1; only the background is drawn then.
  if ((int)d->itemID < 0 || (int32_t)d->itemID >= watch_count()) return;
  const char* e = watch_expression((int32_t)d->itemID);
  const char* v = watch_value((int32_t)d->itemID);
  SetBkMode(dc, TRANSPARENT);
  HGDIOBJ old = SelectObject(dc, FixedFont);
  SetTextColor(dc, focus ? 0xFFFFFF : 0);
  SIZE s = {};
  int x = r.left;
  TextOutA(dc, x, r.top, e, (int)strlen(e));
  GetTextExtentPoint32A(dc, e, (int)strlen(e), &s);
  x += s.cx;
  TextOutA(dc, x, r.top, ": ", 2);
  GetTextExtentPoint32A(dc, ": ", 2, &s);
  x += s.cx;
  // The font changes only after both widths are measured, since x must advance by the fixed font
  // that drew them.
  SelectObject(dc, GuiFont);
  SetTextColor(dc, focus ? 0xFFFFFF : WATCH_VALUE_COLOUR);
  TextOutA(dc, x, r.top, v, (int)strlen(v));
  SelectObject(dc, old);
}

LRESULT CALLBACK ListProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  switch (msg) {
    case WM_SETFOCUS:
      Keyb_Register(window, WatchKeyTable);
      break;
    case WM_KILLFOCUS:
      Keyb_Unregister(window, WatchKeyTable);
      break;
    case WM_CHAR:
      // Only ASCII letters and digits open the add dialog. Returning 0 keeps them from the list
      // box's own key handling.
      if (IsCharAlphaNumericA((char)wp) && (wp < 0x80)) {
        watch_select((int32_t)SendMessageA(hwnd, LB_GETCURSEL, 0, 0));
        watch_char((char)wp);
        sync();
        return 0;
      }
      break;
    case WM_LBUTTONDOWN:
      Holder_FocusPanel(window);
      break;
    case WM_RBUTTONDOWN:
      Holder_FocusPanel(window);
      // Taking the focus runs WM_SETFOCUS above, which registers the key table before the menu
      // opens.
      SetFocus(hwnd);
      Keyb_ContextMenu(window, WatchKeyTable);
      return 0;
  }
  return CallWindowProcA(list_proc, hwnd, msg, wp, lp);
}

void inspect(const char* path) { inspector_open(path); }
}  // namespace

void WatchPanelCommand(int id) {
  if (window) SendMessageA(window, WM_COMMAND, (WPARAM)id, 0);
}

LRESULT CALLBACK WatchWindowProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  switch (msg) {
    case WM_CREATE: {
      window = hwnd;
      list =
          CreateWindowExA(0, "LISTBOX", "",
                          WS_CHILD | WS_VISIBLE | WS_VSCROLL | WS_HSCROLL | LBS_NOINTEGRALHEIGHT |
                              LBS_OWNERDRAWFIXED | LBS_NOTIFY | LBS_NODATA,
                          0, 0, 0, 0, hwnd, nullptr, AppInstance, nullptr);
      // Replaced only after creation, so ListProc never runs without list_proc to pass messages on
      // to.
      list_proc = (WNDPROC)SetWindowLongPtrA(list, GWLP_WNDPROC, (LONG_PTR)ListProc);
      pattern = GIF_LoadResource(AppInstance, MAKEINTRESOURCEA(150));
      pattern_brush = pattern ? CreatePatternBrush(pattern) : nullptr;
      WatchHost h = {vt_ask_text, message_box, inspect, text_width};
      // Must precede the first refresh, which measures lines through text_width.
      watch_set_host(&h);
      Subscribe(notified, 0);
      shown_count = shown_extent = -1;
      refresh_all();
      sync();
      return 0;
    }
    case WM_DESTROY:
      WatchWidth = watch_width();
      Unsubscribe(notified, 0);
      watch_set_host(nullptr);
      Keyb_UnregisterWindow(hwnd);
      // The list goes while window is still set: if it has the focus, its WM_KILLFOCUS unregisters
      // the keys by that handle. The brush it paints with is deleted afterwards.
      if (list) DestroyWindow(list);
      if (pattern_brush) DeleteObject(pattern_brush);
      if (pattern) DeleteObject(pattern);
      list = nullptr;
      pattern_brush = nullptr;
      pattern = nullptr;
      window = nullptr;
      return 0;
    case WM_SIZE:
      shown_count = -1;
      watch_set_client_width(LOWORD(lp));
      if (list) MoveWindow(list, 0, 0, LOWORD(lp), HIWORD(lp), TRUE);
      return 0;
    case WM_SETFOCUS:
      if (list) SetFocus(list);
      return 0;
    case WM_COMMAND:
      // The lp test matters while list is null: a menu or key command has lp 0 and would otherwise
      // match.
      if ((HWND)lp == list && lp) {
        if (HIWORD(wp) == LBN_DBLCLK) command(CM_WatchInspect);
        if (HIWORD(wp) == LBN_SELCHANGE)
          watch_select((int32_t)SendMessageA(list, LB_GETCURSEL, 0, 0));
        return 0;
      }
      command(LOWORD(wp));
      return 0;
    // Arrives while CreateWindowExA is still running, before list is assigned, so it relies on
    // hwnd alone.
    case WM_MEASUREITEM:
      ((MEASUREITEMSTRUCT*)lp)->itemHeight = FontLineHeight(hwnd, FixedFont);
      return TRUE;
    case WM_DRAWITEM:
      draw_item((const DRAWITEMSTRUCT*)lp);
      return TRUE;
    case WM_CTLCOLORLISTBOX:
      if (pattern_brush) return (LRESULT)ScrolledListBrush((HDC)wp, list, pattern_brush);
      break;
  }
  return DefWindowProcA(hwnd, msg, wp, lp);
}
