// The data panel's window: the model of views/data over the view target and the engine, drawn
// through the renderer's GDI device over the background pattern, with the pulsing register
// labels, the panel's key table, the mouse and the notifications.
#include "views/datawin.h"

#include <cstdio>
#include <cstring>

#include "core/log.h"
#include "core/notify.h"
#include "core/tab.h"
#include "engine/memory.h"
#include "engine/regions.h"
#include "engine/target.h"
#include "expr/escape.h"
#include "expr/exprval.h"
#include "expr/sym.h"
#include "expr/type.h"
#include "image/modules.h"
#include "ui/gifres.h"
#include "ui/glob.h"
#include "ui/keyb_win32.h"
#include "ui/layoutgeo.h"
#include "ui/rendgdi.h"
#include "views/comments.h"
#include "views/data.h"
#include "views/pos.h"
#include "views/viewtarget.h"
#if __has_include("views/memscan.h")
#include "views/memscan.h"
// This switch decides whether kEngineHost gets working scan functions or null ones; the table
// keeps the same members in both cases.
#define QK_HAVE_MEMSCAN 1
#endif

namespace {

// ---- the program as the panel reads it ------------------------------------------------------

uint32_t WriteChecked(uint32_t a, uint32_t n, const void* data) {
  return WriteMemoryChecked(a, n, data);
}

// The lookup gives the nearest entry, which can lie at another address, so the address is compared
// before name and type are written. On false both buffers are left untouched.
bool EntryAt(uint32_t a, char* name, char* type) {
  HENTRY e = QK_FindNearestEntry(a);
  if (!e || QK_GetEntryAddress(e) != a) return false;
  QK_GetEntryName(e, name, DATA_TEXT);
  BUFFER b;
  buf_init(&b);
  type_text(QK_GetEntryType(e), &b);
  // Leaves room for the terminator: of a 300-character type text 259 are copied and type[259]
  // becomes 0.
  uint32_t n = buf_length(&b) < (uint32_t)DATA_TEXT - 1 ? buf_length(&b) : DATA_TEXT - 1;
  memcpy(type, buf_data(&b), n);
  type[n] = 0;
  buf_free(&b);
  return true;
}

// expr_bytes takes no limit, so it writes into a buffer of the full VAL_BYTES_MAX and the result
// is cut afterwards. Callers get a count from 0 to max; an error reported as a negative count
// becomes 0.
int32_t BytesOf(const char* text, uint8_t* out, int32_t max) {
  uint8_t bytes[VAL_BYTES_MAX];
  int32_t n = expr_bytes(text, bytes);
  if (n > max) n = max;
  if (n > 0) memcpy(out, bytes, (size_t)n);
  return n > 0 ? n : 0;
}

char* Escape(uint8_t b, char* out) {
  esc_char(b, out);
  return out;
}

void Clipboard(const char* text) { CopyToClipboard(text, strlen(text)); }

// The data-guards dialog is not in the debugger yet: the proposal goes to the log.
void GuardDialog(const char* proposal) { log_printf("Data guard proposed at %s\n", proposal); }

void ViewSet(uint32_t a) { Pos_Set(POS_DATA, a); }
uint32_t ViewAddress() { return Pos_Address(POS_DATA); }
void ViewPush() { Pos_Push(POS_DATA); }
void ViewGotoDialog() { Pos_GotoDialog(POS_DATA); }

#ifdef QK_HAVE_MEMSCAN
void* ScanOpen(const char* caption, uint32_t start) { return MemScan_Open(caption, start); }
// The three outputs are written only when the step succeeds. The bytes stay in the scan's own
// buffer; just the pointer is handed over.
bool ScanStep(void* s, int direction, uint32_t need, const uint8_t** bytes, uint32_t* available,
              uint32_t* position) {
  MemScan* scan = (MemScan*)s;
  if (!MemScan_Step(scan, direction, need)) return false;
  *bytes = scan->pointer, *available = scan->available, *position = scan->position;
  return true;
}
void ScanClose(void* s) { MemScan_Close((MemScan*)s); }
#else
// Until the memory scan is in the tree the search has nothing to walk with.
void* (*const ScanOpen)(const char*, uint32_t) = nullptr;
// A null member of DataHost stands for "nothing", so the model has to test these before it calls
// them.
bool (*const ScanStep)(void*, int, uint32_t, const uint8_t**, uint32_t*, uint32_t*) = nullptr;
void (*const ScanClose)(void*) = nullptr;
#endif

// Null outside the time between WM_CREATE and WM_DESTROY. This and the panel below are single
// objects, so one data window can exist at a time.
HWND window;  // the panel's window

// The model may ask for a repaint when there is no window, which is ignored. The background is not
// erased because Paint covers the whole client area itself.
void Invalidate(const RendRect* r) {
  if (!window) return;
  if (!r) {
    InvalidateRect(window, nullptr, FALSE);
    return;
  }
  RECT rc = {r->left, r->top, r->right, r->bottom};
  InvalidateRect(window, &rc, FALSE);
}

// The entries are matched to DataHost by position alone. Neighbours such as the two region steps
// have the same signature, so swapping them would still compile and move the wrong way.
const DataHost kEngineHost = {
    vt_read,
    WriteChecked,
    vt_registers,
    vt_region_start,
    IsModuleAllocationStart,
    RegionDescription,
    DistanceToBoundary,
    vt_step_region_back,
    vt_step_region_forward,
    vt_find_module,
    EntryAt,
    CommentTextAt,
    SetCommentAt,
    vt_symbol_text,
    vt_ask_text,
    BytesOf,
    Escape,
    Clipboard,
    GuardDialog,
    ViewSet,
    ViewAddress,
    ViewPush,
    ViewGotoDialog,
    Pos_GotoAuto,
    ImageDataStart,
    ScanOpen,
    ScanStep,
    ScanClose,
    Invalidate,
};

// ---- panel state ----------------------------------------------------------------------------

DataPanel panel;  // the model
HBITMAP pattern;  // the background (RCDATA 110)
bool made;        // the first page has been built (at the first WM_SIZE)

void Notified(uint32_t) {
  // A notification can arrive after WM_CREATE has subscribed but before the panel has a size.
  // Dropping it loses nothing, since the first WM_SIZE reads the position and builds the page.
  if (!made) return;
  DataNotify(&panel,
             IsNotified(NTF_RunState) || IsNotified(NTF_Memory) || IsNotified(NTF_Registers),
             IsNotified(NTF_DataPosition), IsNotified(NTF_Comments));
}

// One register label over a cell: black on the row's colour, blended with the blink's opacity.
void DrawLabel(HDC dc, const DataLabel& label, const RendRect& cell, RendRect* out) {
  // The text is measured with the font it is later drawn in, because the bitmap is made exactly
  // that size.
  HFONT old = (HFONT)SelectObject(dc, SmallDisplayFont);
  SIZE size;
  GetTextExtentPoint32A(dc, label.name, (int)strlen(label.name), &size);
  SelectObject(dc, old);
  // Centred on the cell's left edge: a label 21 pixels wide at a cell starting at 100 begins at
  // 100 - 10 = 90.
  int x = cell.left - size.cx / 2, y = cell.top;
  // The label is drawn solid into a bitmap of its own first, so one opacity applies to its colour
  // and its text together.
  HDC mem = CreateCompatibleDC(dc);
  HBITMAP bitmap = CreateCompatibleBitmap(dc, size.cx, size.cy);
  HGDIOBJ old_bitmap = SelectObject(mem, bitmap);
  RECT r = {0, 0, size.cx, size.cy};
  FillSolid(mem, &r, label.colour);
  HGDIOBJ old_font = SelectObject(mem, SmallDisplayFont);
  SetBkMode(mem, TRANSPARENT);
  SetTextColor(mem, 0);
  TextOutA(mem, 0, 0, label.name, (int)strlen(label.name));
  SelectObject(mem, old_font);
  BLENDFUNCTION blend = {AC_SRC_OVER, 0, DataLabelOpacity(panel.blink), 0};
  AlphaBlend(dc, x, y, size.cx, size.cy, mem, 0, 0, size.cx, size.cy, blend);
  // GDI does not delete a bitmap that is still selected into a device context, so the old one goes
  // back first.
  SelectObject(mem, old_bitmap);
  DeleteObject(bitmap);
  DeleteDC(mem);
  *out = RendRect{x, y, x + size.cx, y + size.cy};
}

void Paint(HDC target) {
  RECT rc;
  GetClientRect(window, &rc);
  HDC dc = Offscreen_Begin(target);
  if (pattern)
    FillTiled(dc, &rc, pattern);
  else
    FillSolid(dc, &rc, 0xFFFFFF);
  Rend_SetScroll(panel.doc, panel.hscroll, 0);
  RendTarget t;
  RendGdiTarget(&t, dc);
  Rend_Draw(panel.doc, &t);
  // The labels mark where the registers stood at the stop; a running program is not suspended
  // for every frame of the blink.
  RegisterSnapshot s;
  // With the program not paused the registers are not read, and the rows below then take their
  // values from this zeroed snapshot.
  memset(&s, 0, sizeof s);
  if (vt_run_state() == RUN_Paused) vt_registers(&s);
  // Forgets the last paint's labels, so Blink no longer repaints cells that a register has left.
  for (int32_t i = 0; i < panel.cell_count; i++) panel.cells[i].label = RendRect{0, 0, 0, 0};
  // Rows run from last to first, so the earlier row ends up on top: when EAX and EIP hold the same
  // address, the EAX label covers EIP's. The search does not stop at the first match, so each cell
  // with that address is labelled.
  for (int32_t row = DATA_LABELS - 1; row >= 0; row--) {
    uint32_t value = DataLabelValue(&s, row);
    for (int32_t i = panel.cell_count - 1; i >= 0; i--) {
      if (panel.cells[i].address != value) continue;
      RendRect cell;
      if (Rend_TagRect(panel.doc, panel.cells[i].tag, &cell))
        DrawLabel(dc, kDataLabels[row], cell, &panel.cells[i].label);
    }
  }
  Offscreen_End();
}

// Runs on the 20 ms timer and repaints just the rectangles Paint stored. An empty rectangle means
// the cell has no label, and with no labels at all nothing is repainted.
void Blink() {
  panel.blink = DataBlinkStep(panel.blink);
  bool any = false;
  for (int32_t i = 0; i < panel.cell_count; i++) {
    const RendRect& r = panel.cells[i].label;
    if (r.right <= r.left) continue;
    RECT rc = {r.left, r.top, r.right, r.bottom};
    InvalidateRect(window, &rc, FALSE);
    any = true;
  }
  if (any) UpdateWindow(window);
}

void Mouse(UINT msg, LPARAM lp) {
  // The casts keep the sign: during a captured drag the pointer can be left of or above the
  // window, and 0xFFFB must read as -5, not 65531.
  int x = (short)LOWORD(lp), y = (short)HIWORD(lp);
  if (msg == WM_LBUTTONDOWN) {
    DataMouseDown(&panel, x, y);
    // Capture keeps moves and the release coming when the drag leaves the window.
    SetCapture(window);
    Holder_FocusPanel(window);
    SetFocus(window);
  } else if (msg == WM_MOUSEMOVE) {
    // A button release counts only while a drag is on, so one whose press happened elsewhere
    // changes nothing.
    DataMouseMove(&panel, x, y);
  } else if (panel.dragging) {
    DataMouseUp(&panel, x, y);
    // Another window may have taken the capture meanwhile, and that one must keep it.
    if (GetCapture() == window) ReleaseCapture();
  }
}

}  // namespace

