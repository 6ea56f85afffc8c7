// The balloon window: prepare (measure, position, shape), paint, hover and click.
#include "ui/balloon_win32.h"

#include <cstdio>
#include <cstring>

#include "ui/balloon.h"
#include "ui/colour.h"
#include "ui/glob.h"
#include "ui/keyb_win32.h"

int BalloonDelay = 1;

namespace {

// Private to this window: the timer id and three messages, two handled as hover changes and the
// last as a question about one point.
constexpr UINT_PTR kDelayTimer = 1;
constexpr UINT kPointerEntered = WM_USER + 1;
constexpr UINT kPointerLeft = WM_USER + 2;
constexpr UINT kHelpQuery = WM_USER + 3;

constexpr COLORREF kBody = RGB(255, 255, 235);
constexpr COLORREF kHeader = RGB(160, 0, 80);
constexpr COLORREF kRow = RGB(245, 244, 225);
constexpr COLORREF kMoveBox = RGB(235, 236, 200);
constexpr COLORREF kMoveText = RGB(100, 100, 100);
constexpr COLORREF kCharBox = RGB(0, 175, 0);
constexpr COLORREF kCharHot = RGB(100, 255, 100);
constexpr COLORREF kLabelOff = RGB(180, 180, 180);

// The one balloon.
HWND balloon;         // its window
HWND target;          // the window it describes and points at
uint8_t shown_state;  // the modifier state it was prepared for
char title[260];      // "CTRL+" and the like; "..." with no modifier
BalloonItem items[KEY_HELP_MAX];
int itemnum;
int32_t W, H;          // its size
RendRect target_rect;  // the target's client rectangle on the screen
// Indexes into items, -1 for none. The first is the entry under the mouse, the second the entry
// where the left button went down.
int hot = -1, pressed = -1;
RECT hot_rect;

HFONT key_font(const BalloonItem& it) {
  return it.key.group == KG_MOVE ? SmallDisplayFont : FixedFont;
}

// The old font goes back into the DC before returning, so the DC can be released with none of our
// fonts selected.
SIZE text_size(HDC dc, HFONT font, const char* text) {
  SIZE s = {0, 0};
  HGDIOBJ old = SelectObject(dc, font);
  GetTextExtentPoint32A(dc, text, (int)strlen(text), &s);
  SelectObject(dc, old);
  return s;
}

SIZE title_size;

// Fills title, items and itemnum, then lets Balloon_Measure derive each row's height and top and
// the balloon's W and H. The texts are measured in the same fonts paint uses, so the two must
// change together.
void measure() {
  KeyHelp list[KEY_HELP_MAX];
  itemnum = Keyb_HelpList(list, KEY_HELP_MAX);
  Keyb_KeyText(Keyb_State(), 0, title);
  if (!title[0]) snprintf(title, sizeof title, "...");
  HDC dc = GetDC(balloon);
  title_size = text_size(dc, FixedFont, title);
  for (int i = 0; i < itemnum; i++) {
    BalloonItem& it = items[i];
    it.key = list[i];
    SIZE k = text_size(dc, key_font(it), it.key.name);
    SIZE l = text_size(dc, GuiFont, it.key.label);
    it.kw = k.cx;
    it.kh = k.cy;
    it.lw = l.cx;
    it.lh = l.cy;
  }
  ReleaseDC(balloon, dc);
  Balloon_Measure(title_size.cx, title_size.cy, items, itemnum, &W, &H);
}

BalloonPoint position() {
  measure();
  RECT d, t;
  GetWindowRect(GetDesktopWindow(), &d);
  GetClientRect(target, &t);
  // A RECT is mapped as two points, turning the client rectangle into screen coordinates.
  MapWindowPoints(target, nullptr, (POINT*)&t, 2);
  target_rect = {t.left, t.top, t.right, t.bottom};
  bool caret = false;
  int32_t caret_y = 0;
  GUITHREADINFO gti;
  gti.cbSize = sizeof gti;
  // The caret counts only if the target has the focus and owns it; otherwise Balloon_Position is
  // told there is none.
  if (GetFocus() == target && GetGUIThreadInfo(0, &gti) && gti.hwndCaret == target) {
    POINT p = {gti.rcCaret.left, gti.rcCaret.top};
    ClientToScreen(target, &p);
    caret = true;
    caret_y = p.y;
  }
  BalloonPoint at =
      Balloon_Position(W, H, {d.left, d.top, d.right, d.bottom}, target_rect, caret, caret_y);
  InvalidateRect(balloon, nullptr, TRUE);
  return at;
}

// Moves the window and cuts it to a rounded body joined with a wedge aimed at the target. The body
// is inset 50 pixels on each side, and that margin is where the wedge shows. The wedge's half
// width k comes from the smaller body side: for 300 x 200, (200 - 100) / 8 = 12.
void shape(BalloonPoint at) {
  int32_t m = W < H ? W : H;
  int32_t k = (m - 100) / 8;
  MoveWindow(balloon, at.x, at.y, W, H, FALSE);
  RECT r;
  GetWindowRect(balloon, &r);
  POINT c = {r.left + (r.right - r.left) / 2, r.top + (r.bottom - r.top) / 2};
  // Both centres are still in screen coordinates here, so this must come before c is converted to
  // client coordinates.
  BalloonPoint d = {(target_rect.left + target_rect.right) / 2 - c.x,
                    (target_rect.top + target_rect.bottom) / 2 - c.y};
  ScreenToClient(balloon, &c);
  MapWindowPoints(nullptr, balloon, (POINT*)&r, 2);
  BalloonPoint wedge[3];
  Balloon_Wedge({r.left, r.top, r.right, r.bottom}, {c.x, c.y}, d, k, wedge);
  POINT pts[3];
  for (int i = 0; i < 3; i++) pts[i] = {wedge[i].x, wedge[i].y};
  HRGN region = CreatePolygonRgn(pts, 3, WINDING);
  HRGN body = CreateRoundRectRgn(r.left + 50, r.top + 50, r.right - 50, r.bottom - 50, 40, 40);
  CombineRgn(region, region, body, RGN_OR);
  DeleteObject(body);
  SetWindowRgn(balloon, region, TRUE);  // the window owns the region from here
  InvalidateRect(balloon, nullptr, TRUE);
}

// Rebuilds the balloon for the current target while it is hidden. One that was already up returns
// at once, a new one waits for the timer, and with no target or no entries it stays hidden.
void prepare() {
  bool was_visible = IsWindowVisible(balloon);
  ShowWindow(balloon, SW_HIDE);
  KillTimer(balloon, kDelayTimer);
  hot = -1;
  if (!target) return;
  shape(position());
  hot = -1;
  if (itemnum == 0) return;
  if (was_visible)
    ShowWindow(balloon, SW_SHOWNA);
  else
    SetTimer(balloon, kDelayTimer, (UINT)(BalloonDelay > 0 ? BalloonDelay : 1), nullptr);
}

// Spans the same width as Balloon_EntryAt, 50 pixels in from either side, so the repainted area
// matches the area that reacts to the mouse.
RECT item_rect(int i) {
  RECT c;
  GetClientRect(balloon, &c);
  return {50, items[i].top, c.right - 50, items[i].top + items[i].h};
}

int entry_at_cursor() {
  POINT p;
  GetCursorPos(&p);
  ScreenToClient(balloon, &p);
  RECT c;
  GetClientRect(balloon, &c);
  return Balloon_EntryAt(items, itemnum, c.right, p.x, p.y);
}

// Repaints only the entry that lost the highlight and the one that gained it; hot_rect remembers
// the former's place.
void hover_update() {
  int now = entry_at_cursor();
  if (now == hot) return;
  if (hot >= 0) InvalidateRect(balloon, &hot_rect, TRUE);
  hot = now;
  if (hot >= 0) {
    hot_rect = item_rect(hot);
    InvalidateRect(balloon, &hot_rect, TRUE);
  }
}

void fill(HDC dc, RECT r, COLORREF c) {
  HBRUSH b = CreateSolidBrush(c);
  FillRect(dc, &r, b);
  DeleteObject(b);
}

void text_at(HDC dc, HFONT font, int x, int y, COLORREF c, const char* text) {
  SelectObject(dc, font);
  SetTextColor(dc, c);
  TextOutA(dc, x, y, text, (int)strlen(text));
}

void paint(HWND hwnd) {
  PAINTSTRUCT ps;
  HDC dc = BeginPaint(hwnd, &ps);
  RECT c;
  GetClientRect(hwnd, &c);
  // text_at leaves its font selected, and RestoreDC puts the original state back before EndPaint.
  int saved = SaveDC(dc);
  fill(dc, c, kBody);
  fill(dc, {0, 0, W, BALLOON_HEADER}, kHeader);
  SetBkMode(dc, TRANSPARENT);
  text_at(dc, FixedFont, (W - title_size.cx) / 2, 54, RGB(255, 255, 255), title);
  HBRUSH black = (HBRUSH)GetStockObject(BLACK_BRUSH);
  for (int i = 0; i < itemnum; i++) {
    const BalloonItem& it = items[i];
    RECT row = {BALLOON_MARGIN - 6, it.top - 1, c.right - BALLOON_MARGIN + 6, it.top + it.h + 1};
    fill(dc, row, kRow);
    bool is_hot = i == hot;
    // A movement key's name is centred in its row, so with h 20 and kh 12 it starts 4 below the
    // top. Other names start at the top.
    int y = it.key.group == KG_MOVE ? it.top + (it.h - it.kh) / 2 : it.top;
    RECT box = {BALLOON_MARGIN - 3, y - 1, BALLOON_MARGIN + it.kw + 3, y + it.kh + 1};
    if (it.key.group == KG_MOVE) {
      fill(dc, box, is_hot ? Colour_Blend(200, RGB(255, 255, 255), kMoveBox) : kMoveBox);
      FrameRect(dc, &box, black);
      text_at(dc, SmallDisplayFont, BALLOON_MARGIN, y, kMoveText, it.key.name);
    } else {
      fill(dc, box, is_hot ? Colour_Blend(200, kCharHot, kCharBox) : kCharBox);
      FrameRect(dc, &box, black);
      // Black text one pixel down and right, then white over it, gives the name a shadow.
      text_at(dc, FixedFont, BALLOON_MARGIN + 1, y + 1, RGB(0, 0, 0), it.key.name);
      text_at(dc, FixedFont, BALLOON_MARGIN, y, RGB(255, 255, 255), it.key.name);
    }
    // Labels are right-aligned using the measured width; an entry with command id 0 is drawn grey.
    text_at(dc, GuiFont, c.right - BALLOON_MARGIN - it.lw, y, it.key.id ? RGB(0, 0, 0) : kLabelOff,
            it.key.label);
  }
  // GetWindowRgn copies into an existing region, so an empty one is created first and deleted
  // afterwards.
  HRGN region = CreateRectRgn(0, 0, 0, 0);
  if (GetWindowRgn(hwnd, region) != ERROR) {
    OffsetRgn(region, -1, -1);
    FrameRgn(dc, region, black, 1, 1);
  }
  DeleteObject(region);
  RestoreDC(dc, saved);
  EndPaint(hwnd, &ps);
}

}  // namespace

