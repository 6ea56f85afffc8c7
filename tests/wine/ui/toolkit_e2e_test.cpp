// The toolkit's window layer on a real display: a document drawn by GDI and read back from the
// screen, keys through the filter to their commands, the menu with its key texts, context menus,
// the hot key, and the key help balloon while CTRL is held.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstring>
#include <string>
#include <vector>

#include "screen.h"
#include "ui/balloon_win32.h"
#include "ui/glob.h"
#include "ui/keyb_win32.h"
#include "ui/rendgdi.h"

namespace {

std::vector<int> commands;  // WM_COMMAND ids the test window received
std::vector<int> hot_keys;
RenderDoc* shown = nullptr;  // the document the test window paints

LRESULT CALLBACK TestWindowProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  switch (msg) {
    case WM_COMMAND:
      commands.push_back(LOWORD(wp));
      return 0;
    case WM_HOTKEY:
      hot_keys.push_back((int)wp);
      return 0;
    case WM_ENABLE:  // as the shell: a modal box disables the window and enables it again
    case WM_ACTIVATEAPP:
      Keyb_ActivateApp(wp);
      break;
    case WM_PAINT: {
      PAINTSTRUCT ps;
      HDC dc = BeginPaint(hwnd, &ps);
      FillRect(dc, &ps.rcPaint, (HBRUSH)GetStockObject(WHITE_BRUSH));
      if (shown) {
        SelectObject(dc, GuiFont);
        SetTextColor(dc, RGB(0, 0, 0));
        RendTarget t;
        RendGdiTarget(&t, dc);
        Rend_Draw(shown, &t);
      }
      EndPaint(hwnd, &ps);
      return 0;
    }
  }
  return DefWindowProcA(hwnd, msg, wp, lp);
}

LRESULT CALLBACK PanelProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp);

const KeyEntry kPanelTable[] = {
    {KEYS_CTRL, 'W', 0, "Wrap"},      {KEYS_CTRL, 'F', 10300, "Find"},
    {KEYS_CTRL, 'G', 10301, "Go to"}, {KEYS_CTRL, 36, 10302, "Top"},
    {0, 'Q', 10303, "Quiet"},         {0, 0, 0, nullptr},
};

LRESULT CALLBACK PanelProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  if (msg != WM_RBUTTONDOWN) Keyb_PanelMessage(hwnd, msg, kPanelTable);
  if (msg == WM_COMMAND) commands.push_back(LOWORD(wp));
  if (msg == WM_PAINT) {
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(hwnd, &ps);
    FillRect(dc, &ps.rcPaint, (HBRUSH)GetStockObject(LTGRAY_BRUSH));
    EndPaint(hwnd, &ps);
    return 0;
  }
  return DefWindowProcA(hwnd, msg, wp, lp);
}

class Toolkit : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    AppInstance = GetModuleHandleA(nullptr);
    GlobPreinit();
    Rend_GdiInit();
    Rend_CacheInit();
    Keyb_Win32Init();
  }
  static void TearDownTestSuite() {
    Rend_CacheDone();
    GlobRelease();
  }
  void SetUp() override {
    commands.clear();
    hot_keys.clear();
    main = CreateToolkitWindow("qk toolkit test", TestWindowProc, nullptr, 0, WS_POPUP | WS_BORDER);
    ASSERT_NE(main, nullptr);
    MoveWindow(main, 60, 60, 560, 300, FALSE);
    ShowWindow(main, SW_SHOWNORMAL);
    SetForegroundWindow(main);
    SetFocus(main);
    UpdateWindow(main);
    Keyb_Register(main, MainKeyTable);
  }
  void TearDown() override {
    for (uint8_t vk : {VK_CONTROL, VK_SHIFT, VK_MENU})
      if (GetAsyncKeyState(vk) & 0x8000) send_key(vk, true);
    pump([] { return false; }, 50);
    Keyb_UnregisterWindow(main);
    DestroyWindow(main);
    shown = nullptr;
  }
  static bool pump(const std::function<bool()>& done, DWORD ms) {
    return pump_until(done, ms, [](const MSG* m) { return Keyb_Filter(m); });
  }
  bool got(int id) {
    for (int c : commands)
      if (c == id) return true;
    return false;
  }
  HWND main = nullptr;
};

