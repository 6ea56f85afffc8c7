// The navigator frames and their pages.
//
//   OpenNavigator          the frame made once (dialog 1290), or switched to the page
//     FrameProc            sizes itself to the largest page, tabs, keys 10129..10133, OK/Enter/Esc
//     SwitchPage           a page made on first use over the placeholder, the others hidden
//   ListPageProc           the list pages: rows from a source, sorted by a header click, acted on
//   SymbolPageProc         the symbol page: a filter combo, a name filter and a list box
//   CommandsPageProc       the plug-in commands page (run a registered command)
//   PluginFilesPageProc    the plug-in files page (order, properties, folder)
#include "app/navigator.h"

#include <windows.h>
// clang-format off
#include <commctrl.h>
#include <shlobj.h>
#include <tlhelp32.h>
// clang-format on

#include <cstdio>
#include <cstring>
#include <initializer_list>

#include "app/navsort.h"
#include "app/shell.h"
#include "core/log.h"
#include "core/notify.h"
#include "core/tab.h"
#include "core/umisc.h"
#include "core/zone.h"
#include "engine/breakpoints.h"
#include "engine/codeblock.h"
#include "engine/memory.h"
#include "engine/program.h"
#include "expr/sym.h"
#include "image/modules.h"
#include "plugins/commands.h"
#include "plugins/plugin.h"
#include "settings/settings.h"
#include "ui/glob.h"
#include "ui/keyb.h"
#include "views/comments.h"
#include "views/pos.h"

