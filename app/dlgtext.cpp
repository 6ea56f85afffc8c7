// The dialogs' platform-free parts.
#include "app/dlgtext.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "ui/keyb.h"

namespace {
// Virtual-key codes the hot-key edit treats on its own.
constexpr int VK_BACK_ = 0x08, VK_SHIFT_ = 0x10, VK_CONTROL_ = 0x11, VK_MENU_ = 0x12;
constexpr int VK_DELETE_ = 0x2E, VK_LSHIFT_ = 0xA0, VK_RMENU_ = 0xA5;
}  // namespace

void StoreHistory(const char* value, const char* const* items, int count, char* history) {
  char out[INPUT_VALUE_SIZE];
  snprintf(out, sizeof out, "%s", value);
  for (int i = 0; i < count; i++) {
    if (strcmp(items[i], value) == 0) continue;
    char next[INPUT_VALUE_SIZE];
    // snprintf returns the length the joined text would need, so an item that would be cut stops
    // the loop and `out` keeps its last whole state.
    if (snprintf(next, sizeof next, "%s\n%s", items[i], out) >= (int)sizeof next) break;
    memcpy(out, next, sizeof out);
  }
  // Copies the full 260 bytes however short the text is, so `history` needs that much room.
  memcpy(history, out, INPUT_VALUE_SIZE);
}

bool HotKeyEditText(uint8_t modifiers, int virtual_key, char* out) {
  if (virtual_key == VK_BACK_ || virtual_key == VK_DELETE_) {
    out[0] = 0;
    return true;
  }
  // 0xA0 to 0xA5 are the separate left and right codes of Shift, Ctrl and Alt.
  if (virtual_key == VK_SHIFT_ || virtual_key == VK_CONTROL_ || virtual_key == VK_MENU_ ||
      (virtual_key >= VK_LSHIFT_ && virtual_key <= VK_RMENU_))
    return false;
  return Keyb_KeyText(modifiers & (KEYS_ALT | KEYS_CTRL | KEYS_SHIFT), virtual_key, out);
}

bool HotKeyTextValid(const char* text) {
  uint8_t state;
  int key;
  return text && text[0] && Keyb_KeyParse(text, &state, &key) && key != 0;
}

bool JitDebuggerValue(const char* exe_path, char* out, size_t size) {
  int n = snprintf(out, size, "\"%s\" -pid=%%ld -event=%%ld", exe_path ? exe_path : "");
  // n leaves out the terminator, so n == size is already one byte too long.
  if (n < 0 || (size_t)n >= size) {
    if (size) out[0] = 0;
    return false;
  }
  return true;
}

bool JitAskFromAuto(const char* auto_value, bool current) {
  if (!auto_value || !auto_value[0]) return current;
  // atol gives 0 for text that does not start with a number, so such a value counts as asking
  // first.
  return atol(auto_value) <= 0;
}

const char* JitAutoValue(bool ask) { return ask ? "0" : "1"; }
