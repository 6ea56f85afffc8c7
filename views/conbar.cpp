// The function-key bar's and the console's models (see conbar.h).
#include "views/conbar.h"

#include "ui/keyb.h"

void bar_layout(const int key_w[BAR_SLOTS], const int label_w[BAR_SLOTS], int client_w,
                int label_out[BAR_SLOTS]) {
  double maxw = 0, avg = 0, avail = client_w / 10.0;
  for (int i = 0; i < BAR_SLOTS; i++) {
    double w = key_w[i] + label_w[i];
    if (w > maxw) maxw = w;
    avg += w;
  }
  avg /= BAR_SLOTS;
  if (maxw < avail) {
    for (int i = 0; i < BAR_SLOTS; i++) label_out[i] = int(avail - key_w[i]);
    return;
  }
  // The slots do not all fit: the narrow ones grow towards the widest by the share of room left.
  // With every slot as wide as the widest there is nothing to share out (and no division).
  double f = maxw > avg ? (avail - avg) / (maxw - avg) : 0;
  if (f < 0) f = 0;
  for (int i = 0; i < BAR_SLOTS; i++)
    label_out[i] = label_w[i] + int((maxw - key_w[i] - label_w[i]) * f);
}

int bar_slot_left(const int key_w[BAR_SLOTS], const int label_w[BAR_SLOTS], int slot) {
  int x = 0;
  for (int i = 0; i < slot && i < BAR_SLOTS; i++) x += key_w[i] + label_w[i];
  return x;
}

int bar_slot_at(const int key_w[BAR_SLOTS], const int label_w[BAR_SLOTS], int x) {
  if (x < 0) return -1;
  int left = 0;
  for (int i = 0; i < BAR_SLOTS; i++) {
    int right = left + key_w[i] + label_w[i];
    if (x < right) return i;
    left = right;
  }
  return -1;
}

BarColours bar_colours(uint8_t state) {
  state &= KEYS_SHIFT | KEYS_CTRL | KEYS_ALT;
  switch (state) {
    case 0:
      return {0xC89632, 0xFFFFFF};
    case KEYS_SHIFT:
      return {0x14FF14, 0x000000};
    case KEYS_CTRL:
      return {0x64FFFF, 0x000000};
    case KEYS_ALT:
      return {0x3264FF, 0xFFFFFF};
    default:
      return {BAR_FACE, 0x000000};
  }
}

size_t console_normalise(const char* text, size_t n, char* out, bool* pending_cr) {
  size_t o = 0;
  for (size_t i = 0; i < n; i++) {
    char c = text[i];
    if (c == '\n' && *pending_cr) {
      *pending_cr = false;  // the LF of a CR LF whose CR was already written as a line end
      continue;
    }
    *pending_cr = false;
    if (c == '\r' || c == '\n') {
      out[o++] = '\r';
      out[o++] = '\n';
      *pending_cr = c == '\r';
    } else {
      out[o++] = c;
    }
  }
  out[o] = 0;
  return o;
}

int console_trim_count(int lines, int limit) {
  if (limit < 1) limit = 1;
  if (lines <= limit) return 0;
  int excess = lines - limit, tenth = limit / 10;
  int n = excess > tenth ? excess : tenth;
  return n < lines ? n : lines - 1;
}
