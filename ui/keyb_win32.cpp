/*
 * Ties the platform-free key tables to Win32 in both directions. A table of small callbacks gives
 * the key logic the modifier state, the focus, command delivery, the balloon and the panels;
 * Keyb_Win32Init has to install it before Keyb_Filter feeds key messages in, or the logic talks to
 * a host that does nothing. Panel messages register and remove tables as the focus moves. The same
 * tables are written out as menu text, and key texts become system-wide hot keys.
 */
#include "ui/keyb_win32.h"

#include <cstdio>
#include <cstring>

#include "core/log.h"
#include "ui/balloon_win32.h"

HBITMAP KeybMarkerBitmap;

namespace {

// GetKeyState answers for the message being processed, not for the keyboard at this instant, so
// the modifiers match the key press. The high bit means held: ALT and SHIFT together give 16 | 4 =
// 20.
uint8_t held_modifiers() {
  uint8_t s = 0;
  if (GetKeyState(VK_MENU) & 0x8000) s |= KEYS_ALT;
  if (GetKeyState(VK_CONTROL) & 0x8000) s |= KEYS_CTRL;
  if (GetKeyState(VK_SHIFT) & 0x8000) s |= KEYS_SHIFT;
  return s;
}
KeyWindow focus() { return GetFocus(); }
bool alive(KeyWindow w) { return IsWindow((HWND)w) != 0; }
// SendMessage returns after the window has handled the command, so the handler may already have
// changed the focus or the registrations when the caller goes on.
void send_command(KeyWindow w, int id) { SendMessageA((HWND)w, WM_COMMAND, (WPARAM)id, 0); }
void not_implemented(const char* text) {
  MessageBoxA(GetActiveWindow(), text, "Not implemented", MB_OK | MB_ICONINFORMATION);
}
// The function-key bar and the console, once their windows exist; until then the console's
// lines go to the diagnostic log, where the console writes them first anyway.
KeybPanels panels;
void bar_refresh() {
  if (panels.bar_refresh) panels.bar_refresh();
}
void bar_enable(bool on) {
  if (panels.bar_enable) panels.bar_enable(on);
}
void balloon_update(KeyWindow w) { Balloon_Update((HWND)w); }
void balloon_hide() { Balloon_Hide(); }
void console(const char* text) {
  if (panels.console)
    panels.console(text);
  else
    log_text(text);
}

const KeybHost kWin32Host = {held_modifiers,  focus,       alive,      send_command,
                             not_implemented, bar_refresh, bar_enable, balloon_update,
                             balloon_hide,    console};

// Child windows have no menu of their own, so the climb stops at the first window without
// WS_CHILD, or at null.
HWND top_level(HWND w) {
  while (w && (GetWindowLongA(w, GWL_STYLE) & WS_CHILD)) w = GetParent(w);
  return w;
}

// Every item of the menu and its pop-ups with the id gets "text\tkeys".
void decorate(HMENU menu, UINT id, const char* keys) {
  int n = GetMenuItemCount(menu);
  for (int i = 0; i < n; i++) {
    HMENU sub = GetSubMenu(menu, i);
    if (sub) {
      decorate(sub, id, keys);
      continue;
    }
    if (GetMenuItemID(menu, i) != id) continue;
    char text[KEY_TEXT_SIZE];
    if (!GetMenuStringA(menu, (UINT)i, text, sizeof text, MF_BYPOSITION)) continue;
    // Cutting at the tab lets a menu be decorated again: "Open\tF3" with the keys "CTRL+O" becomes
    // "Open\tCTRL+O". When two rows share an id, the later one wins.
    char* tab = strchr(text, '\t');
    if (tab) *tab = 0;
    char item[2 * KEY_TEXT_SIZE];
    snprintf(item, sizeof item, "%s\t%s", text, keys);
    // ModifyMenu replaces the state along with the text, so the grey and check marks are read
    // first and passed back.
    UINT flags =
        GetMenuState(menu, (UINT)i, MF_BYPOSITION) & (MF_GRAYED | MF_DISABLED | MF_CHECKED);
    ModifyMenuA(menu, (UINT)i, MF_BYPOSITION | MF_STRING | flags, id, item);
  }
}

}  // namespace

void Keyb_Win32Init() { Keyb_SetHost(&kWin32Host); }
void Keyb_SetPanels(const KeybPanels* p) { panels = p ? *p : KeybPanels{}; }

