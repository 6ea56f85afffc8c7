// The source panel's window: messages into views/source, the engine's breakpoints, run-until
// and EIP for the commands the model leaves to it, and the painting of the marks.
#include "views/source_win32.h"

#include <cstdio>
#include <cstring>

#include "core/notify.h"
#include "core/zone.h"
#include "engine/breakpoints.h"
#include "engine/registers.h"
#include "engine/step.h"
#include "engine/target.h"
#include "settings/settings.h"
#include "ui/cmdids.h"
#include "ui/gifres.h"
#include "ui/glob.h"
#include "ui/keyb_win32.h"
#include "ui/layoutgeo.h"
#include "ui/rendgdi.h"
#include "views/pos.h"
#include "views/source.h"
#include "views/viewtarget.h"

const KeyEntry SourceKeyTable[] = {
    {0, VK_PRIOR, CM_SourcePageUp, "Page up"},
    {0, VK_NEXT, CM_SourcePageDown, "Page down"},
    {0, VK_HOME, CM_SourcePageHome, "Page home"},
    {0, VK_END, CM_SourcePageEnd, "Page end"},
    {0, VK_LEFT, CM_SourcePageLeft, "Page left"},
    {0, VK_RIGHT, CM_SourcePageRight, "Page right"},
    {0, VK_UP, CM_SourceLineUp, "Line up"},
    {0, VK_DOWN, CM_SourceLineDown, "Line down"},
    {0, VK_SPACE, CM_SourceBreakpoint, "Set breakpoint"},
    {KEYS_ALT, VK_UP, CM_SourceSearchUp, "Search up"},
    {KEYS_ALT, VK_DOWN, CM_SourceSearchDown, "Search down"},
    {KEYS_CTRL, VK_INSERT, CM_SourceCopy, "Copy"},
    {KEYS_CTRL, VK_RETURN, CM_SourceRunUntil, "Run until"},
    {KEYS_CTRL, VK_HOME, CM_SourceHome, "Home"},
    {KEYS_CTRL, VK_END, CM_SourceEnd, "End"},
    {KEYS_CTRL, VK_UP, CM_SourceScrollUp, "Scroll up"},
    {KEYS_CTRL, VK_DOWN, CM_SourceScrollDown, "Scroll down"},
    {KEYS_CTRL, 'G', CM_SourceGoto, "Goto.."},
    {KEYS_CTRL, 'L', CM_SourceGotoLine, "Goto line.."},
    {KEYS_CTRL, 'S', CM_SourceSearch, "Search.."},
    {KEYS_CTRL, 'O', CM_SourceGotoOrigin, "Goto origin"},
    {KEYS_CTRL, 'N', CM_SourceNewOrigin, "New origin"},
    {0, 0, 0, nullptr},
};