TEST_F(Toolkit, DocumentDrawnIntoAWindowShowsFontsColoursLinkAndSelection) {
  RenderDoc* doc = Rend_Create();
  // Measured in the font it is drawn in, as a panel does with its base font.
  Rend_OpenFont(doc, RendFontRef(GuiFont));
  Rend_PutMarkup(doc, "<font big>Big</font> text\n");
  // An image of the program's own making: yellow inside a border of its transparent colour.
  HDC screen = GetDC(nullptr);
  HBITMAP marker = CreateCompatibleBitmap(screen, 14, 14);
  HDC mem = CreateCompatibleDC(screen);
  HGDIOBJ old = SelectObject(mem, marker);
  RECT all = {0, 0, 14, 14}, inner = {3, 3, 11, 11};
  HBRUSH key = CreateSolidBrush(RGB(1, 2, 3)), yellow = CreateSolidBrush(RGB(255, 255, 0));
  FillRect(mem, &all, key);
  FillRect(mem, &inner, yellow);
  DeleteObject(key);
  DeleteObject(yellow);
  SelectObject(mem, old);
  DeleteDC(mem);
  ReleaseDC(nullptr, screen);
  Rend_CacheImage("marker", RendBitmapRef(marker));
  ASSERT_TRUE(Rend_PutMarkup(doc, "<image marker>"));
  EXPECT_FALSE(Rend_PutMarkup(doc, "<image nothing-of-that-name>"));
  Rend_PutMarkup(doc, "<color #0000FF>blue words</color> <paper #00FF00>on green</paper> ");
  Rend_Flush(doc);
  int32_t link = Rend_OpenTag(doc, 7, true);
  Rend_PutText(doc, "a link");
  Rend_CloseTag(doc);
  Rend_PutText(doc, " after\nsome selected words here");
  Rend_Align(doc, 10, 10, 550, 290, 0, 0);
  ASSERT_GE(Rend_LineRect(doc, 0).bottom - Rend_LineRect(doc, 0).top, 40) << "the big font";
  RendRect lr;
  ASSERT_TRUE(Rend_TagRect(doc, link, &lr));
  // Hover over the link's middle, then select "selected words".
  int lx = (lr.left + lr.right) / 2, ly = (lr.top + lr.bottom) / 2;
  ASSERT_EQ(Rend_Hover(doc, main, lx, ly), link);
  EXPECT_EQ(GetCursor(), LoadCursor(nullptr, IDC_HAND)) << "the hand over a link";
  RendRect l1 = Rend_LineRect(doc, 1);
  EXPECT_EQ(Rend_Hover(doc, main, l1.right - 3, ly), -1);  // over " after"
  EXPECT_EQ(GetCursor(), LoadCursor(nullptr, IDC_ARROW)) << "the class cursor again";
  ASSERT_EQ(Rend_Hover(doc, main, lx, ly), link);
  RendRect l2 = Rend_LineRect(doc, 2);
  int32_t a = Rend_HitOffset(doc, l2.left + 40, l2.top + 3, false);
  int32_t b = Rend_HitOffset(doc, l2.right - 30, l2.top + 3, false);
  ASSERT_GT(b, a);
  Rend_SetSelection(doc, (uint32_t)a, (uint32_t)b);
  shown = doc;
  InvalidateRect(main, nullptr, TRUE);
  UpdateWindow(main);

  RECT client;
  GetClientRect(main, &client);
  MapWindowPoints(main, nullptr, (POINT*)&client, 2);
  auto band = [&](RendRect r) {
    return RECT{client.left + r.left, client.top + r.top, client.left + r.right,
                client.top + r.bottom};
  };
  RECT line0 = band(Rend_LineRect(doc, 0)), line1 = band(Rend_LineRect(doc, 1));
  RECT line2 = band(Rend_LineRect(doc, 2)), linkr = band(lr);
  Shot shot;
  auto is_blue = [](int r, int g, int b) { return b > 180 && r < 90 && g < 90; };
  auto is_red = [](int r, int g, int b) { return r > 180 && g < 90 && b < 90; };
  auto is_green_paper = [](int r, int g, int b) { return r == 0 && g == 255 && b == 0; };
  auto is_dark = [](int r, int g, int b) { return r < 100 && g < 100 && b < 100; };
  auto is_white = [](int r, int g, int b) { return r > 230 && g > 230 && b > 230; };
  // The display catches up with the window's painting in its own time: look until it has.
  bool seen = pump(
      [&] {
        shot = capture(client);
        return count_pixels(shot, line1, is_green_paper) > 100 &&
               count_pixels(shot, linkr, is_red) > 10;
      },
      5000);
  save_bmp(shot, QK_SHOTS "\\renderer.bmp");
  ASSERT_TRUE(seen) << "the document never showed: green "
                    << count_pixels(shot, line1, is_green_paper) << " red "
                    << count_pixels(shot, linkr, is_red) << " link " << linkr.left << ","
                    << linkr.top << "," << linkr.right << "," << linkr.bottom << " client "
                    << client.left << "," << client.top;
  // The big font: dark pixels well below the top of a normal line.
  RECT tall = {line0.left, line0.top + 25, line0.left + 80, line0.bottom};
  EXPECT_GT(count_pixels(shot, tall, is_dark), 20);
  EXPECT_GT(count_pixels(shot, line1, is_blue), 20);
  // The image: its yellow square, and none of its transparent border.
  EXPECT_EQ(
      count_pixels(shot, line1, [](int r, int g, int b) { return r == 255 && g == 255 && b == 0; }),
      64);
  EXPECT_EQ(
      count_pixels(shot, line1, [](int r, int g, int b) { return r == 1 && g == 2 && b == 3; }), 0);
  // The hovered link: red text, underlined one pixel above its baseline.
  EXPECT_GT(count_pixels(shot, linkr, is_red), 10);
  RECT under = {linkr.left, linkr.bottom - 2, linkr.right, linkr.bottom - 1};
  EXPECT_GE(count_pixels(shot, under, is_dark), (linkr.right - linkr.left) * 8 / 10);
  // The selection: white text on red; the text outside it stays black on white.
  int red_back =
      count_pixels(shot, line2, [](int r, int g, int b) { return r == 255 && g == 0 && b == 0; });
  EXPECT_GT(red_back, 200);
  RECT selected = {client.left + 10 + 40, line2.top, line2.right - 30, line2.bottom};
  EXPECT_GT(count_pixels(shot, selected, is_white), 10);
  RECT before = {line2.left, line2.top, line2.left + 30, line2.bottom};
  EXPECT_EQ(count_pixels(shot, before, is_red), 0);
  shown = nullptr;
  Rend_Destroy(doc);
}

