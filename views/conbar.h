// The function-key bar's and the console's models, without a window system.
//
//   bar      slot widths from the measured key and label boxes, slot hit tests, the colours of
//            the modifier states
//   console  CR/LF normalising into pieces for the edit control, and how many lines a full
//            console drops from its top
#pragma once
#include <cstddef>
#include <cstdint>

constexpr int BAR_SLOTS = 10;
constexpr int CONSOLE_PIECE = 253;        // characters appended to the edit at once
constexpr int CONSOLE_PRINT_SIZE = 2048;  // the console print's formatting buffer
constexpr int CONSOLE_LINE_LIMIT = 1000;  // lines kept by default

struct BarColours {
  uint32_t back, text;  // COLORREF; back == BAR_FACE means the 3-D face colour
};
constexpr uint32_t BAR_FACE = 0xFFFFFFFF;

// Label box widths so the slots share the client width: key_w and label_w are the measured
// boxes (key name + 20, label + 6); label_out gets the widths to draw with.
void bar_layout(const int key_w[BAR_SLOTS], const int label_w[BAR_SLOTS], int client_w,
                int label_out[BAR_SLOTS]);
// The slot under x (slots side by side from 0), -1 outside.
int bar_slot_at(const int key_w[BAR_SLOTS], const int label_w[BAR_SLOTS], int x);
int bar_slot_left(const int key_w[BAR_SLOTS], const int label_w[BAR_SLOTS], int slot);
// Label box colours for a modifier state (the key tables' KEYS_SHIFT, KEYS_CTRL and KEYS_ALT bits).
BarColours bar_colours(uint8_t state);

// Appends text to out as edit-control text: every CR, LF or CR LF becomes CR LF. `pending_cr`
// carries a CR that ended the last call, so a CR LF split between two calls stays one line end.
// Returns the bytes written (out has room for 2 × n + 1).
size_t console_normalise(const char* text, size_t n, char* out, bool* pending_cr);
// Lines to delete from the top once the console holds `lines` with the given limit: the excess,
// but at least a tenth of the limit; 0 within the limit.
int console_trim_count(int lines, int limit);
