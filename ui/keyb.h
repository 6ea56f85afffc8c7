// Keyboard tables: every key command is a row (modifier state, key, command id, label). The main
// window's table and the focused window's are registered; key presses are looked up in them,
// last registered first, and become WM_COMMAND messages to the table's window. Keys are named
// as text ("ALT+SHIFT+CTRL+A") and read back; the current modifier state switches the
// function-key bar and the key help balloon.
//
// The logic is platform-free: what it needs from the window system (the modifier keys held, the
// focused window, sending a command, the "Not implemented" box, the bar, the balloon and the
// console) comes through KeybHost. ui/keyb_win32 adds the message filter, menus and hot keys.
#pragma once
#include <cstddef>
#include <cstdint>

enum : uint8_t { KEYS_SHIFT = 4, KEYS_CTRL = 8, KEYS_ALT = 16 };
constexpr int MAXKEYTAB = 6;  // the registration list holds MAXKEYTAB - 1 pairs
constexpr int KEY_NAME_COUNT = 164;
constexpr int KEY_HELP_MAX = 40;
constexpr int KEY_TEXT_SIZE = 260;

enum KeyGroup : uint8_t { KG_OTHER = 1, KG_MOVE = 2, KG_CHAR = 3, KG_FUNCTION = 4 };

struct KeyName {
  uint8_t group;
  const char* name;
  uint16_t code;  // the Windows virtual-key code
};
extern const KeyName KeyNames[KEY_NAME_COUNT];

// A table ends with an entry whose label is null. Command id 0: not implemented.
struct KeyEntry {
  uint8_t state;
  uint16_t key;
  uint16_t id;
  const char* label;
};

using KeyWindow = void*;

// The first row with the code; null when there is none.
const KeyName* Keyb_NameOf(int code);
// "ALT+", "SHIFT+", "CTRL+" as set, then the key's name ("?" when unnamed; nothing for key 0).
// `out` holds KEY_TEXT_SIZE bytes. False for an unnamed key.
bool Keyb_KeyText(uint8_t state, int key, char* out);
// Modifier and key names joined by '+', blanks and case not counting; the key is the last
// non-modifier word. False when a word is no key name.
bool Keyb_KeyParse(const char* text, uint8_t* state, int* key);

struct KeybHost {
  uint8_t (*modifiers)();  // the state of the ALT, CTRL and SHIFT keys now
  KeyWindow (*focus)();
  bool (*alive)(KeyWindow window);
  void (*send_command)(KeyWindow window, int id);
  void (*not_implemented)(const char* text);  // the "Not implemented" message box
  void (*bar_refresh)();
  void (*bar_enable)(bool on);
  void (*balloon_update)(KeyWindow window);
  void (*balloon_hide)();
  void (*console)(const char* text);
};
// Null restores a host that does nothing (the native default).
void Keyb_SetHost(const KeybHost* host);

void Keyb_Register(KeyWindow window, const KeyEntry* table);
void Keyb_Unregister(KeyWindow window, const KeyEntry* table);
// Every pair of the window: for WM_DESTROY, so a window that goes away while it has the focus
// leaves no registration behind.
void Keyb_UnregisterWindow(KeyWindow window);
int Keyb_RegisteredCount();

// Key handling for one key message: true when it is consumed.
bool Keyb_HandleKey(int key, bool down, bool system);
// The application became active (or was enabled) or inactive.
void Keyb_Activate(bool active);
uint8_t Keyb_State();

struct KeySlot {
  KeyWindow window;
  uint16_t id;
  const char* label;  // null when no table maps the key
  const char* name;
  uint8_t group;
};
// F1 to F10 for the modifiers held now; a later registered table overrides an earlier one.
void Keyb_FunctionSlots(KeySlot out[10]);

struct KeyHelp {
  uint8_t group;
  const char* name;
  const char* label;
  KeyWindow window;
  uint16_t id;
};
// Movement, editing and character keys for the modifiers held now, each key once (the last
// registered table first), sorted by group (higher first) and name. Returns the count.
int Keyb_HelpList(KeyHelp* out, int limit);

// Runs one command: the "Not implemented" box for id 0, then WM_COMMAND to the window.
void Keyb_Execute(int id, const char* label, KeyWindow window);

// Parses a hot key text; on failure writes "flags=%X key=%i" to the console.
bool Keyb_HotKeyParse(const char* text, uint8_t* state, int* key);

// The main window's table: function keys and the global commands.
extern const KeyEntry MainKeyTable[];