TEST_F(Toolkit, KeysPostedOrSentReachTheirCommands) {
  ASSERT_TRUE(pump([] { return GetForegroundWindow() != nullptr; }, 2000));
  PostMessageA(main, WM_KEYDOWN, VK_F8, 0);
  ASSERT_TRUE(pump([&] { return got(10085); }, 3000)) << "F8 posted";
  // SHIFT+F2 through the input queue: the modifier state comes from the keys held.
  send_key(VK_SHIFT, false);
  ASSERT_TRUE(pump([] { return Keyb_State() == KEYS_SHIFT; }, 3000));
  send_key(VK_F2, false);
  send_key(VK_F2, true);
  send_key(VK_SHIFT, true);
  ASSERT_TRUE(pump([&] { return got(10090); }, 3000)) << "SHIFT+F2";
  ASSERT_TRUE(pump([] { return Keyb_State() == 0; }, 3000));
  EXPECT_FALSE(got(10100)) << "F2 alone did not run";
  // A key no table has, with ALT: it goes on to the system, no command.
  size_t before = commands.size();
  send_key(VK_MENU, false);
  send_key('J', false);
  send_key('J', true);
  send_key(VK_MENU, true);
  pump([] { return false; }, 200);
  EXPECT_EQ(commands.size(), before);
}

