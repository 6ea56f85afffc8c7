// The function-key bar: F1 to F10 for the modifiers held now, coloured by the modifier state; a
// click on a slot runs its command. The widths come from views/conbar.
#include <cstring>

#include "ui/colour.h"
#include "ui/glob.h"
#include "ui/keyb.h"
#include "views/conbar.h"
#include "views/panels_win32.h"

namespace {

// Draws a row of key-and-label slots and turns mouse input into hover, press and command. Layout
// fetches the slots and computes their widths; painting, hit-testing and invalidation all read
// those same widths, so layout runs at creation and again on each resize or refresh. Pointer
// messages change only the hover and pressed indices and invalidate the affected slots, which the
// next paint then shows.
HWND window;
KeySlot slots[BAR_SLOTS];
int key_w[BAR_SLOTS], label_w[BAR_SLOTS];
// Slot indices; -1 means no slot.
int hover = -1, pressed = -1;

int text_width(HDC dc, HFONT font, const char* text) {
  if (!text) return 0;
  HGDIOBJ old = SelectObject(dc, font);
  SIZE s{};
  GetTextExtentPoint32A(dc, text, int(strlen(text)), &s);
  SelectObject(dc, old);
  return s.cx;
}

RECT slot_rect(int i) {
  RECT rc;
  GetClientRect(window, &rc);
  int left = bar_slot_left(key_w, label_w, i);
  return {left, 0, left + key_w[i] + label_w[i], rc.bottom};
}

void invalidate_slot(int i) {
  // Lets callers pass the old or new hover index unchecked.
  if (i < 0) return;
  RECT r = slot_rect(i);
  InvalidateRect(window, &r, FALSE);
}

// Asks for the cursor's position instead of taking message coordinates, so layout and the enter
// and leave messages can call it too.
void update_hover() {
  POINT pt;
  GetCursorPos(&pt);
  ScreenToClient(window, &pt);
  RECT rc;
  GetClientRect(window, &rc);
  int now = PtInRect(&rc, pt) ? bar_slot_at(key_w, label_w, pt.x) : -1;
  if (now == hover) return;
  invalidate_slot(hover);
  invalidate_slot(now);
  hover = now;
}

void layout() {
  if (!window) return;
  Keyb_FunctionSlots(slots);
  HDC dc = GetDC(window);
  int measured[BAR_SLOTS];
  for (int i = 0; i < BAR_SLOTS; i++) {
    // A missing name measures 0 and still leaves a 20-pixel key cell; a name 16 wide gets 36.
    key_w[i] = text_width(dc, FixedFont, slots[i].name) + 20;
    measured[i] = text_width(dc, GuiFont, slots[i].label) + 6;
  }
  ReleaseDC(window, dc);
  RECT rc;
  GetClientRect(window, &rc);
  bar_layout(key_w, measured, rc.right, label_w);
  // New widths can put another slot under a resting pointer.
  update_hover();
  InvalidateRect(window, nullptr, FALSE);
}

void paint(HDC target) {
  RECT rc;
  GetClientRect(window, &rc);
  HDC dc = Offscreen_Begin(target);
  FillSolid(dc, &rc, FaceColor);
  SetBkMode(dc, TRANSPARENT);
  BarColours c = bar_colours(Keyb_State());
  COLORREF back = c.back == BAR_FACE ? FaceColor : c.back;
  bool enabled = IsWindowEnabled(window) != 0;
  for (int i = 0; i < BAR_SLOTS; i++) {
    RECT s = slot_rect(i);
    RECT key = {s.left, s.top, s.left + key_w[i], s.bottom};
    DrawEdge(dc, &key, EDGE_RAISED, BF_RECT | BF_ADJUST);
    SelectObject(dc, FixedFont);
    SetTextColor(dc, 0);
    if (slots[i].name) {
      // DrawEdge has shrunk the rectangle to the inside of its edge: with 2-pixel edges a 36-pixel
      // cell leaves 32, so a name 16 wide starts 8 in.
      int w = text_width(dc, FixedFont, slots[i].name);
      TextOutA(dc, key.left + (key.right - key.left - w) / 2, key.top + 2, slots[i].name,
               int(strlen(slots[i].name)));
    }
    RECT box = {s.left + key_w[i], s.top, s.right, s.bottom};
    // The pressed slot is drawn sunken even under the pointer.
    bool lit = i == hover && i != pressed;
    bool filled = slots[i].id && slots[i].label && enabled;
    if (filled) FillSolid(dc, &box, lit ? Colour_Blend(80, RGB(255, 255, 255), back) : back);
    DrawEdge(dc, &box, lit ? EDGE_RAISED : EDGE_SUNKEN, BF_RECT | BF_ADJUST);
    if (slots[i].label) {
      SelectObject(dc, GuiFont);
      SetTextColor(dc, c.text);
      int d = lit ? 0 : 1;
      TextOutA(dc, box.left + d, box.top + d, slots[i].label, int(strlen(slots[i].label)));
    }
  }
  Offscreen_End();
}

}  // namespace

void MenuBar_Refresh() { layout(); }
void MenuBar_Enable(bool on) {
  if (!window) return;
  EnableWindow(window, on);
  // The label fill depends on the enabled state, so the whole bar is repainted.
  InvalidateRect(window, nullptr, FALSE);
}

LRESULT CALLBACK MenuBarWindowProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  switch (msg) {
    case WM_CREATE:
      window = hwnd;
      hover = pressed = -1;
      layout();
      return 0;
    case WM_DESTROY:
      window = nullptr;
      return 0;
    case WM_SIZE:
      layout();
      return 0;
    case WM_ERASEBKGND:
      return 1;
    case WM_PAINT: {
      PAINTSTRUCT ps;
      HDC dc = BeginPaint(hwnd, &ps);
      paint(dc);
      EndPaint(hwnd, &ps);
      return 0;
    }
    case WM_MOUSEMOVE:
    case UM_POINTERENTERED:
    case UM_POINTERLEFT:
      update_hover();
      return 0;
    case WM_LBUTTONDOWN: {
      int i = bar_slot_at(key_w, label_w, short(LOWORD(lp)));
      if (i < 0) return 0;
      pressed = i;
      // Capture delivers the release here even when the pointer has left the bar.
      SetCapture(hwnd);
      update_hover();
      // Needed because update_hover returns early when the pressed slot was already the hovered
      // one.
      invalidate_slot(i);
      return 0;
    }
    case WM_LBUTTONUP: {
      if (pressed < 0) return 0;
      int i = pressed;
      int at = bar_slot_at(key_w, label_w, short(LOWORD(lp)));
      RECT rc;
      GetClientRect(hwnd, &rc);
      int y = short(HIWORD(lp));
      ReleaseCapture();
      // Cleared before the command is sent: SendMessage returns only after the handler has run,
      // and a repaint meanwhile must not show the slot as pressed.
      pressed = -1;
      // The slot lookup takes only x, so y is checked here; releasing elsewhere cancels the click.
      if (at == i && y >= 0 && y < rc.bottom && slots[i].id && slots[i].window)
        SendMessageA(HWND(slots[i].window), WM_COMMAND, slots[i].id, 0);
      update_hover();
      invalidate_slot(i);
      return 0;
    }
    case UM_HELPQUERY: {
      const POINT* p = reinterpret_cast<const POINT*>(lp);
      int i = p ? bar_slot_at(key_w, label_w, p->x) : -1;
      if (i < 0) return 0;
      Status_SetHelpId(slots[i].id);
      return 1;
    }
  }
  return DefWindowProcA(hwnd, msg, wp, lp);
}
