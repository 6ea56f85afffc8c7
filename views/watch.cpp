// The watch panel's model: values beside the watch list, the selection, the width, commands.
#include "views/watch.h"

#include <cctype>
#include <cstdio>
#include <cstring>

#include "core/log.h"
#include "core/notify.h"
#include "core/zone.h"
#include "expr/expr.h"
#include "expr/exprval.h"
#include "settings/settings.h"
#include "views/inspect.h"

namespace {
// Evaluates the expressions of a bound watch list and keeps the resulting texts in values, one per
// list index. The list is reached only through WatchList's functions, so a change of its order or
// length must be repeated in values. Dialogs, messages and text measuring go through WatchHost,
// and a missing member there switches that step off. watch_init clears the list binding, so it has
// to run before watch_bind_list. Additions, edits and deletions end by measuring the lines again,
// as widest limits the width.
WatchList list;  // the bound watch list; members null until bound
WatchHost host;  // the dialogs and measures of the window side
struct Value {
  char text[WATCH_VALUE_SIZE];
};
Value* values = nullptr;  // one per list item, by index (a zone block)
int32_t value_capacity = 0;
int32_t selected = -1;  // the list box's selection
int32_t widest = 0;     // the widest line in pixels, as last measured
int32_t width = 0;      // the width value, from WatchWidth
int32_t client_width = 0;

void reserve(int32_t n) {
  if (n <= value_capacity) return;
  // Leaves 16 spare slots, so going from 0 to 1 item allocates 17. The block may move, which
  // invalidates pointers got from watch_value.
  int32_t cap = n + 16;
  values = (Value*)zone_realloc(values, sizeof(Value) * (size_t)cap);
  // New slots start empty, because watch_value can return them before a refresh has filled them.
  for (int32_t i = value_capacity; i < cap; i++) values[i].text[0] = 0;
  value_capacity = cap;
}

int32_t measure(const char* text, bool fixed) {
  return host.text_width ? host.text_width(text, fixed) : 0;
}

void measure_lines() {
  int32_t w = 0, n = watch_count();
  int32_t sep = measure(": ", true);
  for (int32_t i = 0; i < n; i++) {
    int32_t line = measure(watch_expression(i), true) + sep + measure(watch_value(i), false);
    if (line > w) w = line;
  }
  widest = w;
}

// The later limits win: with a client width of 300, a widest line of 200 and a width of 250 the
// result is 200, and with nothing measured it is 0.
void clamp_width() {
  if (width > client_width + WATCH_WIDTH_STEP) width = client_width + WATCH_WIDTH_STEP;
  if (width > widest) width = widest;
  if (width < 0) width = 0;
}

// Swaps two items of the list through its own set operation.
void swap_items(int32_t a, int32_t b) {
  // Both texts are copied first, because setting item a replaces the text that item b still needs.
  char* first = zone_strdup(list.at(a));
  char* second = zone_strdup(list.at(b));
  list.set(a, second);
  list.set(b, first);
  zone_free(first);
  zone_free(second);
  // The values move with their expressions, which saves a new evaluation; both indexes must lie
  // within value_capacity.
  Value t = values[a];
  values[a] = values[b];
  values[b] = t;
}

void message(const char* format, const char* error) {
  char text[300];
  snprintf(text, sizeof text, format, error);
  if (host.message) host.message("Information", text);
}

void change_value() {
  if (selected < 0 || selected >= watch_count()) return;
  ExprValue v;
  // Evaluated before the dialog opens, as v is what the new value is assigned to; a failing
  // expression is reported without asking.
  if (!expr_evaluate(&v, watch_expression(selected))) {
    message("Expression error: %s", expr_error());
    return;
  }
  char buffer[260];
  snprintf(buffer, sizeof buffer, "%s", watch_value(selected));
  if (!host.ask_text || !host.ask_text(WATCH_VALUE_TITLE, buffer, LastValueHistory)) return;
  if (!expr_assign(&v, buffer)) {
    message("Value error: %s", expr_error());
    return;
  }
  watch_refresh(selected);
  measure_lines();
}

void edit_expression() {
  if (selected < 0 || selected >= watch_count()) return;
  char buffer[260];
  snprintf(buffer, sizeof buffer, "%s", watch_expression(selected));
  if (!host.ask_text || !host.ask_text(WATCH_EXPRESSION_TITLE, buffer, LastExpressionHistory))
    return;
  // An edit into an expression the list holds elsewhere would make two of it: the list keeps
  // one of each, so such an edit is refused like a second add.
  for (int32_t i = 0; i < watch_count(); i++)
    if (i != selected && strcmp(watch_expression(i), buffer) == 0) return;
  // The text is remembered in LastExpression only after the list has accepted it; a refusal also
  // leaves the value as it was.
  if (!list.set || !list.set(selected, buffer)) return;
  snprintf(LastExpression, sizeof LastExpression, "%s", buffer);
  watch_refresh(selected);
  measure_lines();
}

void add_dialog() {
  if (!host.ask_text ||
      !host.ask_text(WATCH_EXPRESSION_TITLE, LastExpression, LastExpressionHistory))
    return;
  watch_add(-1, LastExpression);
}
}  // namespace

void watch_init() {
  memset(&list, 0, sizeof list);
  values = nullptr;
  value_capacity = 0;
  selected = -1;
  widest = 0;
  width = WatchWidth;
  log_caller("OK\n");
}