// What the "Not implemented" box said; it is closed from a timer inside its own modal loop.
std::string box_caption, box_text;
BOOL CALLBACK read_child(HWND child, LPARAM) {
  char text[300] = "";
  GetWindowTextA(child, text, sizeof text);
  if (strstr(text, "Sorry")) box_text = text;
  return TRUE;
}
void CALLBACK close_box(HWND, UINT, UINT_PTR id, DWORD) {
  HWND box = FindWindowA("#32770", "Not implemented");
  if (!box) return;
  char caption[100] = "";
  GetWindowTextA(box, caption, sizeof caption);
  box_caption = caption;
  EnumChildWindows(box, read_child, 0);
  KillTimer(nullptr, id);
  PostMessageA(box, WM_COMMAND, IDOK, 0);
}

TEST_F(Toolkit, CommandWithoutAnIdSaysItIsNotImplementedAndIsStillSent) {
  HWND panel = CreateToolkitWindow("qk toolkit panel", PanelProc, main, 0, WS_CHILD | WS_VISIBLE);
  SetFocus(panel);
  ASSERT_TRUE(pump([&] { return GetFocus() == panel; }, 2000));
  box_caption.clear();
  box_text.clear();
  UINT_PTR timer = SetTimer(nullptr, 0, 50, close_box);
  send_key(VK_CONTROL, false);
  send_key('W', false);
  send_key('W', true);
  send_key(VK_CONTROL, true);
  EXPECT_TRUE(pump([&] { return got(0); }, 5000)) << "command 0 after the box";
  KillTimer(nullptr, timer);
  EXPECT_EQ(box_caption, "Not implemented");
  EXPECT_EQ(box_text, "Sorry, but 'Wrap' command is not implemented in this version");
  // CTRL was let go while the box had the keys: the modifiers are read again when it ends.
  EXPECT_TRUE(pump([] { return Keyb_State() == 0; }, 2000));
  DestroyWindow(panel);
}

TEST_F(Toolkit, MenuItemsCarryTheirKeyTexts) {
  HMENU menu = LoadMenuA(AppInstance, MAKEINTRESOURCEA(1340));
  ASSERT_NE(menu, nullptr);
  SetMenu(main, menu);
  Keyb_DecorateMenu(main, MainKeyTable);
  Keyb_DecorateMenu(main, MainKeyTable);  // twice: the keys are not doubled
  struct Want {
    UINT id;
    const char* text;
  } want[] = {{10085, "Step over\tF8"},
              {10077, "Run/Stop\tF10"},
              {10079, "Quit debugger\tALT+F4"},
              {10090, "View breakpoints..\tSHIFT+F2"},
              {10072, "Help index.."}};
  for (const Want& w : want) {
    char text[260] = "";
    GetMenuStringA(menu, w.id, text, sizeof text, MF_BYCOMMAND);
    EXPECT_STREQ(text, w.text);
  }
  // Both items of 10094 ("Open process.." and "View processes..") carry SHIFT+F7.
  int found = 0;
  for (int p = 0; p < GetMenuItemCount(menu); p++) {
    HMENU sub = GetSubMenu(menu, p);
    for (int i = 0; sub && i < GetMenuItemCount(sub); i++) {
      char text[260] = "";
      GetMenuStringA(sub, (UINT)i, text, sizeof text, MF_BYPOSITION);
      if (GetMenuItemID(sub, i) == 10094) {
        found++;
        EXPECT_NE(strstr(text, "..\tSHIFT+F7"), nullptr) << text;
      }
    }
  }
  EXPECT_EQ(found, 2);
  SetMenu(main, nullptr);
  DestroyMenu(menu);
}

