// Inspector windows: a list box that stores no strings, a five-part status bar and a header
// with the level's name, each window with its own model record and its own subscription.
#include "views/inspect_win32.h"

#include <commctrl.h>

#include <cstdio>
#include <cstring>

#include "core/notify.h"
#include "engine/frames.h"
#include "ui/cmdids.h"
#include "ui/gifres.h"
#include "ui/glob.h"
#include "ui/keyb_win32.h"
#include "views/inspect.h"
#include "views/viewtarget.h"

// Ties each inspector's frame, list box and status bar to one Inspector model through a slot in a
// fixed table. Commands and debugger notifications run the same round: the list's selection and
// top index are copied into the model, the model acts, then sync writes the line count, position
// and title back. The list box knows only how many lines it has, so draw_item takes its text
// straight from the model's items. Slots are looked up again by handle, since a window can go
// while a command runs.
const KeyEntry InspectorKeyTable[] = {
    {0, VK_ESCAPE, CM_InspectorClose, "Close"},
    {0, VK_RETURN, CM_InspectorOpen, "Open"},
    {KEYS_CTRL, 'C', CM_InspectorChangeValue, "Change value"},
    {KEYS_CTRL, 'N', CM_InspectorNewWindow, "New window"},
    {0, 0, 0, nullptr},
};