namespace {
HWND window;     // the panel
bool has_focus;  // the panel has the keyboard focus
bool capturing;  // the left button is down
bool dragged;    // the pointer moved with it
int32_t pressed_tag = -1;
uint32_t anchor;     // selection offsets in the text document
HBITMAP background;  // image 140
uint32_t jump_eip;   // EIP whose jump_taken is known, 0 when it must be asked again
bool jump_taken;
constexpr UINT_PTR kArrowTimer = 1;
constexpr UINT kArrowDelay = 100;  // ms

uint32_t code_address() { return Pos_Address(POS_CODE); }
void code_goto(uint32_t a) { Pos_Set(POS_CODE, a); }
bool focused() { return has_focus; }

const SourceHost kHost = {vt_find_module, vt_ask_text, code_address, code_goto, focused};

bool breakpoint_at(uint32_t a) {
  uint32_t at = 0;
  for (const void* b = vt_next_breakpoint(nullptr, &at); b; b = vt_next_breakpoint(b, &at))
    if (at == a) return true;
  return false;
}

// What the last paint showed: a stop that only moves the current line and the arrow repaints
// those lines and the label, not the page.
struct Shown {
  bool valid;
  uint32_t generation;
  int32_t top, hscroll, current, eip_line;
  RECT label;
};
Shown shown;

int32_t eip_line_now() {
  uint32_t eip = vt_run_state() == RUN_Paused ? CurrentEip() : 0;
  return eip ? src_line_of_address(eip) : -1;
}

void invalidate_line(int32_t line) {
  SourcePanel* p = src_panel();
  if (line < p->top || line >= p->bottom || line >= p->line_count) return;
  RendRect r = Rend_LineRect(p->text_doc, line);
  RECT rc = {0, r.top, p->client_w, r.bottom};
  InvalidateRect(window, &rc, FALSE);
}

// The window text is the label, so tools and tests can read where the panel stands.
void repaint() {
  if (!window) return;
  char label[300], now[300];
  src_label(label, (int32_t)sizeof label);
  GetWindowTextA(window, now, (int)sizeof now);
  bool moved = strcmp(label, now) != 0;
  if (moved) SetWindowTextA(window, label);
  SourcePanel* p = src_panel();
  if (!shown.valid || shown.generation != p->generation || shown.top != p->top ||
      shown.hscroll != p->hscroll) {
    InvalidateRect(window, nullptr, FALSE);
    return;
  }
  int32_t eip_line = eip_line_now();
  if (shown.current != p->current) {
    invalidate_line(shown.current);
    invalidate_line(p->current);
  }
  if (shown.eip_line != eip_line) {
    invalidate_line(shown.eip_line);
    invalidate_line(eip_line);
  }
  // The label grows and shrinks with its text: its old box and the strip it may take now.
  if (moved) {
    InvalidateRect(window, &shown.label, FALSE);
    RECT strip = {shown.label.left - 40, shown.label.top, p->client_w, shown.label.bottom};
    InvalidateRect(window, &strip, FALSE);
  }
}

void repaint_all() {
  shown.valid = false;
  repaint();
}

void place_caret() {
  if (!has_focus) return;
  SourcePanel* p = src_panel();
  RendRect r = Rend_LineRect(p->text_doc, p->current);
  SetCaretPos(p->gutter_width - p->hscroll, r.top);
}

void after_move() {
  place_caret();
  repaint();
}

void notified(uint32_t) {
  bool modules = IsNotified(NTF_Modules), position = IsNotified(NTF_CodePosition);
  if (modules || position) {
    src_notify(modules, position);
    after_move();
  }
  if (IsNotified(NTF_Breakpoints)) repaint_all();
  if (IsAnyNotified(NTF_RunState, NTF_Registers, -1)) {
    jump_eip = 0;  // the flags may differ at the same EIP: asked again at the next paint
    // A step is over within a few ticks: the arrow leaves its line only when the program is
    // still running a moment later, so stepping does not paint each line twice.
    if (vt_run_state() == RUN_Running)
      SetTimer(window, kArrowTimer, kArrowDelay, nullptr);
    else
      repaint();
  }
}

void copy() {
  RenderDoc* d = src_panel()->text_doc;
  if (d->sel_start == REND_OPEN || d->sel_end == REND_OPEN) return;
  uint32_t a = d->sel_start < d->sel_end ? d->sel_start : d->sel_end;
  uint32_t b = d->sel_start < d->sel_end ? d->sel_end : d->sel_start;
  char* text = Rend_GetText(d, a, b);
  if (text) {
    CopyToClipboard(text, strlen(text));
    zone_free(text);
  }
}

void command(int id) {
  if (src_command(id)) {
    after_move();
    return;
  }
  uint32_t a = src_current_address();
  switch (id) {
    case CM_SourceBreakpoint:
      if (a) ToggleBreakpoint(a);
      break;
    case CM_SourceCopy:
      copy();
      break;
    case CM_SourceRunUntil:
      if (a) RunTo(a);
      break;
    case CM_SourceGoto:
      Pos_GotoDialog(POS_CODE);
      break;
    case CM_SourceGotoOrigin:
      Pos_Push(POS_CODE);
      Pos_Set(POS_CODE, CurrentEip());
      break;
    case CM_SourceNewOrigin:
      if (a) SetEip(a);
      break;
  }
  repaint();
}

// The gutter's pictures, each kept selected in a memory context with its transparent colour
// read once: a stop draws a few of them, and reading a pixel back costs more than the drawing.
struct Picture {
  HBITMAP bitmap;
  HDC dc;
  HGDIOBJ old;
  int w, h;
  COLORREF key;
};
Picture pictures[4];  // line mark, breakpoint, arrow, arrow at a taken jump

const Picture* picture(int k, HBITMAP bitmap, HDC like) {
  Picture& p = pictures[k];
  if (!bitmap) return nullptr;
  if (p.bitmap != bitmap) {
    BITMAP bm;
    if (!GetObjectA(bitmap, sizeof bm, &bm)) return nullptr;
    if (!p.dc) p.dc = CreateCompatibleDC(like);
    HGDIOBJ old = SelectObject(p.dc, bitmap);
    if (!p.bitmap) p.old = old;
    p.bitmap = bitmap;
    p.w = bm.bmWidth;
    p.h = bm.bmHeight;
    p.key = GetPixel(p.dc, 0, 0);
  }
  return &p;
}

void free_pictures() {
  for (Picture& p : pictures) {
    if (p.dc) {
      SelectObject(p.dc, p.old);
      DeleteDC(p.dc);
    }
    p = Picture{};
  }
}

// A picture standing on a line's bottom edge.
void draw_picture(HDC dc, int x, int bottom, int k, HBITMAP bitmap) {
  const Picture* p = picture(k, bitmap, dc);
  if (p && bottom >= 1)
    TransparentBlt(dc, x, bottom - p->h, p->w, p->h, p->dc, 0, 0, p->w, p->h, p->key);
}

// Whether the instruction at EIP will jump, asked once per stop.
bool jump_at(uint32_t eip) {
  if (eip != jump_eip) {
    jump_eip = eip;
    jump_taken = JumpTaken();
  }
  return jump_taken;
}

void paint_label(HDC dc, const RECT& rc, const RECT& update) {
  RECT overlap;
  if (shown.valid && !IntersectRect(&overlap, &shown.label, &update)) {
    // Outside what is repainted: its box stays as it was (the text has not changed, else its
    // strip would be in the update).
    return;
  }
  char text[300];
  src_label(text, (int32_t)sizeof text);
  HGDIOBJ old = SelectObject(dc, FixedFont);
  SIZE s = {};
  GetTextExtentPoint32A(dc, text, (int)strlen(text), &s);
  int w = s.cx + 10, h = s.cy + 10;
  int x = rc.right - 4 - w, y = 4;
  // The box blended over the page with constant alpha.
  HDC mem = CreateCompatibleDC(dc);
  HBITMAP bm = CreateCompatibleBitmap(dc, w, h);
  HGDIOBJ oldbm = SelectObject(mem, bm);
  HBRUSH brush = CreateSolidBrush(SRC_LABEL_COLOUR);
  RECT br = {0, 0, w, h};
  FillRect(mem, &br, brush);
  DeleteObject(brush);
  shown.label = {x, y, x + w, y + h};
  BLENDFUNCTION bf = {AC_SRC_OVER, 0, (BYTE)SRC_LABEL_ALPHA, 0};
  AlphaBlend(dc, x, y, w, h, mem, 0, 0, w, h, bf);
  SelectObject(mem, oldbm);
  DeleteObject(bm);
  DeleteDC(mem);
  SetBkMode(dc, TRANSPARENT);
  SetTextColor(dc, 0);
  TextOutA(dc, x + 5, y + 5, text, (int)strlen(text));
  SelectObject(dc, old);
}

void paint(HDC target, const RECT& update) {
  RECT rc;
  GetClientRect(window, &rc);
  HDC dc = Offscreen_Begin(target);
  // Only the lines to repaint are drawn: the documents skip what lies outside the clip box.
  IntersectClipRect(dc, update.left, update.top, update.right, update.bottom);
  // The pattern keeps to the window's origin, so filling only the update keeps it in place.
  if (background)
    FillTiled(dc, &update, background);
  else
    FillSolid(dc, &update, 0xFFFFFF);
  SourcePanel* p = src_panel();
  if (p->text) {
    RendRect cr = Rend_LineRect(p->text_doc, p->current);
    if (cr.bottom > update.top && cr.top < update.bottom)
      SelectionBand(dc, 0, cr.top, rc.right, cr.bottom, has_focus);
    RendTarget t;
    RendGdiTarget(&t, dc);
    Rend_Draw(p->gutter, &t);
    Rend_Draw(p->text_doc, &t);
    int32_t eip_line = eip_line_now();
    // The marks of the lines being repainted only.
    for (int32_t l = p->top; l < p->bottom && l < p->line_count; l++) {
      RendRect g = Rend_LineRect(p->gutter, l);
      if (g.bottom < 1 || g.bottom <= update.top || g.top >= update.bottom) continue;
      int x = 52;
      if (Rend_HasLineParam(p->text_doc, l)) {
        draw_picture(dc, x, g.bottom, 0, LineMarkerPicture);
        if (breakpoint_at(Rend_GetLineParam(p->text_doc, l)))
          draw_picture(dc, x + 12 + 4, g.bottom, 1, BreakpointPicture);
      }
      if (l == eip_line) {
        bool jump = jump_at(CurrentEip());
        draw_picture(dc, x, g.bottom, jump ? 3 : 2, jump ? JumpArrowPicture : IpArrowPicture);
      }
    }
    paint_label(dc, rc, update);
    shown.valid = true;
    shown.generation = p->generation;
    shown.top = p->top;
    shown.hscroll = p->hscroll;
    shown.current = p->current;
    shown.eip_line = eip_line;
  }
  Offscreen_End();
}
}  // namespace

