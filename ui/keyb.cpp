// Key names, key texts, the registered tables, key handling, the function-key slots and the key
// help list. See keyb.h.
#include "ui/keyb.h"

#include <strings.h>

#include <cstdio>
#include <cstring>

#include "core/fatal.h"
#include "ui/cmdids.h"

// clang-format off
const KeyName KeyNames[KEY_NAME_COUNT] = {
    {1, "LBUTTON", 1}, {1, "RBUTTON", 2}, {1, "CANCEL", 3}, {1, "MBUTTON", 4},
    {1, "XBUTTON1", 5}, {1, "XBUTTON2", 6}, {1, "CLEAR", 12}, {1, "SHIFT", 16},
    {1, "CTRL", 17}, {1, "ALT", 18}, {1, "PAUSE", 19}, {1, "CAPSLOCK", 20},
    {1, "KANA", 21}, {1, "HANGUEL", 21}, {1, "HANGUL", 21}, {1, "JUNJA", 23},
    {1, "FINAL", 24}, {1, "HANJA", 25}, {1, "KANJI", 25}, {1, "CONVERT", 28},
    {1, "NONCONVERT", 29}, {1, "ACCEPT", 30}, {1, "MODECHANGE", 31}, {1, "SELECT", 41},
    {1, "PRINT", 42}, {1, "EXECUTE", 43}, {1, "SNAPSHOT", 44}, {1, "HELP", 47},
    {1, "LWIN", 91}, {1, "RWIN", 92}, {1, "APPS", 93}, {1, "SLEEP", 95},
    {1, "NUMLOCK", 144}, {1, "SCROLL", 145}, {1, "LSHIFT", 160}, {1, "RSHIFT", 161},
    {1, "LCONTROL", 162}, {1, "RCONTROL", 163}, {1, "LMENU", 164}, {1, "RMENU", 165},
    {1, "BROWSER_BACK", 166}, {1, "BROWSER_FORWARD", 167}, {1, "BROWSER_REFRESH", 168},
    {1, "BROWSER_STOP", 169}, {1, "BROWSER_SEARCH", 170}, {1, "BROWSER_FAVORITES", 171},
    {1, "BROWSER_HOME", 172}, {1, "VOLUME_MUTE", 173}, {1, "VOLUME_DOWN", 174},
    {1, "VOLUME_UP", 175}, {1, "MEDIA_NEXT_TRACK", 176}, {1, "MEDIA_PREV_TRACK", 177},
    {1, "MEDIA_STOP", 178}, {1, "MEDIA_PLAY_PAUSE", 179}, {1, "LAUNCH_MAIL", 180},
    {1, "LAUNCH_MEDIA_SELECT", 181}, {1, "LAUNCH_APP1", 182}, {1, "LAUNCH_APP2", 183},
    {1, "':'", 186}, {1, "PLUS", 187}, {1, "','", 188}, {1, "'-'", 189}, {1, "'.'", 190},
    {1, "'?'", 191}, {1, "`", 192}, {1, "'{'", 219}, {1, "'|'", 220}, {1, "'}'", 221},
    {1, "'\"'", 222}, {1, "OEM_8", 223}, {1, "PROCESSKEY", 229}, {1, "PACKET", 231},
    {1, "ATTN", 246}, {1, "CRSEL", 247}, {1, "EXSEL", 248}, {1, "EREOF", 249},
    {1, "PLAY", 250}, {1, "ZOOM", 251}, {1, "NONAME", 252}, {1, "PA1", 253},
    {1, "OEM_CLEAR", 254},
    {2, "BACK", 8}, {2, "TAB", 9}, {2, "ENTER", 13}, {2, "ESCAPE", 27}, {2, "SPACE", 32},
    {2, "PGUP", 33}, {2, "PGDN", 34}, {2, "END", 35}, {2, "HOME", 36}, {2, "LEFT", 37},
    {2, "UP", 38}, {2, "RIGHT", 39}, {2, "DOWN", 40}, {2, "INS", 45}, {2, "DEL", 46},
    {2, "NUMPAD0", 96}, {2, "NUMPAD1", 97}, {2, "NUMPAD2", 98}, {2, "NUMPAD3", 99},
    {2, "NUMPAD4", 100}, {2, "NUMPAD5", 101}, {2, "NUMPAD6", 102}, {2, "NUMPAD7", 103},
    {2, "NUMPAD8", 104}, {2, "NUMPAD9", 105},
    {3, "0", 48}, {3, "1", 49}, {3, "2", 50}, {3, "3", 51}, {3, "4", 52}, {3, "5", 53},
    {3, "6", 54}, {3, "7", 55}, {3, "8", 56}, {3, "9", 57},
    {3, "A", 65}, {3, "B", 66}, {3, "C", 67}, {3, "D", 68}, {3, "E", 69}, {3, "F", 70},
    {3, "G", 71}, {3, "H", 72}, {3, "I", 73}, {3, "J", 74}, {3, "K", 75}, {3, "L", 76},
    {3, "M", 77}, {3, "N", 78}, {3, "O", 79}, {3, "P", 80}, {3, "Q", 81}, {3, "R", 82},
    {3, "S", 83}, {3, "T", 84}, {3, "U", 85}, {3, "V", 86}, {3, "W", 87}, {3, "X", 88},
    {3, "Y", 89}, {3, "Z", 90},
    {3, "MULTIPLY", 106}, {3, "ADD", 107}, {3, "SEPARATOR", 108}, {3, "SUBTRACT", 109},
    {3, "DECIMAL", 110}, {3, "DIVIDE", 111},
    {4, "F1", 112}, {4, "F2", 113}, {4, "F3", 114}, {4, "F4", 115}, {4, "F5", 116},
    {4, "F6", 117}, {4, "F7", 118}, {4, "F8", 119}, {4, "F9", 120}, {4, "F10", 121},
    {4, "F11", 122}, {4, "F12", 123}, {4, "F13", 124}, {4, "F14", 125}, {4, "F15", 126},
    {4, "F16", 127},
};