namespace {
constexpr int kHeader = 22;    // the level's name above the list
constexpr int kValueGap = 10;  // pixels between a name and its value
constexpr int kMaxInspectors = 32;

// list_proc is the list box's own procedure, to which ListProc passes messages on. The slot owns
// ins; WM_DESTROY frees it and then zeroes the slot for reuse.
struct Window {
  HWND hwnd, list, status;
  WNDPROC list_proc;
  Inspector* ins;
};
Window windows[kMaxInspectors];      // the open inspectors; hwnd none for a free slot
RECT remembered = {0, 0, 300, 500};  // where the next inspector goes, before the (60, 10) step
bool class_ready = false;
HBRUSH pattern_brush;  // image 150, shared by every inspector
HBITMAP pattern;
int open_count = 0;

// Accepts the frame's or the list's handle, so both window procedures can use it. Gives none while
// the frame's CreateWindowExA is still running, because the slot gets its hwnd only afterwards,
// and again once WM_DESTROY has cleared the slot.
Window* find(HWND hwnd) {
  for (Window& w : windows)
    if (w.hwnd && (w.hwnd == hwnd || w.list == hwnd)) return &w;
  return nullptr;
}

// Parts 0 and 2 hold the fixed captions, so the values go to 1, 3 and 4. Without a selection
// LB_GETCURSEL gives -1, which is passed on as the index.
void update_status(Window* w) {
  char a[16], s[16], t[260];
  int32_t sel = (int32_t)SendMessageA(w->list, LB_GETCURSEL, 0, 0);
  ins_status(w->ins, sel, a, s, t, (int32_t)sizeof t);
  SendMessageA(w->status, SB_SETTEXTA, 1, (LPARAM)a);
  SendMessageA(w->status, SB_SETTEXTA, 3, (LPARAM)s);
  SendMessageA(w->status, SB_SETTEXTA, 4, (LPARAM)t);
}

// The list and the title follow the model.
void sync(Window* w) {
  // The count goes first, because the list checks the top index and the selection against it.
  // LB_SETCURSEL sends no LBN_SELCHANGE, hence the call to update_status below.
  SendMessageA(w->list, LB_SETCOUNT, (WPARAM)w->ins->item_count, 0);
  SendMessageA(w->list, LB_SETTOPINDEX, (WPARAM)(w->ins->top > 0 ? w->ins->top : 0), 0);
  SendMessageA(w->list, LB_SETCURSEL, (WPARAM)w->ins->selected, 0);
  char title[INS_PATH_MAX];
  ins_title(w->ins, title, (int32_t)sizeof title);
  SetWindowTextA(w->hwnd, title);
  update_status(w);
  InvalidateRect(w->hwnd, nullptr, TRUE);
  InvalidateRect(w->list, nullptr, TRUE);
}

// The model's selection and top index from the list, before the model acts.
void take_list(Window* w) {
  w->ins->selected = (int32_t)SendMessageA(w->list, LB_GETCURSEL, 0, 0);
  w->ins->top = (int32_t)SendMessageA(w->list, LB_GETTOPINDEX, 0, 0);
}

void notified(uint32_t parameter) {
  if (!IsAnyNotified(NTF_Memory, NTF_RunState, NTF_Watches, -1)) return;
  Window* w = find((HWND)(uintptr_t)parameter);
  if (!w) return;
  // Scrolling and arrow keys change the list box alone; without this copy sync would put the user
  // back at an older position.
  take_list(w);
  ins_refresh(w->ins);
  sync(w);
}

void command(Window* w, int id) {
  take_list(w);
  switch (id) {
    case CM_InspectorClose:
      DestroyWindow(w->hwnd);
      return;
    case CM_InspectorOpen:
      ins_open_item(w->ins, w->ins->selected);
      break;
    case CM_InspectorChangeValue:
      ins_change_value(w->ins, w->ins->selected);
      break;
    case CM_InspectorNewWindow: {
      // inspector_open steps on from this rectangle, so the new window appears beside this one,
      // wherever the user has moved it.
      GetWindowRect(w->hwnd, &remembered);
      char path[INS_PATH_MAX];
      ins_title(w->ins, path, (int32_t)sizeof path);
      inspector_open(path);
      return;
    }
    default:
      return;
  }
  // The window may have gone while a dialog ran.
  if (find(w->hwnd)) sync(w);
}

void draw_item(Window* w, const DRAWITEMSTRUCT* d) {
  HDC dc = d->hDC;
  RECT r = d->rcItem;
  // A selected row is red while the list has the keyboard focus and looks like the others without
  // it. Colours are 0x00BBGGRR: 0x0000FF is red, and the 0x9B0000 used for values a dark blue.
  bool focus = ((d->itemAction & ODA_FOCUS) && (d->itemState & ODS_FOCUS)) ||
               ((d->itemState & ODS_SELECTED) && GetFocus() == w->list);
  if (focus) {
    HBRUSH b = CreateSolidBrush(0x0000FF);
    FillRect(dc, &r, b);
    DeleteObject(b);
  } else {
    FillRect(dc, &r, pattern_brush ? pattern_brush : (HBRUSH)GetStockObject(WHITE_BRUSH));
  }
  // For an empty list itemID is -1: the background is painted by now and there is no text to draw.
  if ((int)d->itemID < 0 || (int32_t)d->itemID >= w->ins->item_count) return;
  const InsItem& it = w->ins->items[d->itemID];
  SetBkMode(dc, TRANSPARENT);
  HGDIOBJ old = SelectObject(dc, FixedFont);
  SetTextColor(dc, focus ? 0xFFFFFF : 0);
  TextOutA(dc, r.left, r.top, it.name, (int)strlen(it.name));
  SIZE s = {};
  // Measured while FixedFont is still selected, since the value follows the name: a name 80 pixels
  // wide puts the value at 90.
  GetTextExtentPoint32A(dc, it.name, (int)strlen(it.name), &s);
  SelectObject(dc, GuiFont);
  SetTextColor(dc, focus ? 0xFFFFFF : 0x9B0000);
  TextOutA(dc, r.left + s.cx + kValueGap, r.top, it.value, (int)strlen(it.value));
  SelectObject(dc, old);
}

void layout(Window* w, int width, int height) {
  // The status bar places itself at the frame's bottom on WM_SIZE, so its height is read after
  // this.
  SendMessageA(w->status, WM_SIZE, 0, 0);
  RECT sr = {};
  GetWindowRect(w->status, &sr);
  int sh = sr.bottom - sr.top;
  int parts[5] = {40, 90, 130, 180, -1};
  SendMessageA(w->status, SB_SETPARTS, 5, (LPARAM)parts);
  // In a client area of 300 by 500 with a status bar 20 high, the list sits at (2, 24) and
  // measures 296 by 454, ending 2 pixels above the bar.
  MoveWindow(w->list, 2, kHeader + 2, width - 4, height - kHeader - sh - 4, TRUE);
}

void paint(Window* w) {
  PAINTSTRUCT ps;
  HDC dc = BeginPaint(w->hwnd, &ps);
  RECT rc;
  GetClientRect(w->hwnd, &rc);
  FillRect(dc, &rc, GetSysColorBrush(COLOR_BTNFACE));
  const char* name = ins_level_name(w->ins);
  HGDIOBJ old = SelectObject(dc, FixedFont);
  SetBkMode(dc, OPAQUE);
  SetBkColor(dc, 0xFFFFC8);
  SetTextColor(dc, 0);
  SIZE s = {};
  GetTextExtentPoint32A(dc, name, (int)strlen(name), &s);
  TextOutA(dc, (rc.right - s.cx) / 2, (kHeader - s.cy) / 2, name, (int)strlen(name));
  SelectObject(dc, old);
  EndPaint(w->hwnd, &ps);
}

LRESULT CALLBACK ListProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  Window* w = find(hwnd);
  if (!w) return DefWindowProcA(hwnd, msg, wp, lp);
  if (msg == WM_RBUTTONDOWN) {
    SetFocus(hwnd);
    Keyb_ContextMenu(w->hwnd, InspectorKeyTable);
    return 0;
  }
  return CallWindowProcA(w->list_proc, hwnd, msg, wp, lp);
}

