// The cover page: the logo, the recently debugged executables with their size, date and whether
// they still exist (checked every 500 ms while the page shows), the buttons and the information
// box. The list is the model of views/recent, stored in the "RecentFiles" registry value.
#include <windows.h>
// The common controls need the window types first.
#include <commctrl.h>

#include <cstdio>
#include <cstring>

#include "core/zone.h"
#include "settings/settings.h"
#include "ui/cmdids.h"
#include "ui/gifres.h"
#include "ui/glob.h"
#include "ui/keyb_win32.h"
#include "ui/rendgdi.h"
#include "views/panels_win32.h"
#include "views/recent.h"

namespace {

// The timer created in create() and killed in destroy(); its ticks lead to refresh().
constexpr UINT_PTR kTimer = 1;
// Child control ids. WM_COMMAND carries kInfo next to the CM_Cover ids of the buttons, so kInfo
// must stay distinct from those; WM_NOTIFY picks the list out by kList.
constexpr int kList = 1, kInfo = 2;

// Set while WM_CREATE runs. destroy() puts window, list and info back to null, which is what the
// null tests on list in fill_list and selected_row rely on.
HWND window, list, info, buttons[3];
HBRUSH box_brush;
HBITMAP background;  // image 120, tiled behind the page
RecentList recent;
RenderDoc* doc;
// Computed by layout() and read by paint(), so the headings and images follow the position of the
// two child boxes.
RECT frame, box_rect, list_rect;
CoverLoader loader;
CoverOpen opener;

}  // namespace

// Shared by the list and the information box: whichever gains the focus registers the table and
// unregisters it on losing the focus. The entry with the null text ends it.
const KeyEntry CoverKeys[] = {
    {0, VK_DELETE, CM_CoverDelete, "Delete"},
    {0, VK_SPACE, CM_CoverOpen, "Open"},
    {0, VK_RETURN, CM_CoverReopen, "Reopen"},
    {0, VK_TAB, CM_CoverSwitch, "Switch"},
    {0, 0, 0, nullptr},
};