// One row per shortcut: modifier state, key code, command id, label. The null label ends the
// table, so the loops never read past it. The state must match exactly: F1 alone is CM_KeyList,
// with CTRL it is CM_FocusSource.
const KeyEntry MainKeyTable[] = {
    {0, 112, CM_KeyList, "Help"},         {0, 113, CM_ZoomWindow, "Frame"},
    {0, 114, CM_ZoomPanel, "Panel"},        {0, 115, CM_Layout, "Layout"},
    {0, 116, CM_Animation, "Animate"},      {0, 117, CM_Return, "Return"},
    {0, 118, CM_StepInto, "Step into"},    {0, 119, CM_StepOver, "Step over"},
    {0, 120, CM_StepBack, "Step back"},    {0, 121, CM_RunStop, "Pause"},
    {KEYS_CTRL, 112, CM_FocusSource, "Source"},  {KEYS_CTRL, 113, CM_FocusCode, "Code"},
    {KEYS_CTRL, 114, CM_FocusData, "Data"},    {KEYS_CTRL, 115, CM_FocusLog, "Log"},
    {KEYS_CTRL, 116, CM_FocusCpu, "Reg"},     {KEYS_CTRL, 117, CM_FocusWatch, "Watch"},
    {KEYS_CTRL, 121, CM_Console, "Console"},
    {KEYS_SHIFT, 112, CM_Comments, "Comments"}, {KEYS_SHIFT, 113, CM_Breakpoints, "Breaks"},
    {KEYS_SHIFT, 114, CM_Symbols, "Symbol"},   {KEYS_SHIFT, 115, CM_Modules, "Module"},
    {KEYS_SHIFT, 116, CM_Windows, "Window"},   {KEYS_SHIFT, 117, CM_Threads, "Thread"},
    {KEYS_SHIFT, 118, CM_Processes, "System"},
    {KEYS_ALT, 112, CM_Options, "Option"},  {KEYS_ALT, 113, CM_OpenExecutable, "Load"},
    {KEYS_ALT, 114, CM_Restart, "Reload"},  {KEYS_ALT, 115, CM_Quit, "Quit"},
    {KEYS_ALT, 116, CM_PluginCommands, "Plugin"},  {KEYS_ALT, 117, CM_AddWatch, "Watch"},
    {KEYS_ALT, 118, CM_Guards, "Guards"},  {KEYS_ALT, 121, CM_Close, "Unload"},
    {0, 9, CM_SwapPanels, "Swap panels"},
    {0, 0, 0, nullptr},
};
// clang-format on