// Both ends belong to the selection, so the result is one less than its byte count: 0x1000 to
// 0x100F gives 15.
uint32_t DataPanelSelection(uint32_t* lower, uint32_t* higher) {
  DataSelection(&panel, lower, higher);
  return *higher - *lower;
}

LRESULT CALLBACK DataWindowProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  switch (msg) {
    case WM_CREATE: {
      // Set before DataInit, since Invalidate does nothing while it is null.
      window = hwnd;
      DataFonts fonts = {RendFontRef(FixedFont), RendFontRef(GuiFont), RendFontRef(BigDisplayFont),
                         RendFontRef(SmallDisplayFont)};
      DataInit(&panel, &kEngineHost, &fonts);
      pattern = GIF_LoadResource(AppInstance, MAKEINTRESOURCEA(110));
      SetClassLongPtrA(hwnd, GCLP_HCURSOR, (LONG_PTR)LoadCursor(nullptr, IDC_IBEAM));
      // Windows sends WM_LBUTTONDBLCLK only to classes with this style. It is set on the class,
      // not on this window alone.
      SetClassLongPtrA(hwnd, GCL_STYLE, GetClassLongPtrA(hwnd, GCL_STYLE) | CS_DBLCLKS);
      SetTimer(hwnd, 1, 20, nullptr);
      // Subscribed after DataInit, so a notification finds an initialised model.
      Subscribe(Notified, 0);
      Pos_SetSelectionSource(POS_DATA, DataPanelSelection);  // QK_GetSelection in the data view
      return 0;
    }
    case WM_DESTROY:
      // The selection source, timer and subscription are cut before DataDone, so none of them can
      // reach a model that has been torn down.
      Pos_SetSelectionSource(POS_DATA, nullptr);
      KillTimer(hwnd, 1);
      Unsubscribe(Notified, 0);
      DataDone(&panel);
      if (pattern) DeleteObject(pattern);
      pattern = nullptr;
      window = nullptr;
      made = false;
      return 0;
    case WM_SIZE:
      panel.width = LOWORD(lp);
      panel.height = HIWORD(lp);
      // Just the first size takes the page from the view; later ones keep the page the panel
      // already shows.
      if (!made) panel.page = Pos_Address(POS_DATA);
      made = true;
      DataRelayout(&panel);
      return 0;
    case WM_PAINT: {
      PAINTSTRUCT ps;
      HDC dc = BeginPaint(hwnd, &ps);
      Paint(dc);
      EndPaint(hwnd, &ps);
      return 0;
    }
    case WM_SETFOCUS:
    case WM_KILLFOCUS:
      if (msg == WM_SETFOCUS) Pos_SelectView(POS_DATA);
      Keyb_PanelMessage(hwnd, msg, DataKeyTable);
      InvalidateRect(hwnd, nullptr, FALSE);
      return 0;
    case WM_CHAR:
      DataChar(&panel, (int)wp);
      return 0;
    case WM_COMMAND:
      DataCommand(&panel, LOWORD(wp));
      // The command may have destroyed the window, which leaves this null.
      if (window) UpdateWindow(window);
      return 0;
    case WM_TIMER:
      if (wp == 1) Blink();
      return 0;
    case WM_LBUTTONDOWN:
    case WM_MOUSEMOVE:
    case WM_LBUTTONUP:
      Mouse(msg, lp);
      return 0;
    // The second press of a double click arrives here and not as WM_LBUTTONDOWN, so it starts no
    // new drag.
    case WM_LBUTTONDBLCLK:
      DataCommand(&panel, CM_DataFollow);
      return 0;
    case WM_RBUTTONDOWN:
      Holder_FocusPanel(hwnd);
      Keyb_ContextMenu(hwnd, DataKeyTable);
      return 0;
    case WM_MOUSEWHEEL:
      DataWheel(&panel, (short)HIWORD(wp));
      return 0;
  }
  return DefWindowProcA(hwnd, msg, wp, lp);
}