LRESULT CALLBACK InspectorProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  Window* w = find(hwnd);
  switch (msg) {
    case WM_SIZE:
      if (w) layout(w, LOWORD(lp), HIWORD(lp));
      return 0;
    case WM_SETFOCUS:
      if (w) SetFocus(w->list);
      return 0;
    case WM_PAINT:
      if (w) {
        paint(w);
        return 0;
      }
      break;
    case WM_COMMAND:
      if (!w) break;
      if (lp && (HWND)lp == w->list) {
        switch (HIWORD(wp)) {
          case LBN_SELCHANGE:
            update_status(w);
            break;
          case LBN_DBLCLK:
            command(w, CM_InspectorOpen);
            break;
          case LBN_SETFOCUS:
            Keyb_Register(hwnd, InspectorKeyTable);
            break;
          case LBN_KILLFOCUS:
            Keyb_Unregister(hwnd, InspectorKeyTable);
            break;
        }
        return 0;
      }
      command(w, LOWORD(wp));
      return 0;
    // Sent while the list box is still being created, before w->list is set, so the height comes
    // from the font alone.
    case WM_MEASUREITEM:
      ((MEASUREITEMSTRUCT*)lp)->itemHeight = FontLineHeight(hwnd, FixedFont);
      return TRUE;
    case WM_DRAWITEM:
      if (w) draw_item(w, (const DRAWITEMSTRUCT*)lp);
      return TRUE;
    case WM_CTLCOLORLISTBOX:
      if (w && pattern_brush) return (LRESULT)ScrolledListBrush((HDC)wp, w->list, pattern_brush);
      break;
    case WM_DESTROY:
      if (w) {
        Unsubscribe(notified, (uint32_t)(uintptr_t)hwnd);
        Keyb_UnregisterWindow(hwnd);
        ins_destroy(w->ins);
        // The list must go while the slot is still filled: ListProc needs list_proc to hand the
        // list box its last messages. Left to Windows, the child would be destroyed after this
        // handler, when find no longer knows it.
        DestroyWindow(w->list);
        *w = Window{};
        if (--open_count == 0) {
          if (pattern_brush) DeleteObject(pattern_brush);
          if (pattern) DeleteObject(pattern);
          pattern_brush = nullptr;
          pattern = nullptr;
        }
      }
      return 0;
  }
  return DefWindowProcA(hwnd, msg, wp, lp);
}

}  // namespace

