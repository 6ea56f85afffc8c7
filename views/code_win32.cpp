// The code panel's window: the model of views/code over the view target (and, for what the
// target does not offer, the engine: writes, anchors, region texts, names), drawn through the
// renderer's GDI device, with the panel's key table, mouse and notifications.
#include "views/code_win32.h"

#include <cstdio>
#include <cstring>

#include "core/log.h"
#include "core/notify.h"
#include "core/zone.h"
#include "engine/breakpoints.h"
#include "engine/memory.h"
#include "engine/regions.h"
#include "engine/registers.h"
#include "engine/step.h"
#include "expr/expr.h"
#include "expr/sym.h"
#include "image/modules.h"
#include "settings/settings.h"
#include "ui/cmdids.h"
#include "ui/gifres.h"
#include "ui/glob.h"
#include "ui/keyb_win32.h"
#include "ui/layoutgeo.h"
#include "ui/rendgdi.h"
#include "views/code.h"
#include "views/codecmd.h"
#include "views/comments.h"
#include "views/pos.h"
#include "views/viewtarget.h"
#include "x86/disasm.h"

namespace {

// ---- the program as the panel reads it ----------------------------------------------------

uint32_t src_read(uint32_t a, void* dst, uint32_t n) { return vt_read(a, n, dst); }
// The panel's write callback gets the buffer before the length, while WriteMemoryChecked takes the
// length first, so the arguments change places here. The result is handed back unchanged.
uint32_t src_write(uint32_t a, const void* data, uint32_t n) {
  return WriteMemoryChecked(a, n, data);
}
// Only the first address of a module's allocation answers true. The text is the module's path,
// else its name, else an empty string; on false the caller's buffer is left untouched.
bool src_module_start(uint32_t a, char* path, size_t size) {
  if (!IsModuleAllocationStart(a)) return false;
  const ModuleRecord* m = vt_find_module(a);
  if (!m) return false;
  snprintf(path, size, "%s", m->path ? m->path : m->name ? m->name : "");
  return true;
}
bool src_in_module(uint32_t a) { return vt_find_module(a) != nullptr; }
// The first test keeps the description to the one address where the region begins, so the other
// lines of the region get none.
bool src_region_start(uint32_t a, char* text) {
  return vt_region_start(a) == a && RegionDescription(a, text);
}
// The nearest entry may lie at another address, so only an exact match counts as a label of this
// line.
bool src_label(uint32_t a, char* name, size_t size) {
  HENTRY e = sym_nearest_entry(a);
  if (!e || e->address != a) return false;
  snprintf(name, size, "%s", e->name);
  return true;
}
// Tells whether a source line begins exactly at the address. With records at 0x1000, 0x1004 and
// 0x100A, 0x1004 is hit at the first middle, while 0x1006 moves lo to 2, then hi to 1, and ends as
// false. An empty list starts with hi at -1 and skips the loop.
bool src_source_line(uint32_t a) {
  HSOURCE s = src_by_address(a);
  if (!s || !s->lines) return false;
  int32_t lo = 0, hi = s->count - 1;
  while (lo <= hi) {  // the line records are sorted by address
    int32_t mid = (lo + hi) / 2;
    if (s->lines[mid].address == a) return true;
    if (s->lines[mid].address < a)
      lo = mid + 1;
    else
      hi = mid - 1;
  }
  return false;
}
// Walks the breakpoints from the start at each call; every step puts the address of the breakpoint
// it returns into at.
bool src_breakpoint(uint32_t a) {
  uint32_t at = 0;
  for (const void* b = vt_next_breakpoint(nullptr, &at); b; b = vt_next_breakpoint(b, &at))
    if (at == a) return true;
  return false;
}
bool src_comment(uint32_t a, uint32_t length, char* text, size_t size) {
  return CommentTextAt(a, length, text, (uint32_t)size);
}
// Names only: a register name read as an expression would link to the register's value.
bool src_named(const char* name, uint32_t* address) {
  // Zero stands for no address in this panel, so a name that resolves to 0 counts as not found.
  // The output is written only on success.
  uint32_t a = 0;
  if (!sym_read_text(name, Pos_Address(POS_CODE), &a) || !a) return false;
  *address = a;
  return true;
}

// The hint box's operands through the expression language.
bool src_evaluate(const char* text, CodeOperand* out) {
  ExprValue v;
  if (!expr_evaluate(&v, text)) return false;
  // expr_shape takes no argument and speaks of the expression just evaluated, so it has to be read
  // before anything else is evaluated. Bit 4 marks a memory operand, bit 2 a register.
  int32_t shape = expr_shape();
  out->memory = (shape & 4) != 0;
  out->register_ref = (shape & 2) != 0;
  out->address = v.address;
  out->value = v.number;
  // Starts out empty so that the copy into out->text below is a valid string even when val_format
  // produces nothing.
  char text_out[64] = "";
  out->formats = val_format(&v, text_out, 41) > 0;
  out->printable = out->formats;
  snprintf(out->text, sizeof out->text, "%s", text_out);
  return true;
}
bool src_symbol_text(uint32_t a, char* out, size_t size) {
  char text[SYM_TEXT_MAX];
  if (!vt_symbol_text(Pos_Address(POS_CODE), a, true, text)) return false;
  snprintf(out, size, "%s", text);
  return true;
}

// Filled by position, so the order must follow the members of CodeSource. The module, source line
// and breakpoint tests share one signature, and swapping them would still compile.
const CodeSource kEngineSource = {
    src_read,         src_write,    DistanceToNextAnchor, src_module_start, src_in_module,
    src_region_start, src_label,    src_source_line,      src_breakpoint,   src_comment,
    src_named,        src_evaluate, src_symbol_text};

// ---- panel state ------------------------------------------------------------------------

HWND window;      // the panel's window
CodePanel panel;  // the model
bool focused;     // the panel has the keyboard focus
bool dragging;    // the left button selects
// The clickable tag the left button went down on, -1 for none. The jump waits for the button to
// come up on the same tag.
int32_t pressed_tag = -1;
uint32_t eip_mark;  // EIP when its line is on the page, else 0
HBITMAP arrows;     // RCDATA 100: the arrow pieces
HBITMAP pattern;    // RCDATA 110: the background

// Publishes the cursor as the shared code position, but only while the panel has the focus, so a
// command sent to an unfocused panel moves its own view alone. Address 0 means there are no lines
// and is not stored.
void after_cursor_move() {
  if (focused && CodeCursorAddress(&panel)) Pos_Set(POS_CODE, CodeCursorAddress(&panel));
  InvalidateRect(window, nullptr, FALSE);
}

void relayout() {
  panel.view_bytes = ViewCPUBytes != 0;
  // The cursor is a line index, which means nothing once the lines are rebuilt, so its address is
  // kept and looked up again. The line at or before it is taken because that address may no longer
  // begin a line.
  uint32_t cursor = CodeCursorAddress(&panel);
  BuildCodeLines(&panel, panel.anchor);
  CodeLayout(&panel);
  if (cursor) CodeSetCursor(&panel, CodeLineAtOrBefore(&panel, cursor));
  InvalidateRect(window, nullptr, FALSE);
}

// The search from the cursor line: forward from its last byte, backward from its start.
bool search(bool forward) {
  if (!CodeSearch[0] || panel.cursor < 0) return false;
  uint32_t a = CodeCursorAddress(&panel);
  // A five-byte instruction at 0x401000 ends at 0x401005, so a forward scan gets 0x401004 as its
  // start.
  uint32_t start = forward ? CodeLineEnd(&panel, panel.cursor) - 1 : a;
  uint32_t at, len;
  if (!CodeSearchScan(CodeSearch, start, forward ? 1 : -1, &at, &len)) return false;
  // The scan pumped messages: the panel's state is read again from here on.
  VisitCode(at);
  // The selection covers the match with an exclusive end: two bytes found at 0x401020 give
  // 0x401020 to 0x401022.
  panel.sel_anchor = at;
  panel.sel_moving = at + len;
  CodeGoto(&panel, at);
  // Set directly and not through after_cursor_move, which would leave the position alone when the
  // panel lacks the focus.
  Pos_Set(POS_CODE, at);
  InvalidateRect(window, nullptr, FALSE);
  return true;
}

void assemble() {
  // The address is fixed before the dialog opens, so the patch goes to the instruction whose text
  // was offered even if the cursor moves meanwhile.
  uint32_t a = CodeCursorAddress(&panel);
  if (!a) return;
  char text[CODE_COMMENT_SIZE];
  CodeInstructionText(&kEngineSource, a, text, sizeof text);
  if (!vt_ask_text(TITLE_Assemble, text, nullptr)) return;
  CodePatch patch;
  // The patch is prepared in full before anything is written, so text that does not assemble is
  // logged and leaves memory as it was.
  if (!CodePrepareAssemble(&kEngineSource, a, text, &patch)) {
    log_printf("Error: %s\n", patch.error);
    return;
  }
  CodeWritePatch(&kEngineSource, a, &patch);
}

void comment() {
  uint32_t a = CodeCursorAddress(&panel);
  if (!a) return;
  // CommentTextAt leaves the buffer alone when there is no comment, so it must start out empty.
  // Accepting an empty text deletes the comment, as SetCommentAt adds nothing for it.
  char text[CODE_COMMENT_SIZE] = "";
  CommentTextAt(a, InstructionLengthAt(a), text, sizeof text);
  if (vt_ask_text(TITLE_Comment, text, nullptr)) SetCommentAt(a, text);
}

void copy() {
  uint32_t lo, hi;
  CodeSelection(&panel, &lo, &hi);
  // The text is allocated from the zone and belongs to this function, which frees it once the
  // clipboard call is done.
  char* text = CodeCopyText(&kEngineSource, lo, hi);
  CopyToClipboard(text, strlen(text));
  zone_free(text);
}

// Carries out a command by its id from CodeKeyTable. Cases that move the cursor or scroll the
// panel itself leave by break and reach after_cursor_move. The others return, since they work
// through the shared position, the engine or a dialog, or repaint on their own.
void command(int id) {
  switch (id) {
    case 10022:
      CodeScroll(&panel, panel.prev_first - panel.top);
      break;
    case 10017:
      CodeScroll(&panel, panel.last - panel.top);
      break;
    case 10019:
      CodeSetCursor(&panel, panel.top);
      break;
    case 10018:
      CodeSetCursor(&panel, CodeLastFullLine(&panel));
      break;
    case 10015:
      CodeMoveCursor(&panel, -1);
      break;
    case 10014:
      CodeMoveCursor(&panel, 1);
      break;
    case 10020:
      panel.hscroll -= panel.width / 10;
      // A step is a tenth of the width. At a width of 800 and an offset of 50 the result would be
      // -30, which is held at 0.
      if (panel.hscroll < 0) panel.hscroll = 0;
      Rend_SetScroll(panel.doc, panel.hscroll, 0);
      break;
    case 10021:
      panel.hscroll += panel.width / 10;
      Rend_SetScroll(panel.doc, panel.hscroll, 0);
      break;
    case 10007:
      ToggleBreakpoint(CodeCursorAddress(&panel));
      return;
    case 10011:
      // Follow: the code view when the address is executable (then the panel goes there on
      // NTF_CodePosition), else the data view.
      if (panel.follow) Pos_GotoAuto(panel.follow);
      return;
    case 10023:
      Pos_Back(POS_CODE, 1);
      return;
    case 10010: {
      uint32_t lo, hi;
      CodeSelection(&panel, &lo, &hi);
      // CodeErase answers the number of bytes it wrote, so any result other than the size of the
      // selection is logged as a failure.
      if (CodeErase(&kEngineSource, lo, hi) != hi - lo)
        log_printf("Cannot write %u bytes at %08X\n", hi - lo, lo);
      return;
    }
    case 10006:
      assemble();
      return;
    case 10029:
      search(false);
      return;
    case 10028:
      search(true);
      return;
    case 10027:
      if (vt_ask_text(TITLE_SearchCode, CodeSearch, CodeSearchHistory)) search(true);
      return;
    case 10024:
      if (CodeCursorAddress(&panel)) RunTo(CodeCursorAddress(&panel));
      return;
    case 10031:
    case 10030: {
      // The step is taken from the address the lines were built from, not from the cursor. The old
      // line indexes are gone after the rebuild, so the cursor goes to the new top line.
      uint32_t a = id == 10031 ? StepRegionBack(panel.anchor) : StepRegionForward(panel.anchor);
      BuildCodeLines(&panel, a);
      CodeLayout(&panel);
      CodeSetCursor(&panel, panel.top);
      break;
    }
    case 10026:
      CodeScroll(&panel, -1);
      break;
    case 10025:
      CodeScroll(&panel, 1);
      break;
    case 10009:
      copy();
      return;
    case 10032:
      ViewCPUBytes = !ViewCPUBytes;
      relayout();
      return;
    case 10013:
      // The position is pushed before it is overwritten, so that command 10023 can return to it.
      Pos_Push(POS_CODE);
      Pos_Set(POS_CODE, CurrentEip());
      return;
    case 10016:
      if (CodeCursorAddress(&panel)) SetEip(CodeCursorAddress(&panel));
      return;
    case 10012:
      Pos_GotoDialog(POS_CODE);
      return;
    case 10008:
      comment();
      return;
    default:
      return;
  }
  after_cursor_move();
}

void update_eip_mark() {
  uint32_t eip = CurrentEip();
  eip_mark = eip && CodeLineAt(&panel, eip) >= 0 ? eip : 0;
}

// One call can carry several notifications, so each group is tested on its own and the argument is
// not used.
void notified(uint32_t) {
  if (IsNotified(NTF_CodePosition)) {
    uint32_t a = Pos_Address(POS_CODE);
    // Moving the cursor here also sets this position. The comparison lets that change pass without
    // a second jump.
    if (a && a != CodeCursorAddress(&panel)) {
      CodeGoto(&panel, a);
      InvalidateRect(window, nullptr, FALSE);
    }
  }
  if (IsNotified(NTF_Breakpoints) || IsNotified(NTF_Comments)) relayout();
  if (IsNotified(NTF_Memory) || IsNotified(NTF_RunState) || IsNotified(NTF_Registers)) {
    // Without lines there is nothing to compare. The repaint below happens in any case, because
    // EIP can move while the listed bytes stay the same.
    if (panel.count && CodeRefreshIfChanged(&panel)) InvalidateRect(window, nullptr, FALSE);
    update_eip_mark();
    InvalidateRect(window, nullptr, FALSE);
  }
}

// The hint box at the top right: grey blended at 200/255, the text right-aligned over it.
void paint_hint(HDC dc) {
  if (!panel.hint || Rend_TotalHeight(panel.hint) <= 0 || !Rend_MaxWidth(panel.hint)) return;
  int w = Rend_MaxWidth(panel.hint), h = Rend_TotalHeight(panel.hint);
  if (w < 200) w = 200;
  // The text area ends 10 pixels from the right edge and the box adds 3 on each side. With a panel
  // 800 wide and a hint of 200 by 40, the box runs from 587 to 793 and from 7 to 53.
  RECT box = {panel.width - 10 - w - 3, 10 - 3, panel.width - 10 + 3, 10 + h + 3};
  HDC src = CreateCompatibleDC(dc);
  // A single grey pixel is enough, as AlphaBlend stretches it over the whole box.
  HBITMAP one = CreateCompatibleBitmap(dc, 1, 1);
  HGDIOBJ old = SelectObject(src, one);
  SetPixel(src, 0, 0, RGB(0x64, 0x64, 0x64));
  BLENDFUNCTION blend = {AC_SRC_OVER, 0, 200, 0};
  AlphaBlend(dc, box.left, box.top, box.right - box.left, box.bottom - box.top, src, 0, 0, 1, 1,
             blend);
  // GDI does not delete a bitmap that is still selected into a device context, so the old one goes
  // back first.
  SelectObject(src, old);
  DeleteObject(one);
  DeleteDC(src);
  Rend_Align(panel.hint, box.left + 3, box.top + 3, box.right - 3, box.bottom - 3, 2, 1);
  RendTarget t;
  RendGdiTarget(&t, dc);
  Rend_Draw(panel.hint, &t);
}

// Draws back to front into an offscreen picture: background, cursor band, arrows, text, EIP mark,
// hint. Offscreen_End has to be reached on each path, so there is no early return after
// Offscreen_Begin.
void paint(HDC target) {
  RECT rc;
  GetClientRect(window, &rc);
  HDC dc = Offscreen_Begin(target);
  if (pattern)
    FillTiled(dc, &rc, pattern);
  else
    FillSolid(dc, &rc, 0xFFFFFF);
  RendRect cr;
  if (CodeLineRect(&panel, panel.cursor, &cr))
    SelectionBand(dc, 0, cr.top, rc.right, cr.bottom, focused);
  // Arrows: pieces of the sprite, white transparent.
  BUFFER pieces;
  buf_init(&pieces);
  int32_t n = CodeArrowPieces(&panel, &pieces);
  // Points into the buffer, which is therefore freed only after the loop has drawn the pieces.
  const CodeArrowPiece* p = (const CodeArrowPiece*)buf_data(&pieces);
  if (arrows) {
    HDC src = CreateCompatibleDC(dc);
    HGDIOBJ old = SelectObject(src, arrows);
    for (int32_t i = 0; i < n; i++)
      TransparentBlt(dc, p[i].dx, p[i].dy, p[i].dw, p[i].dh, src, p[i].sx, p[i].sy, p[i].sw,
                     p[i].sh, RGB(255, 255, 255));
    SelectObject(src, old);
    DeleteDC(src);
  }
  buf_free(&pieces);
  RendTarget t;
  RendGdiTarget(&t, dc);
  Rend_Draw(panel.doc, &t);
  if (eip_mark) {
    RendRect er;
    int32_t line = CodeLineAt(&panel, eip_mark);
    if (CodeLineRect(&panel, line, &er)) {
      // The instruction's own document line: above the separator of a jump or return.
      const CodeLine& l = panel.lines[line];
      if (l.cls == CMD_RET || l.cls == CMD_JUMP) er.bottom -= 16;
      HBITMAP mark = JumpTaken() ? JumpArrowPicture : IpArrowPicture;
      BITMAP bm{};
      GetObjectA(mark, sizeof bm, &bm);
      // The picture stands on the bottom of the instruction's line. For a jump whose rectangle
      // ends at 216 the bottom becomes 200, and a picture 12 high is drawn at 188.
      DrawTransparent(dc, 0, er.bottom - bm.bmHeight, mark);
    }
  }
  paint_hint(dc);
  Offscreen_End();
}

}  // namespace