void watch_done() {
  zone_free(values);
  values = nullptr;
  value_capacity = 0;
  log_caller("OK\n");
}

void watch_bind_list(const WatchList* l) {
  if (l)
    list = *l;
  else
    memset(&list, 0, sizeof list);
}

void watch_set_host(const WatchHost* h) {
  if (h)
    host = *h;
  else
    memset(&host, 0, sizeof host);
}

int32_t watch_count() { return list.count ? list.count() : 0; }

const char* watch_expression(int32_t index) {
  return list.at && index >= 0 && index < watch_count() ? list.at(index) : nullptr;
}

const char* watch_value(int32_t index) {
  // The capacity is tested too, since a newly bound list can be longer than the values reserved so
  // far.
  return index >= 0 && index < watch_count() && index < value_capacity ? values[index].text : "";
}

// Ignores an expression the list already holds, compared exactly. With 3 items and position 1, the
// new one is appended at 3 and swapped to 2 and then to 1; a negative position, or one of 3 and
// above, leaves it last.
void watch_add(int32_t position, const char* expression) {
  if (!expression || !list.add) return;
  int32_t n = watch_count();
  for (int32_t i = 0; i < n; i++)
    if (strcmp(watch_expression(i), expression) == 0) return;
  if (!list.add(expression)) return;
  reserve(n + 1);
  // The list appends; an insertion walks the new item down to its place.
  if (position >= 0 && position < n)
    for (int32_t i = n; i > position; i--) swap_items(i, i - 1);
  for (int32_t i = 0; i <= n; i++) watch_refresh(i);
  selected = n;
  measure_lines();
}

void watch_clear() {
  if (list.clear) list.clear();
  selected = -1;
  widest = 0;
}

void watch_refresh(int32_t index) {
  const char* e = watch_expression(index);
  if (!e) return;
  // Must come before the pointer into values is taken, because growing can move the block.
  reserve(index + 1);
  ExprValue v;
  char* out = values[index].text;
  if (expr_evaluate(&v, e)) {
    val_format(&v, out, WATCH_VALUE_SIZE);
  } else {
    const char* error = expr_error();
    snprintf(out, WATCH_VALUE_SIZE, "%s", error ? error : "");
  }
}

void watch_refresh_all() {
  int32_t n = watch_count();
  reserve(n);
  for (int32_t i = n - 1; i >= 0; i--) watch_refresh(i);
  // The bound list may have become shorter since the last call; an empty one gives -1, no
  // selection.
  if (selected >= n) selected = n - 1;
  measure_lines();
}

int32_t watch_selected() { return selected; }
void watch_select(int32_t index) { selected = index >= 0 && index < watch_count() ? index : -1; }
int32_t watch_widest() { return widest; }
int32_t watch_width() { return width; }
void watch_set_client_width(int32_t w) { client_width = w; }

void watch_inspect_path(const char* expression, char* out, int32_t size) {
  char name[INS_NAME_MAX * 3 + 1];
  ins_escape_name(expression, name, (int32_t)sizeof name);
  snprintf(out, (size_t)size, "\\@WATCH\\%s\\", name);
}

// Returns true for a command it knows even when nothing could be done, such as a deletion without
// a selection, and false for other ids.
bool watch_command(int id) {
  int32_t n = watch_count();
  switch (id) {
    case CM_WatchAdd:
      add_dialog();
      return true;
    case CM_WatchChangeValue:
      change_value();
      return true;
    case CM_WatchDelete:
      if (selected >= 0 && selected < n && list.remove && list.remove(selected)) {
        if (selected < n - 1)
          memmove(&values[selected], &values[selected + 1],
                  sizeof(Value) * (size_t)(n - 1 - selected));
        // n is still the count before the removal, so the last index is now n - 2; deleting the
        // only item gives -1.
        if (selected >= n - 1) selected = n - 2;
        measure_lines();
      }
      return true;
    case CM_WatchEdit:
      edit_expression();
      return true;
    case CM_WatchWider:
    case CM_WatchNarrower:
      width += id == CM_WatchWider ? -WATCH_WIDTH_STEP : WATCH_WIDTH_STEP;
      clamp_width();
      RaiseNotification(NTF_Watches);
      return true;
    case CM_WatchInspect:
      if (selected >= 0 && selected < n && host.inspect) {
        char path[INS_PATH_MAX];
        watch_inspect_path(watch_expression(selected), path, (int32_t)sizeof path);
        host.inspect(path);
      }
      return true;
    case CM_WatchMoveDown:
      if (selected >= 0 && selected + 1 < n) {
        // The lines only change places, so widest stays valid without measuring.
        swap_items(selected, selected + 1);
        selected++;
      }
      return true;
    case CM_WatchMoveUp:
      if (selected > 0 && selected < n) {
        swap_items(selected, selected - 1);
        selected--;
      }
      return true;
    default:
      return false;
  }
}

bool watch_char(char c) {
  // isalnum is defined only for unsigned char values and EOF, so a negative char has to be cast
  // first.
  if (!isalnum((unsigned char)c)) return false;
  // The line feed before the character tells the dialog to leave it unselected.
  LastExpression[0] = '\n';
  LastExpression[1] = c;
  LastExpression[2] = 0;
  add_dialog();
  return true;
}