namespace {

const char kInfoText[] =
    "Open a program with the Open.. button (or SPACE), or pick one of the programs debugged "
    "before and press Reopen (or ENTER).\r\n\r\nThe list keeps the programs of earlier runs; a "
    "program that is no longer on disk shows as Not found until it returns or is deleted with "
    "Delete.";

// The callback recent_refresh uses to look at a path. False means the attributes could not be
// read, and the outputs are then left unset. The time is the last write time packed into 64 bits,
// high half first, which fill_list splits again for the date column.
bool stat_file(const char* p, uint64_t* time, uint32_t* size) {
  WIN32_FILE_ATTRIBUTE_DATA a;
  if (!GetFileAttributesExA(p, GetFileExInfoStandard, &a)) return false;
  *time = (uint64_t(a.ftLastWriteTime.dwHighDateTime) << 32) | a.ftLastWriteTime.dwLowDateTime;
  *size = a.nFileSizeLow;
  return true;
}

// Rebuilds every row from recent. Rows are inserted in item order, so a row number is also the
// index into recent.items; selected_row, Delete and Reopen depend on that, and sorting the control
// would break it.
void fill_list() {
  // Cover_AddRecent is public and can run while no list window exists; the model is then changed
  // without a view to fill.
  if (!list) return;
  SendMessageA(list, LVM_DELETEALLITEMS, 0, 0);
  for (int32_t i = 0; i < recent.count; i++) {
    const RecentFile* f = &recent.items[i];
    LVITEMA item{};
    item.mask = LVIF_TEXT | LVIF_PARAM;
    item.iItem = i;
    item.pszText = f->path;
    item.lParam = i;
    SendMessageA(list, LVM_INSERTITEMA, 0, LPARAM(&item));
    char size[32] = "-", date[64] = "Not found";
    if (f->found) {
      snprintf(size, sizeof size, "%i", int32_t(f->size));
      FILETIME ft{DWORD(f->time), DWORD(f->time >> 32)};
      SYSTEMTIME st;
      FileTimeToSystemTime(&ft, &st);
      GetDateFormatA(LOCALE_USER_DEFAULT, 0, &st, "MM.dd.yyyy", date, sizeof date);
    }
    item.mask = LVIF_TEXT;
    item.iSubItem = 1;
    item.pszText = size;
    SendMessageA(list, LVM_SETITEMTEXTA, i, LPARAM(&item));
    item.iSubItem = 2;
    item.pszText = date;
    SendMessageA(list, LVM_SETITEMTEXTA, i, LPARAM(&item));
  }
  // Preselects the row of the last debugged module, compared without regard to case, or the first
  // row when it is not listed. An empty list gives -1 and selects nothing.
  int row = recent.count ? 0 : -1;
  for (int32_t i = 0; i < recent.count; i++)
    if (!strcasecmp(recent.items[i].path, LastModule)) row = i;
  if (row >= 0) {
    LVITEMA item{};
    item.stateMask = item.state = LVIS_SELECTED | LVIS_FOCUSED;
    SendMessageA(list, LVM_SETITEMSTATE, row, LPARAM(&item));
    // The selected state alone is not enough: selected_row asks for the selection mark, so the
    // mark has to move with it or Reopen and Delete would act on another row.
    SendMessageA(list, LVM_SETSELECTIONMARK, 0, row);
    SendMessageA(list, LVM_ENSUREVISIBLE, row, FALSE);
  }
}

// Refills only when recent_refresh reports true. A refill puts the selection back to the default
// row, so doing it on every tick would undo the user's choice twice a second.
void refresh() {
  if (recent_refresh(&recent, stat_file)) fill_list();
}

// The row Delete and Reopen act on, -1 when there is no list, no item or no mark.
int selected_row() {
  if (!list || !recent.count) return -1;
  return int(SendMessageA(list, LVM_GETSELECTIONMARK, 0, 0));
}

// Places the children and the rectangles paint() uses. For an 800 x 600 client area c is {40, 150,
// 760, 474} with h = 324, the information box {50, 160, 750, 302} and the list {50, 322, 750,
// 464}; the buttons stand at x = 273, 363 and 453 with their tops at 474.
void layout() {
  RECT rc;
  GetClientRect(window, &rc);
  frame = rc;
  // Below 500 x 500 the page keeps its size and is cut off by the window, so none of the
  // rectangles turn inside out.
  if (frame.right < 500) frame.right = 500;
  if (frame.bottom < 500) frame.bottom = 500;
  RECT c = {frame.left + 40, frame.top + 150, frame.right - 40, frame.bottom - 126};
  int h = c.bottom - c.top;
  box_rect = {c.left + 10, c.top + 10, c.right - 10, c.top + h / 2 - 10};
  list_rect = {c.left + 10, c.top + h / 2 + 10, c.right - 10, c.bottom - 10};
  // Five windows move together: the two boxes and three buttons. Each DeferWindowPos may return a
  // different handle, so the result has to be carried into the next call.
  HDWP dwp = BeginDeferWindowPos(5);
  dwp = DeferWindowPos(dwp, info, nullptr, box_rect.left, box_rect.top,
                       box_rect.right - box_rect.left, box_rect.bottom - box_rect.top,
                       SWP_NOZORDER | SWP_SHOWWINDOW);
  dwp = DeferWindowPos(dwp, list, nullptr, list_rect.left, list_rect.top,
                       list_rect.right - list_rect.left, list_rect.bottom - list_rect.top,
                       SWP_NOZORDER | SWP_SHOWWINDOW);
  for (int i = 0; i < 3; i++)
    dwp = DeferWindowPos(dwp, buttons[i], nullptr,
                         c.left + (c.right - c.left - 3 * 90) / 2 + i * 90 + 8, c.bottom, 74, 22,
                         SWP_NOZORDER);
  EndDeferWindowPos(dwp);
  // The path column takes what the fixed size (100) and time (150) columns leave, less 4 pixels: a
  // 700 pixel list gives 446.
  int w = list_rect.right - list_rect.left - 100 - 150 - 4;
  SendMessageA(list, LVM_SETCOLUMNWIDTH, 0, w > 40 ? w : 40);
  InvalidateRect(window, nullptr, TRUE);
}

// All texts and images of the page go through the one doc, which is cleared here. Each put_in must
// therefore be drawn before the next one replaces its content.
void put_in(const char* markup, RECT r, int h, int v) {
  Rend_Clear(doc);
  Rend_PutMarkup(doc, markup);
  Rend_Align(doc, r.left, r.top, r.right, r.bottom, h, v);
}

// Draws from the inside out: the tiled interior, the headings and images, then the border around
// them.
void paint(HDC dc) {
  RECT inner = {frame.left + 24, frame.top + 24, frame.right - 24, frame.bottom - 24};
  if (background)
    FillTiled(dc, &inner, background);
  else
    FillSolid(dc, &inner, RGB(40, 110, 160));
  RendTarget t;
  RendGdiTarget(&t, dc);
  put_in("<font system><color #FFFFFF>Recent files:</color></font>",
         {list_rect.left, inner.top, list_rect.right, list_rect.top}, 0, 2);
  Rend_Draw(doc, &t);
  put_in("<image Logo.gif>\n<image VexaDebugger.gif>",
         {inner.left, inner.top, inner.right, box_rect.top}, 1, 1);
  Rend_Draw(doc, &t);
  put_in("<image Imprint.gif>\n<image App.gif>\n",
         {box_rect.left, box_rect.bottom, box_rect.right, inner.bottom}, 1, 2);
  Rend_Draw(doc, &t);
  put_in("<font system><color #FFFFFF>About:</color></font>",
         {box_rect.left, inner.top, box_rect.right, box_rect.top}, 0, 2);
  Rend_Draw(doc, &t);
  // From here on the interior is clipped away, so filling the whole frame with the face colour
  // touches just the 24 pixel border. Filling before this call would wipe out the page.
  ExcludeClipRect(dc, inner.left, inner.top, inner.right, inner.bottom);
  FillSolid(dc, &frame, FaceColor);
  RECT sunken = {frame.left + 2, frame.top + 2, frame.right - 2, frame.bottom - 2};
  DrawEdge(dc, &sunken, EDGE_SUNKEN, BF_RECT);
  RECT raised = {inner.left - 2, inner.top - 2, inner.right + 2, inner.bottom + 2};
  DrawEdge(dc, &raised, EDGE_RAISED, BF_RECT);
}

// Works on a copy of the path, so the loader may change the recent list while it runs. Does
// nothing without a selected path or before Cover_SetActions has given a loader.
void reopen() {
  char p[RECENT_PATH];
  if (!Cover_SelectedRecent(p) || !loader) return;
  HCURSOR old = SetCursor(LoadCursorA(nullptr, IDC_WAIT));
  loader(p);
  SetCursor(old);
}

// The common end of the buttons, the WM_COMMAND ids and the double click on a row. Unknown ids are
// ignored.
void command(int id) {
  switch (id) {
    case CM_CoverDelete: {
      int row = selected_row();
      if (row < 0 || row >= recent.count) return;
      // This changes the list in memory; the registry value follows when destroy() saves it.
      recent_remove(&recent, row);
      fill_list();
      break;
    }
    case CM_CoverOpen:
      if (opener) opener();
      break;
    case CM_CoverReopen:
      reopen();
      break;
    case CM_CoverSwitch:
      // Focus anywhere but on the list, a button included, goes to the list; from the list it goes
      // to the information box.
      SetFocus(GetFocus() == list ? info : list);
      break;
  }
}

// Builds the page in dependency order: the empty model, the drawing resources, the child windows,
// then the stored list and the first fill, which needs the list control and its columns.
void create(HWND hwnd) {
  window = hwnd;
  recent_init(&recent);
  box_brush = CreateSolidBrush(RGB(50, 150, 200));
  background = GIF_LoadResource(AppInstance, MAKEINTRESOURCEA(120));
  doc = Rend_Create();
  static const struct {
    const char* text;
    int id;
  } kButtons[] = {{"Open..", CM_CoverOpen}, {"Reopen", CM_CoverReopen}, {"Delete", CM_CoverDelete}};
  for (int i = 0; i < 3; i++) {
    buttons[i] = CreateWindowExA(0, "BUTTON", kButtons[i].text,
                                 WS_CHILD | WS_VISIBLE | WS_BORDER | BS_CENTER, 0, 0, 0, 0, hwnd,
                                 HMENU(intptr_t(kButtons[i].id)), AppInstance, nullptr);
    SendMessageA(buttons[i], WM_SETFONT, WPARAM(GuiFont), FALSE);
  }
  info = CreateWindowExA(
      0, "EDIT", kInfoText,
      WS_CHILD | WS_VISIBLE | WS_VSCROLL | WS_BORDER | ES_MULTILINE | ES_AUTOVSCROLL | ES_READONLY,
      0, 0, 0, 0, hwnd, HMENU(intptr_t(kInfo)), AppInstance, nullptr);
  SendMessageA(info, WM_SETFONT, WPARAM(FixedFont), FALSE);
  // The list view class has to be registered before a window of it can be created.
  INITCOMMONCONTROLSEX icc{sizeof icc, ICC_LISTVIEW_CLASSES};
  InitCommonControlsEx(&icc);
  list = CreateWindowExA(
      0, WC_LISTVIEWA, "",
      WS_CHILD | WS_VISIBLE | WS_BORDER | LVS_REPORT | LVS_SINGLESEL | LVS_SHOWSELALWAYS, 0, 0, 0,
      0, hwnd, HMENU(intptr_t(kList)), AppInstance, nullptr);
  SendMessageA(list, LVM_SETEXTENDEDLISTVIEWSTYLE, 0, LVS_EX_GRIDLINES | LVS_EX_FULLROWSELECT);
  SendMessageA(list, WM_SETFONT, WPARAM(FixedFont), FALSE);
  static const struct {
    const char* name;
    int width;
  } kColumns[] = {{"Path", 300}, {"Size", 100}, {"Time", 150}};
  for (int i = 0; i < 3; i++) {
    LVCOLUMNA col{};
    col.mask = LVCF_TEXT | LVCF_WIDTH | LVCF_FMT;
    col.fmt = LVCFMT_LEFT;
    col.cx = kColumns[i].width;
    col.pszText = const_cast<char*>(kColumns[i].name);
    SendMessageA(list, LVM_INSERTCOLUMNA, i, LPARAM(&col));
  }
  uint32_t size = 0;
  // A stored value is parsed and its buffer freed at once. Without one, as on a first run, the
  // list starts with the newest executable of the current directory, if there is one.
  void* stored = ReadRegistryBinary("RecentFiles", &size);
  if (stored) {
    recent_parse(&recent, static_cast<const uint8_t*>(stored), size);
    zone_free(stored);
  } else {
    char newest[RECENT_PATH];
    if (Cover_NewestExe(newest)) recent_add(&recent, newest);
  }
  // The result is not tested here, because the new control has to be filled whether or not the
  // check changed anything.
  recent_refresh(&recent, stat_file);
  fill_list();
  SetTimer(hwnd, kTimer, 500, nullptr);
}

// Saves the list before freeing it, then destroys the two boxes before the brush that WM_CTLCOLOR
// hands out to them. The buttons go with the parent window.
void destroy() {
  KillTimer(window, kTimer);
  uint32_t size = 0;
  uint8_t* bytes = recent_save(&recent, &size);
  WriteRegistryBinary("RecentFiles", bytes, size);
  zone_free(bytes);
  recent_free(&recent);
  Rend_Destroy(doc);
  DestroyWindow(info);
  DestroyWindow(list);
  DeleteObject(box_brush);
  if (background) DeleteObject(background);
  background = nullptr;
  window = list = info = nullptr;
}

}  // namespace