namespace {

// The frame's OK button has id 8 instead of IDOK, so FrameProc can tell a click on it (act and
// close) from Enter, which arrives as IDOK (act and stay open).
constexpr int ID_TAB = 840, ID_PLACEHOLDER = 1010, ID_HINT = 540, ID_FRAME_OK = 8;
constexpr int ID_LIST = 480, ID_PATH = 800;

// One tab of a frame. The first three fields are fixed; `window` and `focus` hold handles while
// the frame is open, and the frame's WM_DESTROY clears both, so the page is made afresh the next
// time.
struct NavPage {
  int dialog;
  DLGPROC proc;
  const char* title;
  HWND window;  // none until first shown
  HWND focus;   // the control that had the focus when the page was left
};

// A navigator with its pages. `window` doubles as the open flag: FrameOf, OpenNavigator and
// NavigatorDialogMessage go by it. `current` indexes `pages` and may name a page whose `window` is
// still null, so users of that handle test it first.
struct NavigatorFrame {
  const char* title;
  NavPage* pages;
  int count;
  SettingRect* position;
  HWND window;  // none while closed
  HWND tab;
  int current;
};

INT_PTR CALLBACK ListPageProc(HWND, UINT, WPARAM, LPARAM);
INT_PTR CALLBACK SymbolPageProc(HWND, UINT, WPARAM, LPARAM);
INT_PTR CALLBACK CommandsPageProc(HWND, UINT, WPARAM, LPARAM);
INT_PTR CALLBACK PluginFilesPageProc(HWND, UINT, WPARAM, LPARAM);

// The position in this array is the tab index and the `page` number OpenNavigator takes, so
// reordering entries changes what callers open. The count in `frames` is written by hand and must
// follow the array.
NavPage workspace_pages[] = {
    {1150, ListPageProc, "Comment", nullptr, nullptr},
    {1140, ListPageProc, "Break", nullptr, nullptr},
    {1300, SymbolPageProc, "Symbol", nullptr, nullptr},
    {1210, ListPageProc, "Module", nullptr, nullptr},
    {1320, ListPageProc, "Window", nullptr, nullptr},
    {1310, ListPageProc, "Thread", nullptr, nullptr},
    {1260, ListPageProc, "Process", nullptr, nullptr},
};
NavPage plugin_pages[] = {
    {1230, CommandsPageProc, "Plugin Commands", nullptr, nullptr},
    {1240, PluginFilesPageProc, "Plugin Files", nullptr, nullptr},
    {1250, ListPageProc, "Interface", nullptr, nullptr},
};
// The index is the `which` of OpenNavigator and also travels to the list pages in bits 8 and up of
// their creation parameter.
NavigatorFrame frames[2] = {
    {"Workspace navigator", workspace_pages, 7, &NavigatorPosition, nullptr, nullptr, 0},
    {"Plugin control", plugin_pages, 3, &PluginControlPosition, nullptr, nullptr, 0},
};

// The frame's keys: centre it, previous and next page, next and previous control.
const KeyEntry kFrameKeys[] = {
    {KEYS_ALT, VK_HOME, 10129, "Center"},       {KEYS_ALT, 188, 10130, "Previous page"},
    {KEYS_ALT, VK_DOWN, 10131, "Next control"}, {KEYS_ALT, VK_UP, 10132, "Previous control"},
    {KEYS_ALT, 190, 10133, "Next page"},        {0, 0, 0, nullptr},
};

// Null until WM_INITDIALOG has stored the window and again after WM_DESTROY has cleared it.
// FrameProc gets messages in both of these spans, hence its tests of `f`.
NavigatorFrame* FrameOf(HWND window) {
  for (NavigatorFrame& f : frames)
    if (f.window == window) return &f;
  return nullptr;
}

// The size of a dialog template, in dialog units.
bool TemplateSize(int id, SIZE* size) {
  HRSRC res = FindResourceA(AppInstance, MAKEINTRESOURCEA(id), (LPCSTR)RT_DIALOG);
  if (!res) return false;
  const WORD* t = (const WORD*)LockResource(LoadResource(AppInstance, res));
  if (!t) return false;
  if (t[1] == 0xFFFF) {  // DLGTEMPLATEEX: version, signature, help id, ex-style, style, count, x, y
    const BYTE* b = (const BYTE*)t;
    // The fields before the width take 2 + 2 + 4 + 4 + 4 + 2 + 2 + 2 = 22 bytes, so cx is at 22
    // and cy at 24.
    size->cx = *(const short*)(b + 22);
    size->cy = *(const short*)(b + 24);
  } else {
    const DLGTEMPLATE* d = (const DLGTEMPLATE*)t;
    size->cx = d->cx;
    size->cy = d->cy;
  }
  return true;
}

// A child's rectangle in its parent's client coordinates, which is what SetWindowPos and
// MoveWindow expect for a child. GetWindowRect answers in screen coordinates; the rectangle is
// mapped as its two corner points.
RECT ChildRect(HWND parent, int id) {
  RECT rc;
  GetWindowRect(GetDlgItem(parent, id), &rc);
  MapWindowPoints(nullptr, parent, (POINT*)&rc, 2);
  return rc;
}

// Shifts and grows a control relative to where it is now, so repeated calls add up. FrameProc
// relies on that for the hint, which it moves twice.
void MoveBy(HWND dlg, int id, int dx, int dy, int grow_x, int grow_y) {
  RECT rc = ChildRect(dlg, id);
  SetWindowPos(GetDlgItem(dlg, id), nullptr, rc.left + dx, rc.top + dy, rc.right - rc.left + grow_x,
               rc.bottom - rc.top + grow_y, SWP_NOZORDER);
}

// Centres on the primary screen without changing the size: a window 400 wide on a screen 1920 wide
// gets its left edge at (1920 - 400) / 2 = 760.
void Centre(HWND window) {
  RECT rc;
  GetWindowRect(window, &rc);
  int w = rc.right - rc.left, h = rc.bottom - rc.top;
  SetWindowPos(window, nullptr, (GetSystemMetrics(SM_CXSCREEN) - w) / 2,
               (GetSystemMetrics(SM_CYSCREEN) - h) / 2, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
}

// Makes page `index` the visible one: remembers the focus of the page being left, creates the new
// page on its first visit, shows it over the placeholder while hiding the others, then brings the
// tab control and the focus in line. An index out of range changes nothing.
void SwitchPage(NavigatorFrame* f, int index) {
  if (index < 0 || index >= f->count) return;
  NavPage* old = &f->pages[f->current];
  HWND focus = GetFocus();
  // Must come before `current` changes and before the old page is hidden. A focus outside the
  // page, on the tab control for instance, is not recorded, so an earlier remembered control
  // stays.
  if (old->window && focus && IsChild(old->window, focus)) old->focus = focus;
  f->current = index;
  NavPage* page = &f->pages[index];
  if (!page->window) {
    // The creation parameter packs the page index in the low byte and the frame above it. The
    // Interface page, index 2 of the plug-in frame, gets 0x102, which ListPageProc takes apart
    // into frame 1 and index 2.
    page->window =
        CreateDialogParamA(AppInstance, MAKEINTRESOURCEA(page->dialog), f->window, page->proc,
                           (LPARAM)index | (f == &frames[NAV_Plugins] ? 0x100 : 0));
    if (!page->window) {
      log_warning("Cannot make the navigator page '%s'", page->title);
      return;
    }
  }
  RECT area = ChildRect(f->window, ID_PLACEHOLDER);
  // Showing one page and hiding the rest goes through one deferred batch, so the change reaches
  // the screen in a single step. The count is only a size hint; pages not yet made are skipped.
  HDWP dwp = BeginDeferWindowPos(f->count);
  for (int i = 0; i < f->count; i++) {
    HWND w = f->pages[i].window;
    if (!w) continue;
    if (i == index)
      dwp = DeferWindowPos(dwp, w, HWND_TOP, area.left, area.top, area.right - area.left,
                           area.bottom - area.top, SWP_SHOWWINDOW);
    else
      dwp = DeferWindowPos(dwp, w, nullptr, 0, 0, 0, 0,
                           SWP_HIDEWINDOW | SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER);
  }
  EndDeferWindowPos(dwp);
  // TCM_SETCURSEL sends no TCN_SELCHANGE, so this cannot lead back into SwitchPage. It is needed
  // when the change came from a key or from OpenNavigator and the tab control does not know of it
  // yet.
  SendMessageA(f->tab, TCM_SETCURSEL, (WPARAM)index, 0);
  // On a first visit there is no remembered control, and a remembered one may have gone since; the
  // page itself takes the focus then.
  SetFocus(page->focus && IsWindow(page->focus) ? page->focus : page->window);
}

// Moves the focus among the tab stops of the current page; the search is made inside the page's
// dialog, so the frame's own tab control and buttons are not visited.
void StepFocus(NavigatorFrame* f, bool previous) {
  HWND page = f->pages[f->current].window;
  if (!page) return;
  HWND next = GetNextDlgTabItem(page, GetFocus(), previous);
  if (next) SetFocus(next);
}

INT_PTR CALLBACK FrameProc(HWND dlg, UINT msg, WPARAM wp, LPARAM lp) {
  NavigatorFrame* f = FrameOf(dlg);
  switch (msg) {
    case WM_INITDIALOG: {
      // FrameOf cannot find the frame yet, so it comes from the creation parameter. Storing the
      // window first matters: SwitchPage below uses it as the parent of the page and for the
      // placeholder's place.
      f = (NavigatorFrame*)lp;
      f->window = dlg;
      f->tab = GetDlgItem(dlg, ID_TAB);
      SetWindowTextA(dlg, f->title);
      // The frame grows to hold its largest page.
      SIZE largest = {0, 0};
      for (int i = 0; i < f->count; i++) {
        SIZE s;
        // A page whose template is not found has no say in the size.
        if (!TemplateSize(f->pages[i].dialog, &s)) continue;
        if (s.cx > largest.cx) largest.cx = s.cx;
        if (s.cy > largest.cy) largest.cy = s.cy;
      }
      RECT units = {0, 0, largest.cx, largest.cy};
      // Template sizes are in dialog units; this turns them into pixels by the frame's own font,
      // so they can be compared with the placeholder's rectangle.
      MapDialogRect(dlg, &units);
      RECT area = ChildRect(dlg, ID_PLACEHOLDER);
      int gx = units.right - (area.right - area.left), gy = units.bottom - (area.bottom - area.top);
      // The frame may grow but does not shrink: with a placeholder 300 pixels wide, a largest page
      // of 340 gives gx = 40, while one of 250 gives -50, taken as 0.
      if (gx < 0) gx = 0;
      if (gy < 0) gy = 0;
      RECT frame;
      GetWindowRect(dlg, &frame);
      // The caption and borders keep their thickness, so adding the growth of the client area to
      // the outer size is enough.
      SetWindowPos(dlg, nullptr, 0, 0, frame.right - frame.left + gx, frame.bottom - frame.top + gy,
                   SWP_NOMOVE | SWP_NOZORDER);
      MoveBy(dlg, ID_TAB, 0, 0, gx, gy);
      MoveBy(dlg, ID_PLACEHOLDER, 0, 0, gx, gy);
      // These controls follow the bottom right corner. For the hint the next call takes the
      // horizontal part back, leaving it gy lower and no further right.
      for (int id : {ID_HINT, ID_FRAME_OK, (int)IDCANCEL}) MoveBy(dlg, id, gx, gy, 0, 0);
      MoveBy(dlg, ID_HINT, -gx, 0, 0, 0);  // the hint keeps to the left
      // An empty rectangle stands for no saved place, and the frame is centred. Of a saved one
      // just the corner is used, as the size comes from the templates. This follows the resizing
      // because Centre needs the final size.
      const SettingRect& p = *f->position;
      if (p.right > p.left && p.bottom > p.top)
        SetWindowPos(dlg, nullptr, p.left, p.top, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
      else
        Centre(dlg);
      for (int i = 0; i < f->count; i++) {
        TCITEMA item = {};
        item.mask = TCIF_TEXT | TCIF_IMAGE;
        item.pszText = (char*)f->pages[i].title;
        item.iImage = 0;
        SendMessageA(f->tab, TCM_INSERTITEMA, (WPARAM)i, (LPARAM)&item);
      }
      // OpenNavigator chose the page before creating the dialog. The tabs have to be in place by
      // now, since SwitchPage selects one of them.
      int page = f->current;
      f->current = 0;
      SwitchPage(f, page);
      Keyb_Register(dlg, kFrameKeys);
      // SwitchPage has already set the focus; TRUE would let the dialog manager move it to the
      // frame's first control.
      return FALSE;
    }
    case WM_NOTIFY: {
      const NMHDR* n = (const NMHDR*)lp;
      if (f && n->idFrom == ID_TAB && n->code == TCN_SELCHANGE)
        SwitchPage(f, (int)SendMessageA(f->tab, TCM_GETCURSEL, 0, 0));
      return FALSE;
    }
    case WM_COMMAND:
      if (!f) break;
      switch (LOWORD(wp)) {
        case ID_FRAME_OK:
          if (HWND page = f->pages[f->current].window) SendMessageA(page, WM_COMMAND, IDOK, 0);
          // The page's action may have closed the frame itself, as RunEditCommand does after a
          // successful command. WM_DESTROY cleared f->window in that case, and the test prevents a
          // second DestroyWindow.
          if (f->window) DestroyWindow(dlg);
          return TRUE;
        case IDOK:  // Enter: act, and stay open
          if (HWND page = f->pages[f->current].window) SendMessageA(page, WM_COMMAND, IDOK, 0);
          return TRUE;
        case IDCANCEL: {
          HWND focus = GetFocus();
          HWND page = f->pages[f->current].window;
          // Esc works in two steps: from inside a page it moves the focus to the tabs, and from
          // there it closes the frame. A click on the Cancel button has the focus on the button
          // and so closes at once.
          if (page && focus && IsChild(page, focus))
            SetFocus(f->tab);
          else
            DestroyWindow(dlg);
          return TRUE;
        }
        case 10129:
          Centre(dlg);
          return TRUE;
        case 10130:
          // Adding the count first keeps the value from going negative: from page 0 of 7, (0 + 7 -
          // 1) % 7 = 6 wraps to the last page.
          SwitchPage(f, (f->current + f->count - 1) % f->count);
          return TRUE;
        case 10133:
          SwitchPage(f, (f->current + 1) % f->count);
          return TRUE;
        case 10131:
        case 10132:
          StepFocus(f, LOWORD(wp) == 10132);
          return TRUE;
      }
      break;
    case WM_CLOSE:
      // The frame is a modeless dialog, made by CreateDialogParam, so it ends with DestroyWindow
      // and not with EndDialog.
      DestroyWindow(dlg);
      return TRUE;
    case WM_DESTROY:
      if (f) {
        // The placement gives the normal rectangle even when the window is minimized, so the saved
        // corner is one the frame can be restored to.
        WINDOWPLACEMENT wpl;
        wpl.length = sizeof wpl;
        if (GetWindowPlacement(dlg, &wpl))
          *f->position = {wpl.rcNormalPosition.left, wpl.rcNormalPosition.top,
                          wpl.rcNormalPosition.right, wpl.rcNormalPosition.bottom};
        Keyb_UnregisterWindow(dlg);
        // A parent gets WM_DESTROY before its children do, so these handles are cleared while the
        // pages still exist. The pages clean up from their own state (list_pages, symbol_page,
        // commands_page) and do not need them.
        for (int i = 0; i < f->count; i++) f->pages[i].window = f->pages[i].focus = nullptr;
        f->window = nullptr;
        f->tab = nullptr;
      }
      return FALSE;
  }
  return FALSE;
}

// ---- The list pages ---------------------------------------------------------------------

struct Column {
  const char* title;
  // In pixels, as LVCOLUMN takes it; it does not scale with the dialog font.
  int width;
};

// A page's list keeps its top and fills the rest of the page (WM_SIZE's `lp`).
void ListFillsBelow(HWND dlg, LPARAM lp) {
  RECT rc = ChildRect(dlg, ID_LIST);
  MoveWindow(GetDlgItem(dlg, ID_LIST), 0, rc.top, LOWORD(lp), HIWORD(lp) - rc.top, TRUE);
}

// A list page's list view: its extended style and columns.
void SetUpList(HWND list, DWORD ex_style, const Column* columns, int count) {
  // The zero mask makes `ex_style` replace the whole extended style instead of changing selected
  // bits.
  SendMessageA(list, LVM_SETEXTENDEDLISTVIEWSTYLE, 0, ex_style);
  for (int c = 0; c < count; c++) {
    LVCOLUMNA col = {};
    col.mask = LVCF_TEXT | LVCF_WIDTH;
    col.pszText = (char*)columns[c].title;
    col.cx = columns[c].width;
    SendMessageA(list, LVM_INSERTCOLUMNA, (WPARAM)c, (LPARAM)&col);
  }
}

// The rows of a page, rebuilt whole from its source: row texts live in one text buffer and are
// turned into pointers once the rows are complete (the buffer moves while it grows).
struct RowSet {
  // Owned by the set and allocated from the zone. rows_add may move it; ListPageProc frees it on
  // WM_DESTROY.
  NavRow* rows;
  int32_t count, capacity;
  BUFFER texts;
};

// Empties the set for a new build but keeps the row array for reuse. Texts handed out earlier are
// no longer valid afterwards, so a text that must survive has to be copied before.
void rows_reset(RowSet* r) {
  r->count = 0;
  buf_set_length(&r->texts, 0);
}

// Appends a zeroed row; columns left without text stay null until rows_finish. The pointer holds
// only until the next rows_add, which may move the array. Capacity goes 0, 64, 192, 448.
NavRow* rows_add(RowSet* r) {
  if (r->count == r->capacity) {
    r->capacity = r->capacity * 2 + 64;
    r->rows = (NavRow*)zone_realloc(r->rows, sizeof(NavRow) * (size_t)r->capacity);
  }
  NavRow* row = &r->rows[r->count++];
  memset(row, 0, sizeof *row);
  return row;
}

// Keeps the text (as its offset until rows_finish).
void rows_text(RowSet* r, NavRow* row, int column, const char* format, ...)
    __attribute__((format(printf, 4, 5)));
void rows_text(RowSet* r, NavRow* row, int column, const char* format, ...) {
  // A longer text is cut to 599 characters.
  char text[600];
  va_list args;
  va_start(args, format);
  vsnprintf(text, sizeof text, format, args);
  va_end(args);
  // The offset is stored plus one so that the first text, at offset 0, differs from a null column.
  // With 10 bytes already in the buffer the column gets 11, and rows_finish goes back to 10.
  row->text[column] = (const char*)(uintptr_t)(buf_length(&r->texts) + 1);
  // The terminator is stored too, so the text can be used in place as a C string.
  buf_append(&r->texts, text, (uint32_t)strlen(text) + 1);
}

// Turns offsets into pointers, with "" for columns that got no text, so later code needs no null
// test. Run it once per build, after the last rows_text: a second run would take the pointers for
// offsets, and more text could move the buffer.
void rows_finish(RowSet* r) {
  for (int32_t i = 0; i < r->count; i++)
    for (const char*& t : r->rows[i].text)
      t = t ? (const char*)buf_data(&r->texts) + ((uintptr_t)t - 1) : "";
}

struct ListPage;
using BuildFn = void (*)(RowSet* rows);
using ActFn = void (*)(ListPage* page, const NavRow& row);

// A list page as data: what ListPageProc needs to fill, sort, refresh and act, so that seven
// dialogs share one procedure. `window` and `set` are live state, filled while the page exists and
// reset on WM_DESTROY; the rest is fixed.
struct ListPage {
  int dialog;
  const Column* columns;
  int column_count;
  // Bit c stands for column c, and the builders put that column's number into value[c]. Without
  // the bit, hexadecimal texts would order as strings, with "10" before "9".
  uint32_t numeric;   // columns that sort by value
  int32_t* sort;      // the page's sort setting, none when it keeps the source's order
  char* last_choice;  // the last chosen row's text, none when not kept
  // Ends with a 0, which PageNotified uses as its stop.
  const int* notifications;
  BuildFn build;
  ActFn act;
  HWND window;
  RowSet set;
};

// ---- sources and actions

void MoveActiveView(ListPage*, const NavRow& row) {
  // Address 0 means the row has no place in memory, shown as "-"; choosing it leaves the view
  // alone.
  if (row.address) Pos_Set(POS_CURRENT, row.address);
}

void BuildComments(RowSet* r) {
  for (const CommentRecord* c = NextComment(nullptr); c; c = NextComment(c)) {
    NavRow* row = rows_add(r);
    // The slot of `value` is the column number: column 2 shows the address, so value[2] is what
    // the numeric sort compares.
    row->address = row->value[2] = c->address;
    rows_text(r, row, 0, "%s", c->text);
    rows_text(r, row, 1, "%s", c->address && HasBreakpointAt(c->address) ? "*" : "");
    // For address 0 the format is a bare "-", and the surplus argument is ignored, as C allows for
    // printf formats. BuildBreakpoints and BuildInterface use the same form.
    rows_text(r, row, 2, c->address ? "%X" : "-", c->address);
  }
}

void BuildBreakpoints(RowSet* r) {
  for (BreakpointRecord* b = NextBreakpoint(nullptr); b; b = NextBreakpoint(b)) {
    NavRow* row = rows_add(r);
    row->address = row->value[1] = b->address;
    rows_text(r, row, 0, "%s", b->expression);
    rows_text(r, row, 1, b->address ? "%X" : "-", b->address);
  }
}

// Puts two kinds of rows in one list: the modules first, then the sources from src_next. They
// share the name, base and size columns, while the last column counts locks for a module and lines
// for a source.
void BuildModules(RowSet* r) {
  for (ModuleRecord* m = NextModule(nullptr); m; m = NextModule(m)) {
    NavRow* row = rows_add(r);
    row->address = row->value[1] = m->base;
    row->value[2] = ModuleSize(m);
    // Borrowed from the module record, not copied. ShowSelectedPath reads it later, and a rebuild
    // on NTF_Modules replaces it.
    row->item = m->path;
    rows_text(r, row, 0, "%s", m->name);
    rows_text(r, row, 1, "%X", m->base);
    rows_text(r, row, 2, "%X", ModuleSize(m));
    rows_text(r, row, 3, "%i Locks", (int)m->usage);
  }
  for (HSOURCE s = src_next(nullptr); s; s = src_next(s)) {
    NavRow* row = rows_add(r);
    row->address = row->value[1] = s->first;
    row->value[2] = s->end - s->first;
    row->item = s->path ? s->path : s->name;
    const char* name = s->name ? s->name : "";
    // Moves `name` past the last separator of either kind, so "src\lib/a.c" is listed as "a.c".
    // The full path stays in `item`.
    for (const char* p = name; *p; p++)
      if (*p == '\\' || *p == '/') name = p + 1;
    rows_text(r, row, 0, "%s", name);
    rows_text(r, row, 1, "%X", s->first);
    rows_text(r, row, 2, "%X", s->end - s->first);
    rows_text(r, row, 3, "%i Lines", (int)s->count);
  }
}

struct WindowWalk {
  RowSet* rows;
  DWORD only_process;  // 0: every process
};

// Adds a row for one window unless the walk is limited to another process. The numeric slots carry
// handles and the thread id for sorting; ActOnWindow reads the handle from value[2] and the
// process from `item`.
void AddWindowRow(WindowWalk* walk, HWND w) {
  DWORD pid = 0;
  DWORD thread = GetWindowThreadProcessId(w, &pid);
  if (walk->only_process && pid != walk->only_process) return;
  char cls[200] = "";
  GetClassNameA(w, cls, sizeof cls);
  NavRow* row = rows_add(walk->rows);
  row->address = (uint32_t)(uintptr_t)w;
  row->value[1] = thread;
  row->value[2] = (uint32_t)(uintptr_t)w;
  // For an owned popup GetParent answers with the owner, so a top-level window may show a parent
  // too.
  row->value[3] = (uint32_t)(uintptr_t)GetParent(w);
  // The process id travels in the pointer slot and is cast back by ActOnWindow; it must not be
  // followed as a pointer.
  row->item = (const void*)(uintptr_t)pid;
  rows_text(walk->rows, row, 0, "%s", cls);
  rows_text(walk->rows, row, 1, "%lX", (unsigned long)thread);
  rows_text(walk->rows, row, 2, "%X", row->value[2]);
  rows_text(walk->rows, row, 3, "%X", row->value[3]);
}

BOOL CALLBACK ChildWindow(HWND w, LPARAM lp) {
  AddWindowRow((WindowWalk*)lp, w);
  // TRUE keeps the enumeration going; FALSE would end it at this window.
  return TRUE;
}

BOOL CALLBACK TopWindow(HWND w, LPARAM lp) {
  AddWindowRow((WindowWalk*)lp, w);
  EnumChildWindows(w, ChildWindow, lp);  // every descendant, not only the direct children
  return TRUE;
}

void BuildWindows(RowSet* r) {
  // With a program loaded the list holds just its windows. With none it shows those of the whole
  // system, so that one can be picked to attach to its process.
  WindowWalk walk = {r, RunState() != RUN_None ? ProgramProcessId() : 0};
  EnumWindows(TopWindow, (LPARAM)&walk);
}

// Attaches to a process of the system after unloading whatever is loaded.
void AttachTo(uint32_t pid) {
  CloseProgram();
  log_line("Processing command to open pid '%i'", (int)pid);
  AttachProcess(pid);
}

// With nothing loaded, attaches to the process that owns the window. Otherwise shows the code of
// the window's procedure in the current view.
void ActOnWindow(ListPage*, const NavRow& row) {
  if (RunState() == RUN_None) {
    AttachTo((uint32_t)(uintptr_t)row.item);
    return;
  }
  uint32_t proc = 0;
  // Offset 4 is DWL_DLGPROC, a dialog's own procedure, and -4 is GWL_WNDPROC. The first is tried
  // before the second because a dialog's window procedure is usually the system's shared one.
  if (!RemoteGetWindowLong(row.value[2], 4, &proc) || !proc)
    RemoteGetWindowLong(row.value[2], -4, &proc);
  if (proc) Pos_Set(POS_CURRENT, proc);
}

using NtQueryInformationThreadFn = LONG(WINAPI*)(HANDLE, int, void*, ULONG, ULONG*);

void BuildThreads(RowSet* r) {
  // A thread snapshot covers the whole system whatever process id is passed, which is why the loop
  // filters by owner.
  HANDLE snap = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
  if (snap == INVALID_HANDLE_VALUE) return;
  // Looked up at run time, once for the life of the program. If it is not found, the entry column
  // stays at 0.
  static NtQueryInformationThreadFn query = (NtQueryInformationThreadFn)(void*)GetProcAddress(
      GetModuleHandleA("ntdll.dll"), "NtQueryInformationThread");
  DWORD only = RunState() != RUN_None ? ProgramProcessId() : 0;
  THREADENTRY32 t;
  // Thread32First fails unless the caller has filled in the size.
  t.dwSize = sizeof t;
  for (BOOL ok = Thread32First(snap, &t); ok; ok = Thread32Next(snap, &t)) {
    if (only && t.th32OwnerProcessID != only) continue;
    NavRow* row = rows_add(r);
    row->value[1] = t.th32ThreadID;
    row->value[2] = t.th32OwnerProcessID;
    row->value[4] = (uint32_t)t.tpBasePri;
    // For this page `address` is a thread id, which ActOnThread gives to SwitchThread; `item`
    // holds the process id for attaching.
    row->address = t.th32ThreadID;
    row->item = (const void*)(uintptr_t)t.th32OwnerProcessID;
    // One letter per kind of access the system grants: Q for query, S for suspend and resume, C
    // for reading and setting the context. The rights are asked for in separate calls, so a
    // refusal of one does not hide the others.
    char access[8] = "";
    uint32_t entry = 0;
    char time[16] = " - ";
    if (HANDLE h = OpenThread(THREAD_QUERY_INFORMATION, FALSE, t.th32ThreadID)) {
      strcat(access, "Q");
      if (query) query(h, 9, &entry, sizeof entry, nullptr);  // the thread's start address
      FILETIME created, exited, kernel, user, local;
      SYSTEMTIME st;
      // The steps run in order and stop at the first failure, in which case the column keeps its
      // dash.
      if (GetThreadTimes(h, &created, &exited, &kernel, &user) &&
          FileTimeToLocalFileTime(&created, &local) && FileTimeToSystemTime(&local, &st))
        GetTimeFormatA(LOCALE_USER_DEFAULT, 0, &st, "HH':'mm", time, sizeof time);
      CloseHandle(h);
    }
    if (HANDLE h = OpenThread(THREAD_SUSPEND_RESUME, FALSE, t.th32ThreadID)) {
      strcat(access, "S");
      CloseHandle(h);
    }
    if (HANDLE h = OpenThread(THREAD_GET_CONTEXT | THREAD_SET_CONTEXT, FALSE, t.th32ThreadID)) {
      strcat(access, "C");
      CloseHandle(h);
    }
    // Kept as a number for sorting; 0 when the thread could not be opened or queried.
    row->value[0] = entry;
    rows_text(r, row, 0, "%X", entry);
    rows_text(r, row, 1, "%lX", (unsigned long)t.th32ThreadID);
    rows_text(r, row, 2, "%lX", (unsigned long)t.th32OwnerProcessID);
    rows_text(r, row, 3, "%s", time);
    rows_text(r, row, 4, "%ld", (long)t.tpBasePri);
    rows_text(r, row, 5, "%s", access);
  }
  CloseHandle(snap);
}

// Uses the row in two ways: its process id to attach when nothing is loaded, its thread id to
// switch within the loaded program.
void ActOnThread(ListPage*, const NavRow& row) {
  if (RunState() == RUN_None)
    AttachTo((uint32_t)(uintptr_t)row.item);
  else
    SwitchThread(row.address);
}

void BuildProcesses(RowSet* r) {
  HANDLE snap = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  if (snap == INVALID_HANDLE_VALUE) return;
  PROCESSENTRY32 p;
  // Process32First needs the size filled in, as the thread walk does.
  p.dwSize = sizeof p;
  for (BOOL ok = Process32First(snap, &p); ok; ok = Process32Next(snap, &p)) {
    NavRow* row = rows_add(r);
    row->address = p.th32ProcessID;
    row->value[1] = p.th32ParentProcessID;
    row->value[2] = p.th32ProcessID;
    row->value[3] = (uint32_t)p.pcPriClassBase;
    char access[4] = "";
    if (HANDLE h = OpenProcess(PROCESS_VM_READ, FALSE, p.th32ProcessID)) {
      strcat(access, "R");
      CloseHandle(h);
    }
    // Writing into another process takes both rights, so W appears only when they are granted
    // together.
    if (HANDLE h = OpenProcess(PROCESS_VM_WRITE | PROCESS_VM_OPERATION, FALSE, p.th32ProcessID)) {
      strcat(access, "W");
      CloseHandle(h);
    }
    rows_text(r, row, 0, "%s", p.szExeFile);
    rows_text(r, row, 1, "%lX", (unsigned long)p.th32ParentProcessID);
    rows_text(r, row, 2, "%lX", (unsigned long)p.th32ProcessID);
    rows_text(r, row, 3, "%ld", (long)p.pcPriClassBase);
    rows_text(r, row, 4, "%s", access);
  }
  CloseHandle(snap);
}

// Unlike the window and thread pages this attaches even while a program is loaded; AttachTo closes
// that one first.
void ActOnProcess(ListPage*, const NavRow& row) { AttachTo(row.address); }

// The interface page: the exported functions plug-ins call, by name.
void BuildInterface(RowSet* r) {
  static const char* const kNames[] = {"QK_Assemble",        "QK_DefineArray",  "QK_DefineEntry",
                                       "QK_DefineEnum",      "QK_Disasm",       "QK_FindEntry",
                                       "QK_GetAddress",      "QK_Goto",         "QK_Input",
                                       "QK_Message",         "QK_Read",         "QK_Write",
                                       "QK_RegisterCommand", "QK_ShellCommand", "QK_SetBreakpoint"};
  for (const char* n : kNames) {
    NavRow* row = rows_add(r);
    rows_text(r, row, 0, "%s", n);
    // The names are looked up in the running executable itself; one it does not export gets
    // address 0 and shows "-".
    FARPROC f = GetProcAddress(GetModuleHandleA(nullptr), n);
    row->address = row->value[1] = (uint32_t)(uintptr_t)f;
    rows_text(r, row, 1, f ? "%X" : "-", row->address);
  }
}

// The column order here must match the text and value indexes the builders use. The untitled
// narrow column holds the breakpoint star.
constexpr Column kCommentColumns[] = {{"Description", 240}, {"", 20}, {"Entry", 70}};
constexpr Column kBreakColumns[] = {{"Expression", 240}, {"Entry", 90}};
constexpr Column kModuleColumns[] = {{"Name", 100}, {"Base", 60}, {"Size", 60}, {"Comments", 100}};
constexpr Column kWindowColumns[] = {{"Class", 140}, {"Thread", 60}, {"Id", 60}, {"Parent", 60}};
constexpr Column kThreadColumns[] = {{"Entry", 70}, {"Id", 50},       {"pid", 50},
                                     {"Time", 50},  {"Priority", 50}, {"Access", 50}};
constexpr Column kProcessColumns[] = {
    {"File name", 124}, {"Parent", 54}, {"Id", 54}, {"Priority", 32}, {"Access", 42}};
constexpr Column kInterfaceColumns[] = {{"Function", 200}, {"Address", 90}};

// A page is rebuilt when one of its ids is notified. The Interface page has an empty list, because
// its rows come from the running executable and do not change.
const int kCommentIds[] = {NTF_Comments, NTF_Breakpoints, NTF_RunState, 0};
const int kBreakIds[] = {NTF_Breakpoints, NTF_RunState, 0};
const int kModuleIds[] = {NTF_Settings, NTF_Modules, 0};
const int kWindowIds[] = {NTF_Modules, NTF_RunState, NTF_Privileges, 0};
const int kThreadIds[] = {NTF_Thread, NTF_Threads, NTF_RunState, NTF_Privileges, 0};
const int kProcessIds[] = {NTF_RunState, NTF_Privileges, 0};
const int kNoIds[] = {0};

// The numeric masks name columns by bit: 0x17 is columns 0, 1, 2 and 4, leaving the time and
// access of a thread to sort as text, and 0x0E is columns 1, 2 and 3. An entry's index here is
// also the parameter of its subscription.
ListPage list_pages[] = {
    {1150,
     kCommentColumns,
     3,
     1u << 2,
     &CommentComparizonMethod,
     LastCommentExpression,
     kCommentIds,
     BuildComments,
     MoveActiveView,
     nullptr,
     {}},
    {1140,
     kBreakColumns,
     2,
     1u << 1,
     &BreakComparizonMethod,
     LastBreakpointExpression,
     kBreakIds,
     BuildBreakpoints,
     MoveActiveView,
     nullptr,
     {}},
    {1210,
     kModuleColumns,
     4,
     3u << 1,
     &ModuleComparizonMethod,
     LastModule,
     kModuleIds,
     BuildModules,
     MoveActiveView,
     nullptr,
     {}},
    {1320,
     kWindowColumns,
     4,
     7u << 1,
     &WindowComparizonMethod,
     nullptr,
     kWindowIds,
     BuildWindows,
     ActOnWindow,
     nullptr,
     {}},
    {1310,
     kThreadColumns,
     6,
     0x17,
     &ThreadComparizonMethod,
     nullptr,
     kThreadIds,
     BuildThreads,
     ActOnThread,
     nullptr,
     {}},
    {1260,
     kProcessColumns,
     5,
     0x0E,
     &ProcessComparizonMethod,
     LastProcess,
     kProcessIds,
     BuildProcesses,
     ActOnProcess,
     nullptr,
     {}},
    {1250,
     kInterfaceColumns,
     2,
     1u << 1,
     nullptr,
     nullptr,
     kNoIds,
     BuildInterface,
     MoveActiveView,
     nullptr,
     {}},
};

ListPage* PageOf(HWND window) {
  for (ListPage& p : list_pages)
    if (p.window == window) return &p;
  return nullptr;
}

// Finds the entry by template number, for WM_INITDIALOG, when no window is stored yet and PageOf
// cannot succeed.
ListPage* PageOfDialog(int dialog) {
  for (ListPage& p : list_pages)
    if (p.dialog == dialog) return &p;
  return nullptr;
}

// The row behind the selected item, or null without a selection. The item's lParam is its index in
// the row set, checked against the count. The pointer is good until the rows are sorted or
// rebuilt.
const NavRow* SelectedRow(ListPage* p) {
  HWND list = GetDlgItem(p->window, ID_LIST);
  int i = (int)SendMessageA(list, LVM_GETNEXTITEM, (WPARAM)-1, LVNI_SELECTED);
  if (i < 0) return nullptr;
  LVITEMA item = {};
  item.mask = LVIF_PARAM;
  item.iItem = i;
  SendMessageA(list, LVM_GETITEMA, 0, (LPARAM)&item);
  return item.lParam >= 0 && item.lParam < p->set.count ? &p->set.rows[item.lParam] : nullptr;
}

void ShowSelectedPath(ListPage* p) {
  // The test does more than skip work: on other pages `item` may hold a process id, which must not
  // be read as a text.
  if (p->dialog != 1210) return;
  const NavRow* row = SelectedRow(p);
  SetDlgItemTextA(p->window, ID_PATH, row && row->item ? (const char*)row->item : "");
}

// Refills the list view from the rows in their sorted order, keeping the selection's text.
void FillList(ListPage* p, const char* select) {
  HWND list = GetDlgItem(p->window, ID_LIST);
  // Drawing is off while the items are replaced, which spares a repaint per row; it must be turned
  // on again below.
  SendMessageA(list, WM_SETREDRAW, FALSE, 0);
  SendMessageA(list, LVM_DELETEALLITEMS, 0, 0);
  // The first row is chosen when no text matches. Among rows with equal text in the first column
  // the last one wins.
  int chosen = 0;
  for (int32_t i = 0; i < p->set.count; i++) {
    const NavRow& row = p->set.rows[i];
    LVITEMA item = {};
    item.mask = LVIF_TEXT | LVIF_PARAM;
    item.iItem = i;
    item.pszText = (char*)row.text[0];
    // The item points back to its row by index, which is how SelectedRow finds it.
    item.lParam = i;
    SendMessageA(list, LVM_INSERTITEMA, 0, (LPARAM)&item);
    for (int c = 1; c < p->column_count; c++) {
      LVITEMA sub = {};
      sub.iSubItem = c;
      sub.pszText = (char*)row.text[c];
      SendMessageA(list, LVM_SETITEMTEXTA, (WPARAM)i, (LPARAM)&sub);
    }
    if (select && select[0] && strcmp(row.text[0], select) == 0) chosen = i;
  }
  if (p->set.count) {
    LVITEMA state = {};
    state.stateMask = state.state = LVIS_SELECTED | LVIS_FOCUSED;
    SendMessageA(list, LVM_SETITEMSTATE, (WPARAM)chosen, (LPARAM)&state);
    SendMessageA(list, LVM_ENSUREVISIBLE, (WPARAM)chosen, FALSE);
  }
  SendMessageA(list, WM_SETREDRAW, TRUE, 0);
  // Called here as well because an empty list selects nothing, and the path of the former
  // selection has to go.
  ShowSelectedPath(p);
}

// The order is fixed: pointers must be final before the sort compares texts, and the sort must be
// done before the items take their row indexes. `select` must not point into this set's texts,
// since they are cleared first.
void Rebuild(ListPage* p, const char* select) {
  rows_reset(&p->set);
  p->build(&p->set);
  rows_finish(&p->set);
  if (p->sort) nav_sort_rows(p->set.rows, p->set.count, p->column_count, p->numeric, *p->sort);
  FillList(p, select);
}

void CurrentText(ListPage* p, char* out, size_t size) {
  const NavRow* row = SelectedRow(p);
  snprintf(out, size, "%s", row ? row->text[0] : "");
}

// One callback serves the whole table; `parameter` is the index given to Subscribe.
void PageNotified(uint32_t parameter) {
  ListPage* p = &list_pages[parameter];
  if (!p->window) return;
  for (const int* id = p->notifications; *id; id++)
    if (IsNotified(*id)) {
      char keep[260];
      // Copied because the rebuild discards the text the selected row points to.
      CurrentText(p, keep, sizeof keep);
      Rebuild(p, keep);
      // One rebuild is enough even when several of the page's ids were notified.
      return;
    }
}

void Act(ListPage* p) {
  const NavRow* row = SelectedRow(p);
  if (!row) return;  // an empty list gives no action
  // Works on a copy, because an action may notify changes that rebuild the rows. The copied text
  // pointers would not survive that, so last_choice is stored before the action runs.
  NavRow chosen = *row;
  if (p->last_choice) snprintf(p->last_choice, SETTING_TEXT_SIZE, "%s", chosen.text[0]);
  p->act(p, chosen);
}

INT_PTR CALLBACK ListPageProc(HWND dlg, UINT msg, WPARAM wp, LPARAM lp) {
  ListPage* p = PageOf(dlg);
  switch (msg) {
    case WM_INITDIALOG: {
      // Takes apart what SwitchPage packed: frame above the low byte, page index in it.
      int frame = (int)(lp >> 8), index = (int)(lp & 0xFF);
      p = PageOfDialog(frames[frame].pages[index].dialog);
      if (!p) return FALSE;
      p->window = dlg;
      buf_init(&p->set.texts);
      HWND list = GetDlgItem(dlg, ID_LIST);
      SetUpList(list, LVS_EX_FULLROWSELECT | LVS_EX_GRIDLINES | LVS_EX_HEADERDRAGDROP, p->columns,
                p->column_count);
      Rebuild(p, p->last_choice);
      Subscribe(PageNotified, (uint32_t)(p - list_pages));
      return FALSE;
    }
    case WM_SIZE:
      if (p) {
        // The module page keeps 14 pixels at the bottom for its path line: a gap of 2 and a height
        // of 12. In a page 300 high the list ends at 286 and the path starts at 288.
        int bottom = HIWORD(lp) - (p->dialog == 1210 ? 14 : 0);
        MoveWindow(GetDlgItem(dlg, ID_LIST), 0, 0, LOWORD(lp), bottom, TRUE);
        if (p->dialog == 1210)
          MoveWindow(GetDlgItem(dlg, ID_PATH), 0, bottom + 2, LOWORD(lp), 12, TRUE);
      }
      return FALSE;
    case WM_NOTIFY: {
      if (!p) break;
      const NMHDR* n = (const NMHDR*)lp;
      if (n->idFrom != ID_LIST) break;
      // Pages without a sort setting keep the source's order, so a header click does nothing
      // there.
      if (n->code == LVN_COLUMNCLICK && p->sort) {
        *p->sort = nav_sort_toggle(*p->sort, ((const NMLISTVIEW*)lp)->iSubItem);
        char keep[260];
        // Read the selection before sorting: the items still carry the old row indexes, which
        // would name other rows afterwards. The rows need no rebuild, just a new order and a
        // refill.
        CurrentText(p, keep, sizeof keep);
        nav_sort_rows(p->set.rows, p->set.count, p->column_count, p->numeric, *p->sort);
        FillList(p, keep);
      } else if (n->code == NM_DBLCLK) {
        Act(p);
      } else if (n->code == LVN_ITEMCHANGED) {
        ShowSelectedPath(p);
      }
      return FALSE;
    }
    case WM_COMMAND:
      if (p && LOWORD(wp) == IDOK) {
        Act(p);
        return TRUE;
      }
      break;
    case WM_DESTROY:
      if (p) {
        Unsubscribe(PageNotified, (uint32_t)(p - list_pages));
        zone_free(p->set.rows);
        // The entry in list_pages outlives the dialog, so it goes back to its empty state; with
        // capacity 0 the next opening allocates anew.
        p->set.rows = nullptr;
        p->set.count = p->set.capacity = 0;
        buf_free(&p->set.texts);
        p->window = nullptr;
      }
      return FALSE;
  }
  return FALSE;
}

// ---- The symbol page ----------------------------------------------------------------------

constexpr int ID_SYMBOL_FILTER = 470, ID_SYMBOL_NAME = 460;
constexpr int32_t kMaxSymbolRows = 20000;  // a list box of more is no help to anyone
HWND symbol_page = nullptr;

// Looks for `part` at each position of `text`; an empty part matches everything. Setting bit 0x20
// brings ASCII letters to lower case, so 'A' (0x41) equals 'a' (0x61).
bool ContainsNoCase(const char* text, const char* part) {
  if (!part[0]) return true;
  for (; *text; text++) {
    size_t i = 0;
    while (part[i] && text[i] && ((text[i] | 0x20) == (part[i] | 0x20))) i++;
    if (!part[i]) return true;
  }
  return false;
}

// Refills the list box from the symbol table, passing each entry through the combo's filter and
// then the name filter, and selects the last chosen symbol again.
void FillSymbols(HWND dlg) {
  char filter[260];
  GetDlgItemTextA(dlg, ID_SYMBOL_NAME, filter, sizeof filter);
  HWND box = GetDlgItem(dlg, ID_LIST);
  SendMessageA(box, WM_SETREDRAW, FALSE, 0);
  SendMessageA(box, LB_RESETCONTENT, 0, 0);
  int32_t n = 0;
  for (HENTRY e = sym_next_entry(nullptr); e && n < kMaxSymbolRows; e = sym_next_entry(e)) {
    bool local = e->source != nullptr;
    // An entry with a source counts as local. Filter 1 leaves the locals out, 2 the globals, and
    // other values let both through.
    if ((SymbolFilter == 1 && local) || (SymbolFilter == 2 && !local)) continue;
    if (!ContainsNoCase(e->name, filter)) continue;
    int i = (int)SendMessageA(box, LB_ADDSTRING, 0, (LPARAM)e->name);
    // The address must go to the index LB_ADDSTRING returned, because a sorted box may put the
    // string elsewhere than at the end.
    SendMessageA(box, LB_SETITEMDATA, (WPARAM)i, (LPARAM)e->address);
    n++;
  }
  // Without a remembered symbol, or when the filters hide it, the first line is selected.
  int at = LastGlobal[0]
               ? (int)SendMessageA(box, LB_FINDSTRINGEXACT, (WPARAM)-1, (LPARAM)LastGlobal)
               : 0;
  SendMessageA(box, LB_SETCURSEL, (WPARAM)(at < 0 ? 0 : at), 0);
  SendMessageA(box, WM_SETREDRAW, TRUE, 0);
}

void SymbolsNotified(uint32_t) {
  if (symbol_page && IsAnyNotified(NTF_Settings, NTF_Modules, 0)) FillSymbols(symbol_page);
}

INT_PTR CALLBACK SymbolPageProc(HWND dlg, UINT msg, WPARAM wp, LPARAM lp) {
  switch (msg) {
    case WM_INITDIALOG: {
      symbol_page = dlg;
      HWND combo = GetDlgItem(dlg, ID_SYMBOL_FILTER);
      for (const char* t : {"All symbols", "global symbols", "local symbols"})
        SendMessageA(combo, CB_ADDSTRING, 0, (LPARAM)t);
      // A setting outside 0 to 2 shows as "All symbols", which agrees with how FillSymbols treats
      // it. The order of the texts above gives these numbers.
      SendMessageA(combo, CB_SETCURSEL,
                   (WPARAM)(SymbolFilter >= 0 && SymbolFilter <= 2 ? SymbolFilter : 0), 0);
      FillSymbols(dlg);
      Subscribe(SymbolsNotified, 0);
      return FALSE;
    }
    case WM_SIZE:
      ListFillsBelow(dlg, lp);
      return FALSE;
    case WM_COMMAND:
      switch (LOWORD(wp)) {
        case ID_SYMBOL_FILTER:
          if (HIWORD(wp) == CBN_SELCHANGE) {
            SymbolFilter = (int32_t)SendDlgItemMessageA(dlg, ID_SYMBOL_FILTER, CB_GETCURSEL, 0, 0);
            FillSymbols(dlg);
          }
          return TRUE;
        case ID_SYMBOL_NAME:
          if (HIWORD(wp) == EN_CHANGE) FillSymbols(dlg);
          return TRUE;
        case ID_LIST:
          // Only a double click goes on to the code for Enter; a plain selection change ends here.
          if (HIWORD(wp) != LBN_DBLCLK) return TRUE;
          [[fallthrough]];
        case IDOK: {
          HWND box = GetDlgItem(dlg, ID_LIST);
          int i = (int)SendMessageA(box, LB_GETCURSEL, 0, 0);
          // LB_GETTEXT takes no buffer size, so the length is checked first. A length equal to the
          // buffer is refused too, as the terminator would not fit.
          if (i < 0 || SendMessageA(box, LB_GETTEXTLEN, (WPARAM)i, 0) >= (LRESULT)sizeof LastGlobal)
            return TRUE;
          SendMessageA(box, LB_GETTEXT, (WPARAM)i, (LPARAM)LastGlobal);
          Pos_Set(POS_CURRENT, (uint32_t)SendMessageA(box, LB_GETITEMDATA, (WPARAM)i, 0));
          return TRUE;
        }
      }
      break;
    case WM_DESTROY:
      Unsubscribe(SymbolsNotified, 0);
      symbol_page = nullptr;
      return FALSE;
  }
  return FALSE;
}

// ---- The plug-in commands page ------------------------------------------------------------

constexpr int ID_COMMAND_FILE = 790, ID_COMMAND_EDIT = 460;
HWND commands_page = nullptr;
HBRUSH edit_brush = nullptr;  // light yellow behind the command edit
WNDPROC list_proc = nullptr;  // the command list's own procedure under our subclass
WNDPROC edit_proc = nullptr;  // the command edit's

// LVM_SORTITEMS passes the items' lParams, which are indexes for CommandAt. Equal names are
// ordered by description.
int CompareCommands(LPARAM a, LPARAM b, LPARAM) {
  CommandRecord* x = CommandAt((int32_t)a);
  CommandRecord* y = CommandAt((int32_t)b);
  int r = lstrcmpiA(x->name, y->name);
  return r ? r : lstrcmpiA(x->description, y->description);
}

void FillCommands(HWND dlg) {
  HWND list = GetDlgItem(dlg, ID_LIST);
  SendMessageA(list, LVM_DELETEALLITEMS, 0, 0);
  for (int32_t i = 0; i < CommandCount(); i++) {
    CommandRecord* c = CommandAt(i);
    LVITEMA item = {};
    item.mask = LVIF_TEXT | LVIF_PARAM | LVIF_IMAGE;
    item.iItem = i;
    item.pszText = c->name;
    // The index stays with the item when sorting moves it, so SelectCommand still finds the right
    // command. It goes stale when commands change, and NTF_Commands then refills the list.
    item.lParam = i;
    int at = (int)SendMessageA(list, LVM_INSERTITEMA, 0, (LPARAM)&item);
    LVITEMA sub = {};
    sub.iSubItem = 1;
    sub.pszText = c->description;
    SendMessageA(list, LVM_SETITEMTEXTA, (WPARAM)at, (LPARAM)&sub);
  }
  SendMessageA(list, LVM_SORTITEMS, 0, (LPARAM)CompareCommands);
}

void CommandsNotified(uint32_t) {
  if (commands_page && IsNotified(NTF_Commands)) FillCommands(commands_page);
}

// The edit's parameters: what follows the name and the white space after it.
const char* ParametersOf(const char* text) {
  // For "dump  10 20" the result points at "10 20"; without parameters it points at the
  // terminator, so it can be used as an empty text.
  const char* p = text;
  while (*p && *p != ' ' && *p != '\t') p++;
  while (*p == ' ' || *p == '\t') p++;
  return p;
}

void SelectCommand(HWND dlg, int item) {
  LVITEMA li = {};
  li.mask = LVIF_PARAM;
  li.iItem = item;
  if (!SendMessageA(GetDlgItem(dlg, ID_LIST), LVM_GETITEMA, 0, (LPARAM)&li)) return;
  CommandRecord* c = CommandAt((int32_t)li.lParam);
  if (!c) return;
  char old[260], text[600];
  GetDlgItemTextA(dlg, ID_COMMAND_EDIT, old, sizeof old);
  // Replaces the name and keeps the parameters already typed: with "go 401000" in the edit,
  // selecting "dump" gives "dump 401000".
  snprintf(text, sizeof text, "%s %s", c->name, ParametersOf(old));
  // EM_LIMITTEXT does not apply to text set by the program, so the same limit of 259 characters is
  // enforced here.
  text[259] = 0;
  SetDlgItemTextA(dlg, ID_COMMAND_EDIT, text);
  // Selects just the name, so that typing replaces it and leaves the parameters.
  SendDlgItemMessageA(dlg, ID_COMMAND_EDIT, EM_SETSEL, 0, (LPARAM)strlen(c->name));
  SetDlgItemTextA(dlg, ID_COMMAND_FILE,
                  c->plugin && c->plugin->file_name ? c->plugin->file_name : "");
}

void RunEditCommand(HWND dlg) {
  char text[260];
  GetDlgItemTextA(dlg, ID_COMMAND_EDIT, text, sizeof text);
  char name[260];
  size_t n = 0;
  while (text[n] && text[n] != ' ' && text[n] != '\t') n++;
  // `text` is terminated within its 260 bytes, so n is at most 259 and the terminator below still
  // fits in `name`.
  memcpy(name, text, n);
  name[n] = 0;
  if (!RunCommand(name, ParametersOf(text))) return;  // unknown: the navigator stays
  snprintf(LastCommand, sizeof LastCommand, "%s", text);
  // Closing the frame destroys this page too, so `dlg` must not be used after it. The window is
  // tested because the command may have closed the frame already.
  if (HWND frame = frames[NAV_Plugins].window) DestroyWindow(frame);
}

// Lets the user type while the list has the focus: editing keys and printable characters go to the
// command edit along with the focus. Space and control characters stay with the list, and so do
// the up and down keys.
LRESULT CALLBACK CommandListProc(HWND list, UINT msg, WPARAM wp, LPARAM lp) {
  HWND edit = GetDlgItem(GetParent(list), ID_COMMAND_EDIT);
  if (msg == WM_KEYDOWN && (wp == VK_BACK || wp == VK_END || wp == VK_HOME || wp == VK_LEFT ||
                            wp == VK_RIGHT || wp == VK_INSERT || wp == VK_DELETE)) {
    SetFocus(edit);
    return SendMessageA(edit, msg, wp, lp);
  }
  if (msg == WM_CHAR && wp != ' ' && wp >= 0x20) {
    SetFocus(edit);
    return SendMessageA(edit, msg, wp, lp);
  }
  return CallWindowProcA(list_proc, list, msg, wp, lp);
}

// The counterpart: up, down and the page keys move the list's selection while the focus stays in
// the edit. The selection change then comes back through LVN_ITEMCHANGED and puts the new name
// into the edit.
LRESULT CALLBACK CommandEditProc(HWND edit, UINT msg, WPARAM wp, LPARAM lp) {
  if (msg == WM_KEYDOWN && (wp == VK_PRIOR || wp == VK_NEXT || wp == VK_UP || wp == VK_DOWN))
    return SendMessageA(GetDlgItem(GetParent(edit), ID_LIST), msg, wp, lp);
  return CallWindowProcA(edit_proc, edit, msg, wp, lp);
}

INT_PTR CALLBACK CommandsPageProc(HWND dlg, UINT msg, WPARAM wp, LPARAM lp) {
  switch (msg) {
    case WM_INITDIALOG: {
      commands_page = dlg;
      HWND list = GetDlgItem(dlg, ID_LIST);
      const Column cols[] = {{"Command", 100}, {"Description", 350}};
      SetUpList(list, LVS_EX_FULLROWSELECT | LVS_EX_GRIDLINES | LVS_EX_HEADERDRAGDROP, cols, 2);
      SendDlgItemMessageA(dlg, ID_COMMAND_EDIT, WM_SETFONT, (WPARAM)FixedFont, 0);
      // 259 characters and the terminator fill the 260-byte buffers that SelectCommand and
      // RunEditCommand read into.
      SendDlgItemMessageA(dlg, ID_COMMAND_EDIT, EM_LIMITTEXT, 259, 0);
      SetDlgItemTextA(dlg, ID_COMMAND_EDIT, LastCommand);
      edit_brush = CreateSolidBrush(RGB(255, 255, 230));
      list_proc = (WNDPROC)SetWindowLongPtrA(list, GWLP_WNDPROC, (LONG_PTR)CommandListProc);
      edit_proc = (WNDPROC)SetWindowLongPtrA(GetDlgItem(dlg, ID_COMMAND_EDIT), GWLP_WNDPROC,
                                             (LONG_PTR)CommandEditProc);
      FillCommands(dlg);
      Subscribe(CommandsNotified, 0);
      return FALSE;
    }
    case WM_SIZE:
      ListFillsBelow(dlg, lp);
      return FALSE;
    case WM_CTLCOLOREDIT:
      if ((HWND)lp == GetDlgItem(dlg, ID_COMMAND_EDIT)) {
        // Colours the background behind the characters, while the returned brush paints the rest
        // of the edit; both must have the same colour.
        SetBkColor((HDC)wp, RGB(255, 255, 230));
        return (INT_PTR)edit_brush;
      }
      break;
    case WM_NOTIFY: {
      const NMHDR* n = (const NMHDR*)lp;
      if (n->idFrom != ID_LIST) break;
      if (n->code == LVN_ITEMCHANGED) {
        const NMLISTVIEW* v = (const NMLISTVIEW*)lp;
        // LVN_ITEMCHANGED also arrives for focus changes and for the item losing the selection;
        // just the change to selected may rewrite the edit.
        if ((v->uNewState & LVIS_SELECTED) && !(v->uOldState & LVIS_SELECTED))
          SelectCommand(dlg, v->iItem);
      } else if (n->code == NM_DBLCLK) {
        RunEditCommand(dlg);
      }
      return FALSE;
    }
    case WM_COMMAND:
      if (LOWORD(wp) == IDOK) {
        RunEditCommand(dlg);
        return TRUE;
      }
      break;
    case WM_DESTROY:
      Unsubscribe(CommandsNotified, 0);
      DeleteObject(edit_brush);
      edit_brush = nullptr;
      commands_page = nullptr;
      return FALSE;
  }
  return FALSE;
}

// ---- The plug-in files page ---------------------------------------------------------------

constexpr int ID_UP = 1060, ID_DOWN = 1061, ID_PROPERTIES = 1062, ID_BROWSE = 1063;
constexpr int ID_FOLDER = 1064;
constexpr int kMaxPluginRows = 64;
// The records are borrowed from PluginAt; moving a row swaps pointers here and leaves the plug-in
// list itself alone.
PluginRecord* plugin_rows[kMaxPluginRows];  // the page's order, written to PluginOrder on OK
int32_t plugin_row_count = 0;

void FillPlugins(HWND dlg, int select) {
  HWND list = GetDlgItem(dlg, ID_LIST);
  SendMessageA(list, LVM_DELETEALLITEMS, 0, 0);
  for (int32_t i = 0; i < plugin_row_count; i++) {
    PluginRecord* p = plugin_rows[i];
    LVITEMA item = {};
    item.mask = LVIF_TEXT;
    item.iItem = i;
    item.pszText = p->file_name;
    SendMessageA(list, LVM_INSERTITEMA, 0, (LPARAM)&item);
    LVITEMA sub = {};
    sub.iSubItem = 1;
    sub.pszText = p->description ? p->description : (char*)"";
    SendMessageA(list, LVM_SETITEMTEXTA, (WPARAM)i, (LPARAM)&sub);
    LVITEMA check = {};
    check.stateMask = LVIS_STATEIMAGEMASK;
    // With check boxes on, state image 1 is the empty box and 2 the checked one.
    check.state = INDEXTOSTATEIMAGEMASK(p->enabled ? 2 : 1);
    SendMessageA(list, LVM_SETITEMSTATE, (WPARAM)i, (LPARAM)&check);
  }
  // The range test lets callers pass 0 for an empty list.
  if (select >= 0 && select < plugin_row_count) {
    LVITEMA state = {};
    state.stateMask = state.state = LVIS_SELECTED | LVIS_FOCUSED;
    SendMessageA(list, LVM_SETITEMSTATE, (WPARAM)select, (LPARAM)&state);
  }
  SetDlgItemTextA(dlg, ID_FOLDER, PluginPath);
}

int SelectedPlugin(HWND dlg) {
  return (int)SendDlgItemMessageA(dlg, ID_LIST, LVM_GETNEXTITEM, (WPARAM)-1, LVNI_SELECTED);
}

INT_PTR CALLBACK PluginFilesPageProc(HWND dlg, UINT msg, WPARAM wp, LPARAM lp) {
  switch (msg) {
    case WM_INITDIALOG: {
      HWND list = GetDlgItem(dlg, ID_LIST);
      const Column cols[] = {{"File", 110}, {"Description", 240}};
      SetUpList(list, LVS_EX_FULLROWSELECT | LVS_EX_GRIDLINES | LVS_EX_CHECKBOXES, cols, 2);
      plugin_row_count = 0;
      for (int32_t i = 0; i < PluginCount() && plugin_row_count < kMaxPluginRows; i++)
        plugin_rows[plugin_row_count++] = PluginAt(i);
      FillPlugins(dlg, 0);
      return FALSE;
    }
    case WM_COMMAND: {
      // Items are shown in the order of plugin_rows, so the item number is the index there too; it
      // is -1 without a selection.
      int at = SelectedPlugin(dlg);
      switch (LOWORD(wp)) {
        case ID_UP:
        case ID_DOWN: {
          int to = at + (LOWORD(wp) == ID_UP ? -1 : 1);
          // Refuses a move without a selection and one past either end: at 0, Up would give -1.
          if (at < 0 || to < 0 || to >= plugin_row_count) return TRUE;
          PluginRecord* t = plugin_rows[at];
          plugin_rows[at] = plugin_rows[to];
          plugin_rows[to] = t;
          // The selection follows the moved plug-in, so repeated clicks carry it further.
          FillPlugins(dlg, to);
          return TRUE;
        }
        case ID_PROPERTIES:
          if (at >= 0 && at < plugin_row_count) ShowPluginProperties(plugin_rows[at]);
          return TRUE;
        case ID_BROWSE: {
          BROWSEINFOA bi = {};
          char name[MAX_PATH];
          bi.hwndOwner = dlg;
          bi.pszDisplayName = name;
          bi.lpszTitle = "Plug-in folder";
          bi.ulFlags = BIF_RETURNONLYFSDIRS;
          if (LPITEMIDLIST id = SHBrowseForFolderA(&bi)) {
            char path[MAX_PATH];
            // A shell folder without a file system path gives none, and PluginPath then stays as
            // it was.
            if (SHGetPathFromIDListA(id, path)) snprintf(PluginPath, sizeof PluginPath, "%s", path);
            // The shell allocates the id list and leaves its release to the caller.
            CoTaskMemFree(id);
            SetDlgItemTextA(dlg, ID_FOLDER, PluginPath);
          }
          return TRUE;
        }
        case IDOK: {
          // The order and the switches take effect at the next start.
          HWND list = GetDlgItem(dlg, ID_LIST);
          // The state image index sits in bits 12 to 15, so a checked box reads 0x2000 and gives 2
          // after the shift.
          for (int32_t i = 0; i < plugin_row_count; i++)
            plugin_rows[i]->enabled =
                ((SendMessageA(list, LVM_GETITEMSTATE, (WPARAM)i, LVIS_STATEIMAGEMASK) >> 12) == 2);
          // Written to a buffer of its own first, so an order that does not fit leaves the setting
          // untouched.
          char order[SETTING_TEXT_SIZE];
          if (WritePluginOrder(plugin_rows, plugin_row_count, order, sizeof order))
            snprintf(PluginOrder, sizeof PluginOrder, "%s", order);
          else
            log_warning("The plug-in order does not fit in %u bytes; kept as it was",
                        (unsigned)sizeof PluginOrder);
          return TRUE;
        }
      }
      break;
    }
  }
  return FALSE;
}

}  // namespace

// Opens a navigator or, when it is already open, switches it to the page and brings it forward, so
// there is at most one window per frame. A page out of range becomes page 0; an unknown navigator
// is ignored.
void OpenNavigator(int which, int page) {
  if (which < 0 || which > 1) return;
  NavigatorFrame* f = &frames[which];
  if (page < 0 || page >= f->count) page = 0;
  if (f->window) {
    SwitchPage(f, page);
    SetForegroundWindow(f->window);
    return;
  }
  // Must be set before the dialog is made, because WM_INITDIALOG runs inside CreateDialogParam and
  // reads it.
  f->current = page;
  HWND owner = GetActiveWindow();
  if (!owner) owner = MainWindow;
  if (!CreateDialogParamA(AppInstance, MAKEINTRESOURCEA(1290), owner, FrameProc, (LPARAM)f))
    log_warning("Cannot open the navigator '%s'", f->title);
  else
    ShowWindow(f->window, SW_SHOW);
}

void OpenPluginControl(int page) { OpenNavigator(NAV_Plugins, page); }

// Meant for the message loop: a modeless dialog gets its Tab, Enter and Esc handling only through
// IsDialogMessage. True means the message has been processed and must not be dispatched again.
bool NavigatorDialogMessage(void* m) {
  MSG* msg = (MSG*)m;
  for (NavigatorFrame& f : frames)
    if (f.window && (msg->hwnd == f.window || IsChild(f.window, msg->hwnd)))
      return IsDialogMessageA(f.window, msg) != 0;
  return false;
}

// Destroying a frame also stores its position in its setting and clears its window, both in
// FrameProc's WM_DESTROY.
void CloseNavigators() {
  for (NavigatorFrame& f : frames)
    if (f.window) DestroyWindow(f.window);
}

// Null for a closed navigator as well as for an index other than 0 or 1.
void* NavigatorWindow(int frame) {
  return frame >= 0 && frame <= 1 ? frames[frame].window : nullptr;
}