uint32_t CodePanelPosition() { return CodeCursorAddress(&panel); }

uint32_t CodePanelSelection(uint32_t* lower, uint32_t* higher) {
  return CodeSelection(&panel, lower, higher);
}

void CodePanelCommand(int id) {
  // SendMessage returns only after the command is done, and it runs on the thread that owns the
  // window. Without a window the command is dropped.
  if (window) SendMessageA(window, WM_COMMAND, (WPARAM)id, 0);
}

LRESULT CALLBACK CodeWindowProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  switch (msg) {
    case WM_CREATE:
      window = hwnd;
      CodeInit(&panel, &kEngineSource);
      panel.images = {RendBitmapRef(BreakpointPicture), RendBitmapRef(LineMarkerPicture)};
      arrows = GIF_LoadResource(AppInstance, MAKEINTRESOURCEA(100));
      pattern = GIF_LoadResource(AppInstance, MAKEINTRESOURCEA(110));
      Pos_SetSelectionSource(POS_CODE, CodePanelSelection);
      SetClassLongPtrA(hwnd, GCLP_HCURSOR, (LONG_PTR)LoadCursor(nullptr, IDC_IBEAM));
      // Windows sends WM_LBUTTONDBLCLK only to classes with CS_DBLCLKS. The style belongs to the
      // class, so it holds for each window of it.
      SetClassLongPtrA(hwnd, GCL_STYLE, GetClassLongPtrA(hwnd, GCL_STYLE) | CS_DBLCLKS);
      // Subscribed last, when the panel and its pictures are ready for notified to use.
      Subscribe(notified, 0);
      return 0;
    case WM_DESTROY:
      // Unsubscribed first, so that no notification reaches the panel while it is being freed. The
      // selection source is taken back before CodeFree for the same reason.
      Unsubscribe(notified, 0);
      Keyb_PanelMessage(hwnd, msg, CodeKeyTable);
      Pos_SetSelectionSource(POS_CODE, nullptr);
      CodeFree(&panel);
      if (arrows) DeleteObject(arrows);
      if (pattern) DeleteObject(pattern);
      arrows = pattern = nullptr;
      window = nullptr;
      return 0;
    case WM_SIZE:
      panel.width = LOWORD(lp);
      panel.height = HIWORD(lp);
      // Before the first lines are built only the size is kept.
      if (panel.count) relayout();
      return 0;
    case WM_PAINT: {
      PAINTSTRUCT ps;
      HDC dc = BeginPaint(hwnd, &ps);
      paint(dc);
      EndPaint(hwnd, &ps);
      return 0;
    }
    case WM_SETFOCUS:
      focused = true;
      CpuViewMode = 1;  // steps go by instruction while the listing has the focus
      Pos_SelectView(POS_CODE);
      Keyb_PanelMessage(hwnd, msg, CodeKeyTable);
      InvalidateRect(hwnd, nullptr, FALSE);
      return 0;
    case WM_KILLFOCUS:
      focused = false;
      Keyb_PanelMessage(hwnd, msg, CodeKeyTable);
      InvalidateRect(hwnd, nullptr, FALSE);
      return 0;
    case WM_COMMAND:
      command(LOWORD(wp));
      return 0;
    case WM_LBUTTONDOWN: {
      Holder_FocusPanel(hwnd);
      SetFocus(hwnd);
      int x = (short)LOWORD(lp), y = (short)HIWORD(lp);
      int32_t tag = Rend_HitTag(panel.doc, x, y, false);
      // A press on a clickable tag is held for the button release and leaves the cursor and
      // selection as they are.
      if (tag >= 0 && (panel.doc->tags[tag].flags & RTF_CLICKABLE)) {
        pressed_tag = tag;
        SetCapture(hwnd);
        return 0;
      }
      int32_t line = CodeHitLine(&panel, x, y);
      if (line >= 0) {
        CodeSetCursor(&panel, line);
        // A plain click selects the whole line, from its address to its exclusive end; dragging
        // then moves only sel_moving.
        panel.sel_anchor = panel.lines[line].address;
        panel.sel_moving = CodeLineEnd(&panel, line);
        CodeLayout(&panel);
        dragging = true;
        SetCapture(hwnd);
        after_cursor_move();
      }
      return 0;
    }
    case WM_MOUSEMOVE:
      if (dragging) {
        int32_t line = CodeHitLine(&panel, (short)LOWORD(lp), (short)HIWORD(lp));
        // Moves within the same line are ignored, which saves a layout for each mouse message.
        // With the mouse captured the coordinates can be negative, hence the casts to short.
        if (line >= 0 && CodeLineEnd(&panel, line) != panel.sel_moving) {
          panel.sel_moving = CodeLineEnd(&panel, line);
          CodeLayout(&panel);
          InvalidateRect(hwnd, nullptr, FALSE);
        }
      }
      return 0;
    case WM_LBUTTONUP: {
      if (GetCapture() == hwnd) ReleaseCapture();
      dragging = false;
      if (pressed_tag >= 0) {
        int32_t tag = Rend_HitTag(panel.doc, (short)LOWORD(lp), (short)HIWORD(lp), false);
        // Letting go anywhere else cancels the jump.
        if (tag == pressed_tag) Pos_GotoAuto(Rend_TagParam(panel.doc, tag));
        pressed_tag = -1;
      }
      return 0;
    }
    case WM_LBUTTONDBLCLK:
      command(10011);
      return 0;
    case WM_RBUTTONDOWN:
      Holder_FocusPanel(hwnd);
      Keyb_ContextMenu(hwnd, CodeKeyTable);
      return 0;
    case WM_MOUSEWHEEL:
      // One wheel notch is 120, which gives four lines: turning away from the user scrolls by -4,
      // toward the user by 4. A delta under 30 rounds to no movement.
      CodeScroll(&panel, -(short)HIWORD(wp) / 30);
      after_cursor_move();
      return 0;
  }
  return DefWindowProcA(hwnd, msg, wp, lp);
}