HWND Balloon_Window() { return balloon; }
const char* Balloon_Title() { return title; }
int Balloon_EntryCount() { return itemnum; }

void Balloon_Update(HWND window) {
  if (!balloon) return;
  uint8_t state = Keyb_State();
  // A list opened by Balloon_ShowList with no modifier held has state 0, so a repeated update for
  // the same window leaves it up.
  if (window == target && state == shown_state) return;
  target = window;
  shown_state = state;
  if (state != 0 && window && IsWindowVisible(window))
    prepare();
  else
    Balloon_Hide();
}

void Balloon_ShowList(HWND window) {
  if (!balloon || !window) return;
  target = window;
  shown_state = Keyb_State();
  prepare();
  // prepare may have started the delay; it is dropped because this list shows at once.
  KillTimer(balloon, kDelayTimer);
  if (itemnum) ShowWindow(balloon, SW_SHOWNA);
}

void Balloon_Hide() {
  if (!balloon) return;
  // A balloon still waiting for its delay is cancelled too: a key pressed with the modifier
  // held means the user knows the key.
  KillTimer(balloon, kDelayTimer);
  // shown_state also covers a balloon that was still waiting. Clearing it lets the next update
  // with a modifier held prepare again.
  if (IsWindowVisible(balloon) || shown_state) {
    ShowWindow(balloon, SW_HIDE);
    shown_state = 0;
    hot = -1;
  }
}