namespace {

// With these functions in place, host calls need no null test before Keyb_SetHost has run.
uint8_t null_modifiers() { return 0; }
KeyWindow null_focus() { return nullptr; }
// True, so that Keyb_Register drops no pairs while there is no host.
bool null_alive(KeyWindow) { return true; }
void null_send(KeyWindow, int) {}
void null_text(const char*) {}
void null_void() {}
void null_bool(bool) {}
void null_window(KeyWindow) {}
const KeybHost kNullHost = {null_modifiers, null_focus, null_alive,  null_send, null_text,
                            null_void,      null_bool,  null_window, null_void, null_text};
const KeybHost* host = &kNullHost;

// A window may appear with several tables. The table is held by pointer, not copied, so it must
// outlive its registration.
struct Registration {
  KeyWindow window;
  const KeyEntry* table;
};
// The order is the priority: a later entry wins over an earlier one for the same key.
Registration registered[MAXKEYTAB];  // oldest first
int tabnum;
uint8_t state;  // the modifier state, recomputed on modifier keys and on activation
// Starts false, so no key runs a command until Keyb_Activate(true).
bool enabled;   // keys are looked up only while the application is active

bool is_modifier(int key) { return key >= 16 && key <= 18; }

const KeyName* name_by_text(const char* word) {
  for (const KeyName& k : KeyNames)
    if (!strcasecmp(k.name, word)) return &k;
  return nullptr;
}

}  // namespace

// The pointer is kept, so the host must stay alive while it is set; null goes back to kNullHost.
void Keyb_SetHost(const KeybHost* h) { host = h ? h : &kNullHost; }

// The first row with the code wins, so 21 reads back as KANA. Null for a code that has no row,
// such as 135.
const KeyName* Keyb_NameOf(int code) {
  for (const KeyName& k : KeyNames)
    if (k.code == code) return &k;
  return nullptr;
}

// Modifiers come in a fixed order, ALT, SHIFT, CTRL: KEYS_CTRL with 112 gives "CTRL+F1". With key
// 0 the text ends after the last plus. An unlisted key is written as "?" and gives false.
bool Keyb_KeyText(uint8_t s, int key, char* out) {
  snprintf(out, KEY_TEXT_SIZE, "%s%s%s", (s & KEYS_ALT) ? "ALT+" : "",
           (s & KEYS_SHIFT) ? "SHIFT+" : "", (s & KEYS_CTRL) ? "CTRL+" : "");
  if (key == 0) return true;
  const KeyName* k = Keyb_NameOf(key);
  size_t n = strlen(out);
  snprintf(out + n, KEY_TEXT_SIZE - n, "%s", k ? k->name : "?");
  return k != nullptr;
}

