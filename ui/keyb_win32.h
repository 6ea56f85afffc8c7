// The keyboard tables on Win32: the message filter of the main loop, menus decorated with their
// keys, context menus built from a table, and the global hot key.
#pragma once
#include <windows.h>

#include "ui/keyb.h"

// Installs the Win32 host (GetKeyState, SendMessage, the message box, the balloon).
void Keyb_Win32Init();
// The function-key bar's refresh and enable, and the console's append, once those panels exist
// (null: nothing, and console lines go to the diagnostic log).
struct KeybPanels {
  void (*bar_refresh)();
  void (*bar_enable)(bool on);
  void (*console)(const char* text);
};
void Keyb_SetPanels(const KeybPanels* panels);
// For every message of the main loop before it is translated: true when it is consumed.
bool Keyb_Filter(const MSG* msg);
// The main window's WM_ACTIVATEAPP and WM_ENABLE.
inline void Keyb_ActivateApp(WPARAM active) { Keyb_Activate(active != 0); }
// Appends "\t" and the key text to the items of the top-level window's menu that the table's
// entries name (a text already carrying keys gets the new ones instead).
void Keyb_DecorateMenu(HWND window, const KeyEntry* table);
// A pop-up menu of the table: "label\tkey" items, a separator where the modifiers change.
HMENU Keyb_BuildContextMenu(const KeyEntry* table);
// Builds it and tracks it at the cursor; the owner receives the command.
void Keyb_ContextMenu(HWND owner, const KeyEntry* table);
// The bitmap beside letter and digit items of context menus (image 180), once it is loaded.
extern HBITMAP KeybMarkerBitmap;
// Registers a system-wide hot key from a key text; a text that does not parse writes its parse
// to the console and registers nothing.
bool Keyb_HotKey(HWND window, const char* text, int id);
// Whether the text can be registered as a hot key now.
bool Keyb_HotKeyTest(const char* text);
// What a panel with a table does with its messages: registers it on WM_SETFOCUS, removes it on
// WM_KILLFOCUS and WM_DESTROY, shows it as a context menu on WM_RBUTTONDOWN.
void Keyb_PanelMessage(HWND window, UINT msg, const KeyEntry* table);
// The status bar's help text by command id (a balloon entry under the pointer).
void Keyb_StatusHelp(int id);