bool inspector_open(const char* path) {
  Window* w = nullptr;
  for (Window& slot : windows)
    if (!slot.hwnd) {
      w = &slot;
      break;
    }
  if (!w) return false;
  if (!class_ready) {
    WNDCLASSA wc = {};
    wc.lpfnWndProc = InspectorProc;
    wc.hInstance = AppInstance;
    wc.hCursor = LoadCursor(nullptr, IDC_ARROW);
    wc.hIcon = LoadIconA(AppInstance, MAKEINTRESOURCEA(1330));
    wc.lpszClassName = "inspector";
    RegisterClassA(&wc);
    InitCommonControls();
    InspectHost host = {CallFrames, vt_ask_text};
    ins_set_host(&host);
    class_ready = true;
  }
  if (!open_count) {
    pattern = GIF_LoadResource(AppInstance, MAKEINTRESOURCEA(150));
    pattern_brush = pattern ? CreatePatternBrush(pattern) : nullptr;
  }
  // Each new one 60 to the right and 10 down from the last; back to the desktop's origin when
  // it would leave the desktop.
  OffsetRect(&remembered, 60, 10);
  RECT desk;
  GetWindowRect(GetDesktopWindow(), &desk);
  // On a desktop 1920 wide, with a 300 wide window starting at 0, the 27th step puts the right
  // edge at 1920, which still fits; the 28th would reach 1980 and goes to the origin instead.
  if (remembered.right > desk.right || remembered.bottom > desk.bottom)
    OffsetRect(&remembered, desk.left - remembered.left, desk.top - remembered.top);
  HWND owner = GetActiveWindow();
  HWND hwnd = CreateWindowExA(
      WS_EX_TOOLWINDOW, "inspector", "", WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_THICKFRAME,
      remembered.left, remembered.top, remembered.right - remembered.left,
      remembered.bottom - remembered.top, owner, nullptr, AppInstance, nullptr);
  if (!hwnd) return false;
  open_count++;
  w->hwnd = hwnd;
  w->ins = ins_create();
  w->status = CreateStatusWindowA(WS_CHILD | WS_VISIBLE | SBARS_SIZEGRIP, "", hwnd, 1);
  w->list = CreateWindowExA(WS_EX_CLIENTEDGE, "LISTBOX", "",
                            WS_CHILD | WS_VISIBLE | WS_VSCROLL | WS_HSCROLL | LBS_NOINTEGRALHEIGHT |
                                LBS_OWNERDRAWFIXED | LBS_NOTIFY | LBS_NODATA,
                            0, 0, 0, 0, hwnd, nullptr, AppInstance, nullptr);
  // An owner-drawn list cannot measure its lines, so the horizontal scroll bar needs a width given
  // to it.
  SendMessageA(w->list, LB_SETHORIZONTALEXTENT, 800, 0);
  w->list_proc = (WNDPROC)SetWindowLongPtrA(w->list, GWLP_WNDPROC, (LONG_PTR)ListProc);
  int parts[5] = {40, 90, 130, 180, -1};
  SendMessageA(w->status, SB_SETPARTS, 5, (LPARAM)parts);
  SendMessageA(w->status, SB_SETTEXTA, 0 | SBT_NOBORDERS, (LPARAM) "Adr:");
  SendMessageA(w->status, SB_SETTEXTA, 2 | SBT_NOBORDERS, (LPARAM) "Size:");
  Subscribe(notified, (uint32_t)(uintptr_t)hwnd);
  RECT rc;
  GetClientRect(hwnd, &rc);
  // The WM_SIZE sent during creation found no slot and laid out nothing, so it is done here.
  layout(w, rc.right, rc.bottom);
  ins_open_path(w->ins, path);
  sync(w);
  ShowWindow(hwnd, SW_SHOW);
  return true;
}

// Windows destroys owned windows with their owner, so one call may close several inspectors; their
// slots are cleared at once and the hwnd test skips them.
void inspector_close_all() {
  for (Window& w : windows)
    if (w.hwnd) DestroyWindow(w.hwnd);
}