LRESULT CALLBACK BalloonWindowProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  switch (msg) {
    case WM_CREATE:
      balloon = hwnd;
      itemnum = 0;
      W = H = 0;
      hot = pressed = -1;
      target = nullptr;
      shown_state = 0;
      return 0;
    case WM_DESTROY:
      // Must run while balloon is still set, since Balloon_Hide does nothing without it.
      Balloon_Hide();
      balloon = nullptr;
      target = nullptr;
      return 0;
    case WM_PAINT:
      paint(hwnd);
      return 0;
    case WM_ERASEBKGND:
      // paint fills the whole client area, so erasing first would only add flicker.
      return 1;
    case WM_TIMER:
      if (wp == kDelayTimer) {
        // Windows timers repeat until killed, and this one should fire once.
        KillTimer(hwnd, kDelayTimer);
        ShowWindow(hwnd, SW_SHOWNA);
      }
      return 0;
    case WM_MOUSEACTIVATE:
      // A click on the balloon leaves the focus where it is.
      return MA_NOACTIVATE;
    case WM_MOUSEMOVE:
    case kPointerEntered:
    case kPointerLeft:
      hover_update();
      return 0;
    case WM_LBUTTONDOWN:
      hover_update();
      pressed = entry_at_cursor();
      // With the capture, the button-up arrives even if the mouse has left the balloon.
      if (pressed >= 0) SetCapture(hwnd);
      return 0;
    case WM_LBUTTONUP:
      hover_update();
      if (GetCapture() == hwnd) {
        int at = entry_at_cursor();
        int was = pressed;
        pressed = -1;
        ReleaseCapture();
        // The command runs only if the button was released on the entry where it was pressed, and
        // after pressed and the capture are cleared.
        if (at >= 0 && at == was)
          Keyb_Execute(items[at].key.id, items[at].key.label, items[at].key.window);
      }
      return 0;
    // lp points to a client point. Returns 1 after showing status help for the entry there, 0 if
    // there is none.
    case kHelpQuery: {
      const POINT* p = (const POINT*)lp;
      RECT c;
      GetClientRect(hwnd, &c);
      int at = p ? Balloon_EntryAt(items, itemnum, c.right, p->x, p->y) : -1;
      if (at < 0) return 0;
      Keyb_StatusHelp(items[at].key.id);
      return 1;
    }
  }
  return DefWindowProcA(hwnd, msg, wp, lp);
}