void SourcePanelCommand(int id) {
  if (window) SendMessageA(window, WM_COMMAND, (WPARAM)id, 0);
}

LRESULT CALLBACK SourceWindowProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  switch (msg) {
    case WM_CREATE:
      window = hwnd;
      src_panel_init();
      src_panel()->gutter_width = 90;
      src_set_host(&kHost);
      background = GIF_LoadResource(AppInstance, MAKEINTRESOURCEA(140));
      SetClassLongPtrA(hwnd, GCLP_HCURSOR, (LONG_PTR)LoadCursor(nullptr, IDC_IBEAM));
      Subscribe(notified, 0);
      return 0;
    case WM_DESTROY:
      Unsubscribe(notified, 0);
      Keyb_UnregisterWindow(hwnd);
      src_set_host(nullptr);
      src_panel_done();
      free_pictures();
      jump_eip = 0;
      if (background) DeleteObject(background);
      background = nullptr;
      window = nullptr;
      return 0;
    case WM_SIZE: {
      SourcePanel* p = src_panel();
      Rend_Align(p->text_doc, 0, 0, LOWORD(lp), HIWORD(lp), 0, 0);
      Rend_Align(p->gutter, 0, 0, p->gutter_width, HIWORD(lp), 0, 0);
      src_set_client(LOWORD(lp), HIWORD(lp));
      place_caret();
      repaint_all();
      return 0;
    }
    case WM_PAINT: {
      PAINTSTRUCT ps;
      HDC dc = BeginPaint(hwnd, &ps);
      paint(dc, ps.rcPaint);
      EndPaint(hwnd, &ps);
      return 0;
    }
    case WM_SETFOCUS:
      has_focus = true;
      Pos_SelectView(POS_CODE);
      CpuViewMode = 0;  // steps go by source line while the source has the focus
      Keyb_Register(hwnd, SourceKeyTable);
      CreateCaret(hwnd, nullptr, 2, 16);
      ShowCaret(hwnd);
      place_caret();
      repaint_all();
      return 0;
    case WM_KILLFOCUS:
      has_focus = false;
      Keyb_Unregister(hwnd, SourceKeyTable);
      DestroyCaret();
      repaint_all();
      return 0;
    case WM_COMMAND:
      command(LOWORD(wp));
      return 0;
    case WM_TIMER:
      if (wp == kArrowTimer) {
        KillTimer(hwnd, kArrowTimer);
        repaint();
      }
      return 0;
    case WM_MOUSEMOVE: {
      SourcePanel* p = src_panel();
      int x = (short)LOWORD(lp), y = (short)HIWORD(lp);
      if (capturing) {
        int32_t at = Rend_HitOffset(p->text_doc, x, y, true);
        if (at >= 0 && (uint32_t)at != anchor) {
          dragged = true;
          Rend_SetSelection(p->text_doc, anchor, (uint32_t)at);
          repaint();
        }
      } else {
        Rend_Hover(p->text_doc, hwnd, x, y);
      }
      return 0;
    }
    case WM_LBUTTONDOWN: {
      Holder_FocusPanel(hwnd);
      SetFocus(hwnd);
      SourcePanel* p = src_panel();
      int x = (short)LOWORD(lp), y = (short)HIWORD(lp);
      pressed_tag = Rend_HitTag(p->text_doc, x, y, false);
      int32_t line = Rend_HitLine(p->text_doc, x, y, true);
      if (line >= 0 && line < p->line_count) src_move(line - p->current);
      int32_t at = Rend_HitOffset(p->text_doc, x, y, true);
      anchor = at >= 0 ? (uint32_t)at : 0;
      dragged = false;
      capturing = true;
      SetCapture(hwnd);
      after_move();
      return 0;
    }
    case WM_LBUTTONUP:
      if (capturing) {
        SourcePanel* p = src_panel();
        int x = (short)LOWORD(lp), y = (short)HIWORD(lp);
        if (dragged || pressed_tag < 0) {
          int32_t at = Rend_HitOffset(p->text_doc, x, y, true);
          Rend_SetSelection(p->text_doc, anchor, at >= 0 ? (uint32_t)at : anchor);
        } else if (Rend_HitTag(p->text_doc, x, y, false) == pressed_tag) {
          Pos_GotoAuto(Rend_TagParam(p->text_doc, pressed_tag));
        }
        capturing = false;
        pressed_tag = -1;
        ReleaseCapture();
        repaint();
      }
      return 0;
    case WM_RBUTTONDOWN:
      Holder_FocusPanel(hwnd);
      Keyb_ContextMenu(hwnd, SourceKeyTable);
      return 0;
    case WM_MOUSEWHEEL:
      src_scroll(-(short)HIWORD(wp) / 30);
      after_move();
      return 0;
  }
  return DefWindowProcA(hwnd, msg, wp, lp);
}