// Either action may be null; Reopen and Open then do nothing.
void Cover_SetActions(CoverLoader load, CoverOpen open) {
  loader = load;
  opener = open;
}

// When recent_add refuses the path, the view stays as it is. Otherwise the file is checked
// straight away, so the row shows its size and date without waiting for the timer.
void Cover_AddRecent(const char* p) {
  if (!recent_add(&recent, p)) return;
  recent_refresh(&recent, stat_file);
  fill_list();
}

// The buffer must hold RECENT_PATH characters.
bool Cover_SelectedRecent(char* buffer) {
  return recent_copy(&recent, selected_row(), buffer, RECENT_PATH);
}

// Newest means the latest creation time, not the last write. The buffer must hold RECENT_PATH
// characters and is an empty string whenever the result is false.
bool Cover_NewestExe(char* buffer) {
  buffer[0] = 0;
  char dir[MAX_PATH];
  DWORD n = GetCurrentDirectoryA(sizeof dir, dir);
  // Six characters are needed for the backslash and *.exe. A directory too long for dir makes the
  // call return the size it needs, which this test rejects as well.
  if (!n || n + 6 >= sizeof dir) return false;
  char pattern[MAX_PATH + 8];
  snprintf(pattern, sizeof pattern, "%s\\*.exe", dir);
  WIN32_FIND_DATAA fd;
  HANDLE h = FindFirstFileA(pattern, &fd);
  if (h == INVALID_HANDLE_VALUE) return false;
  FILETIME best{};
  char name[MAX_PATH] = "";
  do {
    if (fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) continue;
    // An empty name means no candidate yet, so the first file is taken whatever its time; on equal
    // times the earlier find stays.
    if (!name[0] || CompareFileTime(&fd.ftCreationTime, &best) > 0) {
      best = fd.ftCreationTime;
      snprintf(name, sizeof name, "%s", fd.cFileName);
    }
  } while (FindNextFileA(h, &fd));
  FindClose(h);
  // Refuses a path that would be cut off: directory, backslash and name must leave room for the
  // NUL.
  if (!name[0] || strlen(dir) + 1 + strlen(name) >= RECENT_PATH) return false;
  snprintf(buffer, RECENT_PATH, "%s\\%s", dir, name);
  return buffer[0] != 0;
}