TEST_F(Toolkit, ContextMenuSeparatesTheModifierGroups) {
  HMENU menu = Keyb_BuildContextMenu(kPanelTable);
  // Four CTRL entries, a separator, the plain one.
  ASSERT_EQ(GetMenuItemCount(menu), 6);
  char text[260];
  GetMenuStringA(menu, 0, text, sizeof text, MF_BYPOSITION);
  EXPECT_STREQ(text, "Wrap\tCTRL+W");
  GetMenuStringA(menu, 3, text, sizeof text, MF_BYPOSITION);
  EXPECT_STREQ(text, "Top\tCTRL+HOME");
  MENUITEMINFOA ii{};
  ii.cbSize = sizeof ii;
  ii.fMask = MIIM_FTYPE;
  GetMenuItemInfoA(menu, 4, TRUE, &ii);
  EXPECT_TRUE(ii.fType & MFT_SEPARATOR);
  EXPECT_EQ(GetMenuItemID(menu, 5), 10303u);
  DestroyMenu(menu);
}

TEST_F(Toolkit, DefaultHotKeyRegistersAndABadTextRegistersNothing) {
  ASSERT_TRUE(Keyb_HotKeyTest("CTRL+ADD"));
  ASSERT_TRUE(Keyb_HotKey(main, "CTRL+ADD", 1));
  EXPECT_FALSE(Keyb_HotKeyTest("CTRL+ADD")) << "taken while we hold it";
  EXPECT_FALSE(Keyb_HotKey(main, "CTRL+PAGEUP", 2));
  EXPECT_FALSE(Keyb_HotKeyTest("ctrl + pageup"));
  send_key(VK_CONTROL, false);
  send_key(VK_ADD, false);
  send_key(VK_ADD, true);
  send_key(VK_CONTROL, true);
  EXPECT_TRUE(pump([] { return !hot_keys.empty(); }, 3000)) << "CTRL+ADD pressed";
  UnregisterHotKey(main, 1);
  EXPECT_TRUE(Keyb_HotKeyTest("CTRL+ADD"));
}

TEST_F(Toolkit, PanelRegistrationsEndWithTheirWindows) {
  int base = Keyb_RegisteredCount();
  for (int i = 0; i < 8; i++) {
    HWND panel = CreateToolkitWindow("qk toolkit panel", PanelProc, main, 0, WS_CHILD | WS_VISIBLE);
    SetFocus(panel);
    EXPECT_EQ(Keyb_RegisteredCount(), base + 1);
    DestroyWindow(panel);  // while it has the focus
    EXPECT_EQ(Keyb_RegisteredCount(), base);
  }
}

class Balloon : public Toolkit {
 protected:
  void SetUp() override {
    Toolkit::SetUp();
    balloon = CreateToolkitWindow("balloon", BalloonWindowProc, main, 0, WS_POPUP | WS_BORDER);
    panel = CreateToolkitWindow("qk toolkit panel", PanelProc, main, 0, WS_CHILD | WS_VISIBLE);
    MoveWindow(panel, 10, 10, 300, 200, TRUE);
    SetFocus(panel);
    ASSERT_TRUE(pump([&] { return GetFocus() == panel; }, 2000));
  }
  void TearDown() override {
    DestroyWindow(panel);
    DestroyWindow(balloon);
    BalloonDelay = 1;
    Toolkit::TearDown();
  }
  HWND balloon = nullptr, panel = nullptr;
};

