// The watch panel's model: the watch list's expressions with their values, evaluated again at
// every stop, the selection, the width value and the panel's commands. The expressions live in
// the one watch list the workspace file saves (app/watchlist), which the shell binds here; the
// values are the panel's own and are made again on every refresh, never kept between them.
//
// The window file (views/watch_win32) draws the lines and turns messages into these calls;
// everything here runs natively.
#pragma once
#include <cstdint>

#include "ui/cmdids.h"

// The watch list's operations (app/watchlist): the order is the display order.
struct WatchList {
  int32_t (*count)();
  const char* (*at)(int32_t index);
  bool (*add)(const char* expression);  // appends; false for "" or one already there
  bool (*set)(int32_t index, const char* expression);
  bool (*remove)(int32_t index);
  void (*clear)();
};

// What the commands ask the user through; a null member answers "cancelled" or does nothing.
struct WatchHost {
  // The input dialog: string-table title, the text edited in place (260 bytes), the history
  // setting's text. True when confirmed.
  bool (*ask_text)(int title_id, char* value, char* history);
  // A message box with a caption.
  void (*message)(const char* caption, const char* text);
  // Opens an inspector window on a path.
  void (*inspect)(const char* path);
  // Width of a text in the fixed (expression) or GUI (value) font, in pixels.
  int32_t (*text_width)(const char* text, bool fixed_font);
};

constexpr int WATCH_EXPRESSION_TITLE =
    1480;  // "Insert expression\nEnter a new expression to watch"
constexpr int WATCH_VALUE_TITLE = TITLE_ChangeValue;
constexpr int32_t WATCH_VALUE_SIZE = 256;  // value texts are formatted into this many bytes
constexpr int32_t WATCH_WIDTH_STEP = 30;
constexpr uint32_t WATCH_FOCUS_COLOUR = 0x0000FF;
constexpr uint32_t WATCH_VALUE_COLOUR = 0x9B0000;

void watch_init();
void watch_done();
void watch_bind_list(const WatchList* list);  // copied; none: an empty list that takes nothing
void watch_set_host(const WatchHost* host);   // copied

// Inserts the expression at the position (-1 = at the end), unless an item of exactly that text
// is there already; evaluates it, selects the last item and measures the lines. The list raises
// NTF_Watches.
void watch_add(int32_t position, const char* expression);
const char* watch_expression(int32_t index);  // none outside the list
int32_t watch_count();
void watch_clear();
// Evaluates one item: the formatted value, else the parser's error text (empty without one).
void watch_refresh(int32_t index);
// Every item, last to first, then the lines measured again (the panel's notification).
void watch_refresh_all();
const char* watch_value(int32_t index);  // the text of the last refresh; "" outside the list

int32_t watch_selected();  // -1 for none
void watch_select(int32_t index);
// The widest line measured last, and the width value with the client width it is clamped by.
int32_t watch_widest();
int32_t watch_width();
void watch_set_client_width(int32_t width);

// The inspector path of an expression: "\@WATCH\" + the escaped expression + "\".
void watch_inspect_path(const char* expression, char* out, int32_t size);

// The commands of the table above; false for any other id.
bool watch_command(int id);
// A letter or digit typed into the list opens the add dialog with it, the caret after it.
bool watch_char(char c);