LRESULT CALLBACK CoverWindowProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  switch (msg) {
    case WM_CREATE:
      create(hwnd);
      return 0;
    case WM_DESTROY:
      destroy();
      return 0;
    case WM_SIZE:
      layout();
      return 0;
    case WM_PAINT: {
      PAINTSTRUCT ps;
      HDC dc = BeginPaint(hwnd, &ps);
      paint(dc);
      EndPaint(hwnd, &ps);
      return 0;
    }
    // Claims the background as erased, since paint() covers the whole frame and erasing first
    // would flicker.
    case WM_ERASEBKGND:
      return 1;
    // The page itself handles no keys; giving the focus to the list is what gets CoverKeys
    // registered.
    case WM_SETFOCUS:
    case WM_LBUTTONDOWN:
    case WM_RBUTTONDOWN:
      if (list) SetFocus(list);
      return 0;
    case WM_TIMER:
      // A hidden page skips the file checks; the first tick after it shows again catches up.
      if (IsWindowVisible(hwnd)) refresh();
      return 0;
    // A read-only edit asks for its colours with the static message, so both are answered alike.
    // The text background has to match the brush.
    case WM_CTLCOLOREDIT:
    case WM_CTLCOLORSTATIC:
      SetTextColor(HDC(wp), RGB(255, 255, 100));
      SetBkColor(HDC(wp), RGB(50, 150, 200));
      return LRESULT(box_brush);
    case WM_COMMAND:
      // Notifications of the information box arrive as WM_COMMAND too and must not fall through to
      // command().
      if (LOWORD(wp) == kInfo) {
        if (HIWORD(wp) == EN_SETFOCUS) Keyb_Register(hwnd, CoverKeys);
        if (HIWORD(wp) == EN_KILLFOCUS) Keyb_Unregister(hwnd, CoverKeys);
        return 0;
      }
      command(LOWORD(wp));
      return 0;
    case WM_NOTIFY: {
      const NMHDR* n = reinterpret_cast<const NMHDR*>(lp);
      // Notifications from other controls get the default handling.
      if (n->idFrom != kList) break;
      if (n->code == NM_SETFOCUS) Keyb_Register(hwnd, CoverKeys);
      if (n->code == NM_KILLFOCUS) Keyb_Unregister(hwnd, CoverKeys);
      if (n->code == NM_RCLICK) Keyb_ContextMenu(hwnd, CoverKeys);
      if (n->code == NM_DBLCLK) command(CM_CoverReopen);
      return 0;
    }
  }
  return DefWindowProcA(hwnd, msg, wp, lp);
}