// Splits at each plus and matches the words with KeyNames without regard to case: "ctrl + browser
// back" gives KEYS_CTRL and 166. The plus key itself must be written PLUS. Null or empty text
// succeeds with state 0 and key 0. Both outputs are written on failure too, with what was
// understood up to the bad word.
bool Keyb_KeyParse(const char* text, uint8_t* out_state, int* out_key) {
  uint8_t s = 0;
  int key = 0;
  const char* p = text ? text : "";
  bool ok = true;
  while (*p) {
    char word[KEY_TEXT_SIZE];
    size_t n = 0;
    // Words separated by blanks join with '_': "BROWSER BACK" is BROWSER_BACK.
    while (true) {
      while (*p == ' ' || *p == '\t') p++;
      if (*p == '+' || !*p) break;
      // Added only between two words; trailing blanks reach the break above first.
      if (n && n + 1 < sizeof word) word[n++] = '_';
      while (*p && *p != '+' && *p != ' ' && *p != '\t') {
        if (n + 1 < sizeof word) word[n++] = *p;
        p++;
      }
    }
    word[n] = 0;
    // A missing word, as in "A++B", is empty here and matches no name, so the text is refused.
    // "CTRL+" passes, since the outer loop ends after its plus.
    const KeyName* k = name_by_text(word);
    if (!k) {
      ok = false;
      break;
    }
    // A modifier clears a key read before it and a later key replaces an earlier one: "A+CTRL"
    // leaves key 0, "A+B" leaves B.
    if (k->code == 16)
      s |= KEYS_SHIFT, key = 0;
    else if (k->code == 17)
      s |= KEYS_CTRL, key = 0;
    else if (k->code == 18)
      s |= KEYS_ALT, key = 0;
    else
      key = k->code;
    if (*p != '+') break;
    p++;
  }
  *out_state = s;
  *out_key = key;
  return ok;
}

// The same window and table registered again keep their place, and nothing is refreshed.
void Keyb_Register(KeyWindow window, const KeyEntry* table) {
  for (int i = 0; i < tabnum; i++)
    if (registered[i].window == window && registered[i].table == table) return;
  // Pairs of windows that no longer exist go first: a window destroyed while it had the focus
  // may never have said goodbye.
  int kept = 0;
  // Compacts in place: `kept` never runs ahead of `i`, so no entry is overwritten before it is
  // read.
  for (int i = 0; i < tabnum; i++)
    if (host->alive(registered[i].window)) registered[kept++] = registered[i];
  tabnum = kept;
  // Checked after the dead pairs are gone, so they do not count. One slot of the array stays free.
  if (!(tabnum + 1 < MAXKEYTAB)) qk_assert_failed(__FILE__, __LINE__, "tabnum+1<MAXKEYTAB");
  registered[tabnum++] = {window, table};
  host->bar_refresh();
  host->balloon_update(window);
}

void Keyb_Unregister(KeyWindow window, const KeyEntry* table) {
  // Keyb_Register allows a pair only once, so the first match is the only one. The later entries
  // shift down and keep their priority.
  for (int i = 0; i < tabnum; i++)
    if (registered[i].window == window && registered[i].table == table) {
      memmove(&registered[i], &registered[i + 1], (size_t)(tabnum - i - 1) * sizeof registered[0]);
      tabnum--;
      return;
    }
}

void Keyb_UnregisterWindow(KeyWindow window) {
  int kept = 0;
  for (int i = 0; i < tabnum; i++)
    if (registered[i].window != window) registered[kept++] = registered[i];
  tabnum = kept;
}

int Keyb_RegisteredCount() { return tabnum; }

uint8_t Keyb_State() { return state; }

void Keyb_Execute(int id, const char* label, KeyWindow window) {
  // Id 0 marks a command without an implementation; `label` serves only for this message.
  if (id == 0) {
    char text[KEY_TEXT_SIZE + 64];
    snprintf(text, sizeof text, "Sorry, but '%s' command is not implemented in this version",
             label ? label : "");
    host->not_implemented(text);
  }
  host->send_command(window, id);
}