TEST_F(Balloon, HoldingCtrlShowsTheCharacterKeysAndReleasingHidesThem) {
  send_key(VK_CONTROL, false);
  ASSERT_TRUE(pump([&] { return IsWindowVisible(balloon) != 0; }, 3000)) << "no balloon";
  EXPECT_STREQ(Balloon_Title(), "CTRL+");
  EXPECT_EQ(Balloon_EntryCount(), 4);  // F, G, W and HOME; the function keys never
  RECT r;
  GetWindowRect(balloon, &r);
  Shot shot;
  auto header = [](int r, int g, int b) { return r == 160 && g == 0 && b == 80; };
  auto key_box = [](int r, int g, int b) { return r == 0 && g == 175 && b == 0; };
  bool seen = pump(
      [&] {
        shot = capture(r);
        return count_pixels(shot, r, header) > 500 && count_pixels(shot, r, key_box) > 50;
      },
      5000);
  save_bmp(shot, QK_SHOTS "\\balloon-ctrl.bmp");
  EXPECT_TRUE(seen) << "header band or character-key boxes missing";
  // The wedge points at the panel: the balloon stands beside it, not over its centre.
  RECT pr;
  GetWindowRect(panel, &pr);
  EXPECT_TRUE(r.left >= pr.right || r.right <= pr.left || r.top >= pr.bottom || r.bottom <= pr.top);
  // CTRL+F through the filter runs the panel's Find and hides the balloon.
  send_key('F', false);
  send_key('F', true);
  ASSERT_TRUE(pump([&] { return got(10300); }, 3000));
  EXPECT_FALSE(IsWindowVisible(balloon));
  send_key(VK_CONTROL, true);
  ASSERT_TRUE(pump([] { return Keyb_State() == 0; }, 3000));
  EXPECT_FALSE(IsWindowVisible(balloon));
}

TEST_F(Balloon, ClickingAnEntryRunsItsCommand) {
  send_key(VK_CONTROL, false);
  ASSERT_TRUE(pump([&] { return IsWindowVisible(balloon) != 0; }, 3000));
  send_key(VK_CONTROL, true);
  // Released CTRL hides it; show the list as F1 does, for the keys with no modifier.
  ASSERT_TRUE(pump([] { return Keyb_State() == 0; }, 3000));
  Balloon_ShowList(panel);
  ASSERT_TRUE(IsWindowVisible(balloon));
  ASSERT_EQ(Balloon_EntryCount(), 2);  // Q of the panel, TAB of the main table
  EXPECT_STREQ(Balloon_Title(), "...");
  RECT r;
  GetClientRect(balloon, &r);
  // Entries start below the header: find the first row by asking the help query.
  int y = -1;
  for (int yy = 70; yy < r.bottom && y < 0; yy++) {
    POINT p = {r.right / 2, yy};
    if (SendMessageA(balloon, WM_USER + 3, 0, (LPARAM)&p) == 1) y = yy;
  }
  ASSERT_GE(y, 0);
  POINT at = {r.right / 2, y + 2};
  ClientToScreen(balloon, &at);
  SetCursorPos(at.x, at.y);
  pump([] { return false; }, 50);
  LPARAM lp = MAKELPARAM(r.right / 2, y + 2);
  SendMessageA(balloon, WM_LBUTTONDOWN, MK_LBUTTON, lp);
  SendMessageA(balloon, WM_LBUTTONUP, 0, lp);
  EXPECT_TRUE(pump([&] { return got(10303); }, 2000)) << "Q's Quiet";
}

TEST_F(Balloon, AKeyPressedBeforeTheDelayEndsCancelsIt) {
  BalloonDelay = 600;
  send_key(VK_CONTROL, false);
  ASSERT_TRUE(pump([] { return Keyb_State() == KEYS_CTRL; }, 3000));
  send_key('G', false);
  send_key('G', true);
  ASSERT_TRUE(pump([&] { return got(10301); }, 3000));
  pump([] { return false; }, 900);
  EXPECT_FALSE(IsWindowVisible(balloon));
}

}  // namespace
