// The dialogs' platform-free parts: the input history, the hot-key edit's key names and the
// just-in-time debugger's registry values.
#pragma once
#include <cstddef>
#include <cstdint>

constexpr uint32_t INPUT_VALUE_SIZE = 260;  // the value buffer and the history text

// The history after OK: the new value, then each earlier item that differs from it, in the
// combo box's order, each put in front followed by a line feed while the text stays within
// 260 bytes.
void StoreHistory(const char* value, const char* const* items, int count, char* history);

// What the hot-key edit shows after a key press with the modifiers held (KEYS_* bits): false
// when the edit stays as it is (Shift, Ctrl or Alt alone); Backspace and Delete empty it; any
// other key gives its name with the modifiers as the keyboard tables write them ("CTRL+ADD").
// `out` holds KEY_TEXT_SIZE bytes.
bool HotKeyEditText(uint8_t modifiers, int virtual_key, char* out);
// Whether the text names a key the hot key can be (the edit turns light red while it does not).
bool HotKeyTextValid(const char* text);

// The AeDebug key of the machine and its values.
constexpr const char* AEDEBUG_KEY = "Software\\Microsoft\\Windows NT\\CurrentVersion\\AeDebug";
// The "Debugger" value for our executable: "\"<exe>\" -pid=%ld -event=%ld". False when it does
// not fit in `size`.
bool JitDebuggerValue(const char* exe_path, char* out, size_t size);
// The check box "Ask before launching" from an "Auto" value: checked when the value is there, not
// empty and its number not above 0; `current` when there is none.
bool JitAskFromAuto(const char* auto_value, bool current);
// The "Auto" value for the check box: "0" asks first, "1" launches at once.
const char* JitAutoValue(bool ask);