bool Keyb_HandleKey(int key, bool down, bool system) {
  // Comes before the tests of `down` and `enabled`, because releasing a modifier changes the state
  // as well.
  if (is_modifier(key)) {
    uint8_t now = host->modifiers();
    if (now != state) {
      state = now;
      host->bar_refresh();
      host->balloon_update(host->focus());
    }
    // The modifier keys only switch the bar and the balloon; the system never sees them, so a
    // lone ALT does not put the menu bar into menu mode.
    return system;
  }
  if (down) host->balloon_hide();
  if (!down || !enabled) return false;
  for (int t = tabnum - 1; t >= 0; t--)
    for (const KeyEntry* e = registered[t].table; e->label; e++)
      if (e->state == state && e->key == key) {
        Keyb_Execute(e->id, e->label, registered[t].window);
        // Leaves at once, since the command may have changed the registered list.
        return true;
      }
  // Nobody's key: system keys go on, so ALT+letter opens the menu and ALT+SPACE the system menu.
  return false;
}

void Keyb_Activate(bool active) {
  enabled = active;
  // Modifiers may have been pressed or released while another application was active, so the
  // stored state can be stale.
  state = host->modifiers();
  host->balloon_hide();
  host->bar_enable(active);
}

void Keyb_FunctionSlots(KeySlot out[10]) {
  for (int i = 0; i < 10; i++) {
    const KeyName* k = Keyb_NameOf(112 + i);
    // A key without a command keeps a null window, a null label and id 0.
    out[i] = {nullptr, 0, nullptr, k->name, k->group};
  }
  // Oldest to newest, so that a newer table overwrites an older one, the same priority between
  // tables as in Keyb_HandleKey. With CTRL held, the main table puts "Source" in slot 0.
  for (int t = 0; t < tabnum; t++)
    for (const KeyEntry* e = registered[t].table; e->label; e++)
      if (e->key >= 112 && e->key <= 121 && e->state == state) {
        KeySlot& slot = out[e->key - 112];
        slot.window = registered[t].window;
        slot.id = e->id;
        slot.label = e->label;
      }
}

int Keyb_HelpList(KeyHelp* out, int limit) {
  if (limit > KEY_HELP_MAX) limit = KEY_HELP_MAX;
  int n = 0;
  // Newest first here: a name already listed is skipped, so the label shown is that of the table
  // with priority. The limit applies before sorting, so when the list is full it is the oldest
  // tables that lose rows.
  for (int t = tabnum - 1; t >= 0; t--)
    for (const KeyEntry* e = registered[t].table; e->label && n < limit; e++) {
      if (e->state != state) continue;
      const KeyName* k = Keyb_NameOf(e->key);
      if (!k || (k->group != KG_MOVE && k->group != KG_CHAR)) continue;
      bool seen = false;
      for (int i = 0; i < n && !seen; i++) seen = !strcmp(out[i].name, k->name);
      if (!seen) out[n++] = {k->group, k->name, e->label, registered[t].window, e->id};
    }
  // Insertion sort: at most 40 entries.
  for (int i = 1; i < n; i++) {
    KeyHelp h = out[i];
    int j = i - 1;
    auto after = [&](const KeyHelp& a, const KeyHelp& b) {
      // Higher group numbers come first, and names run in byte order within a group: "0", "A",
      // "ADD", "B".
      return a.group != b.group ? a.group < b.group : strcmp(a.name, b.name) > 0;
    };
    while (j >= 0 && after(out[j], h)) {
      out[j + 1] = out[j];
      j--;
    }
    out[j + 1] = h;
  }
  return n;
}

bool Keyb_HotKeyParse(const char* text, uint8_t* s, int* key) {
  // The line below relies on both outputs being set on failure: "CTRL+FOO" shows the CTRL flag and
  // key 0.
  if (Keyb_KeyParse(text, s, key)) return true;
  char line[64];
  snprintf(line, sizeof line, "flags=%X key=%i\n", *s, *key);
  host->console(line);
  return false;
}