bool Keyb_Filter(const MSG* msg) {
  switch (msg->message) {
    case WM_KEYDOWN:
    case WM_SYSKEYDOWN:
      return Keyb_HandleKey((int)msg->wParam, true, msg->message == WM_SYSKEYDOWN);
    case WM_KEYUP:
    case WM_SYSKEYUP:
      return Keyb_HandleKey((int)msg->wParam, false, msg->message == WM_SYSKEYUP);
    case WM_LBUTTONUP:
    case WM_RBUTTONDOWN:
      Balloon_Hide();
      return false;
  }
  return false;
}

void Keyb_DecorateMenu(HWND window, const KeyEntry* table) {
  HMENU menu = GetMenu(top_level(window));
  if (!menu) return;
  for (const KeyEntry* e = table; e->label; e++) {
    if (!e->id) continue;
    char keys[KEY_TEXT_SIZE];
    Keyb_KeyText(e->state, e->key, keys);
    decorate(menu, e->id, keys);
  }
}

HMENU Keyb_BuildContextMenu(const KeyEntry* table) {
  HMENU menu = CreatePopupMenu();
  MENUINFO mi;
  memset(&mi, 0, sizeof mi);
  mi.cbSize = sizeof mi;
  mi.fMask = MIM_STYLE;
  mi.dwStyle = MNS_CHECKORBMP;
  SetMenuInfo(menu, &mi);
  for (const KeyEntry* e = table; e->label; e++) {
    if (e != table && e->state != e[-1].state) AppendMenuA(menu, MF_SEPARATOR, 0, nullptr);
    char keys[KEY_TEXT_SIZE], item[2 * KEY_TEXT_SIZE];
    Keyb_KeyText(e->state, e->key, keys);
    snprintf(item, sizeof item, "%s\t%s", e->label, keys);
    AppendMenuA(menu, MF_STRING, e->id, item);
    bool letter_or_digit = (e->key >= '0' && e->key <= '9') || (e->key >= 'A' && e->key <= 'Z');
    if (letter_or_digit && KeybMarkerBitmap) {
      MENUITEMINFOA ii;
      memset(&ii, 0, sizeof ii);
      ii.cbSize = sizeof ii;
      ii.fMask = MIIM_BITMAP;
      ii.hbmpItem = KeybMarkerBitmap;
      // TRUE selects by position: the item just appended is the last one.
      SetMenuItemInfoA(menu, (UINT)(GetMenuItemCount(menu) - 1), TRUE, &ii);
    }
  }
  return menu;
}

void Keyb_ContextMenu(HWND owner, const KeyEntry* table) {
  HMENU menu = Keyb_BuildContextMenu(table);
  POINT p;
  GetCursorPos(&p);
  // The call returns once the menu is closed, and the choice goes to the owner as WM_COMMAND, so
  // the menu can be destroyed right after.
  TrackPopupMenuEx(menu, TPM_LEFTALIGN | TPM_TOPALIGN, p.x, p.y, owner, nullptr);
  DestroyMenu(menu);
}

static UINT hot_key_modifiers(uint8_t s) {
  return ((s & KEYS_ALT) ? MOD_ALT : 0) | ((s & KEYS_CTRL) ? MOD_CONTROL : 0) |
         ((s & KEYS_SHIFT) ? MOD_SHIFT : 0);
}

bool Keyb_HotKey(HWND window, const char* text, int id) {
  uint8_t s;
  int key;
  if (!Keyb_HotKeyParse(text, &s, &key)) return false;
  return RegisterHotKey(window, id, hot_key_modifiers(s), (UINT)key) != 0;
}

// Tests by registering the combination for the calling thread and releasing it at once, so a
// combination held elsewhere fails. Unlike Keyb_HotKey, a text that does not parse writes nothing
// to the console.
bool Keyb_HotKeyTest(const char* text) {
  uint8_t s;
  int key;
  if (!Keyb_KeyParse(text, &s, &key)) return false;
  if (!RegisterHotKey(nullptr, 65535, hot_key_modifiers(s), (UINT)key)) return false;
  UnregisterHotKey(nullptr, 65535);
  return true;
}

void Keyb_PanelMessage(HWND window, UINT msg, const KeyEntry* table) {
  switch (msg) {
    case WM_SETFOCUS:
      Keyb_Register(window, table);
      break;
    case WM_KILLFOCUS:
      Keyb_Unregister(window, table);
      break;
    case WM_DESTROY:
      Keyb_UnregisterWindow(window);
      break;
    case WM_RBUTTONDOWN:
      Keyb_ContextMenu(window, table);
      break;
  }
}

// The status bar joins here when it arrives.
void Keyb_StatusHelp(int) {}
