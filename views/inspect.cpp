// Inspector windows' model.
//
//   names     ins_escape_name, ins_unescape_name: one path for every name
//   items     value items, the children of each kind of level
//   paths     ins_open_path, resolving, ins_open_item
//   texts     ins_title, ins_status
#include "views/inspect.h"

#include <cstdio>
#include <cstring>

#include "core/tab.h"
#include "core/zone.h"
#include "engine/frames.h"
#include "expr/expr.h"
#include "expr/exprtarget.h"
#include "expr/exprval.h"
#include "expr/sym.h"
#include "settings/settings.h"
#include "views/watch.h"

namespace {
InspectHost host;  // the call frames and the dialog, as the shell installed them

const char* kUp = "..";
}  // namespace

// The struct is copied, so the caller need not keep it. Null clears the members, after which the
// stack lists no frames and values cannot be edited.
void ins_set_host(const InspectHost* h) {
  if (h)
    host = *h;
  else
    memset(&host, 0, sizeof host);
}

// ---- names ---------------------------------------------------------------------------------

void ins_escape_name(const char* name, char* out, int32_t size) {
  int32_t n = 0;
  // Stops one short of size, which keeps a place for the terminator written at the end.
  auto put = [&](const char* s) {
    for (; *s && n + 1 < size; s++) out[n++] = *s;
  };
  // Only a name that is exactly ".." is escaped, because ins_open_path takes the raw text as a
  // step up; "a..b" stays as it is.
  if (strcmp(name, kUp) == 0) {
    put("%2E%2E");
  } else {
    // The backslash separates names in a path and the percent sign starts an escape, so both are
    // replaced: "a\b%" becomes "a%5Cb%25".
    for (const char* p = name; *p && n + 1 < size; p++) {
      if (*p == '%')
        put("%25");
      else if (*p == '\\')
        put("%5C");
      else
        out[n++] = *p;
    }
  }
  if (size > 0) out[n] = 0;
}

// Takes a length because the name is usually a piece of a longer path with no terminator of its
// own.
void ins_unescape_name(const char* name, int32_t length, char* out, int32_t size) {
  int32_t n = 0;
  auto hex = [](char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
  };
  for (int32_t i = 0; i < length && n + 1 < size; i++) {
    // A percent sign without two hex digits after it stays as text, so "100%" is unchanged. "%5C"
    // gives 5 * 16 + 12 = 92, the backslash.
    if (name[i] == '%' && i + 2 < length && hex(name[i + 1]) >= 0 && hex(name[i + 2]) >= 0) {
      out[n++] = (char)(hex(name[i + 1]) * 16 + hex(name[i + 2]));
      i += 2;
    } else {
      out[n++] = name[i];
    }
  }
  if (size > 0) out[n] = 0;
}

// ---- items ---------------------------------------------------------------------------------

namespace {
// Frees the strings the items own but keeps the array for the next listing. Name and value
// pointers taken from the old items are dead afterwards.
void free_items(Inspector* ins) {
  for (int32_t i = 0; i < ins->item_count; i++) {
    zone_free(ins->items[i].name);
    zone_free(ins->items[i].value);
  }
  ins->item_count = 0;
}

InsItem* add_item(Inspector* ins, int32_t kind, const char* name, const char* value,
                  uint32_t address, uint32_t size, HTYPE type) {
  if (ins->item_count == ins->item_capacity) {
    // Capacity grows 0, 16, 48, 112. The array may move, so an InsItem pointer must not be held
    // across another add_item.
    ins->item_capacity = ins->item_capacity * 2 + 16;
    ins->items = (InsItem*)zone_realloc(ins->items, sizeof(InsItem) * (size_t)ins->item_capacity);
  }
  InsItem* it = &ins->items[ins->item_count++];
  char cut[INS_NAME_MAX];
  // Names are cut to INS_NAME_MAX - 1 characters, the same limit ins_open_path applies, so an
  // overlong name in a path still matches its item.
  snprintf(cut, sizeof cut, "%s", name);
  it->kind = kind;
  it->name = zone_strdup(cut);
  it->value = zone_strdup(value);
  it->address = address;
  it->size = size;
  it->type = type;
  return it;
}

// Decides what opening an item does: a value is edited, the other kinds become a level with
// children. Without a type it counts as a value.
int32_t kind_of(HTYPE type) {
  if (!type) return IK_VALUE;
  switch (type->kind) {
    case TK_FRAME:
      return IK_FRAME;
    case TK_STRUCT:
      return IK_STRUCT;
    case TK_ARRAY:
      return IK_ARRAY;
    case TK_POINTER:
      return IK_POINTER;
    default:
      return IK_VALUE;
  }
}

// Unknown and negative sizes become 0, which array_children tests before it divides.
uint32_t type_size(HTYPE type) {
  int32_t s = type ? QK_GetTypeSize(type) : 0;
  return s > 0 ? (uint32_t)s : 0;
}

// A value item: the value at (address, type) formatted, its type's size, a kind from its type.
void value_item(Inspector* ins, const char* name, uint32_t address, HTYPE type) {
  char text[INS_VALUE_SIZE];
  text[0] = 0;
  // Without a type the item is still listed, with empty text and size 0.
  if (type) {
    ExprValue v;
    val_locate(&v, type, address);
    val_format(&v, text, INS_VALUE_SIZE);
  }
  add_item(ins, kind_of(type), name, text, address, type_size(type), type);
}

// The members of a struct or frame type at a base address.
void member_items(Inspector* ins, HTYPE type, uint32_t base) {
  int32_t shift = 0;
  HTYPE member = nullptr;
  // The member count is not known beforehand; a null name ends the list.
  for (int32_t i = 0;; i++) {
    const char* name = QK_EnumTypeMember(type, i, &shift, &member);
    if (!name) break;
    // A negative offset works through unsigned wraparound: base 0x1000 with shift -8 gives 0xFF8.
    value_item(ins, name, base + (uint32_t)shift, member);
  }
}

const CallFrameList* frames() { return host.frames ? host.frames() : nullptr; }

void root_children(Inspector* ins) {
  add_item(ins, IK_WATCH, "@WATCH", "", 0, 0, nullptr);
  // The stack from the innermost frame (entry 0) out to the last: its size counted from the
  // outer end, so it is never negative.
  const CallFrameList* f = frames();
  // With no frames both stay 0. Otherwise frames at 0x12FF00 (innermost) and 0x12FF80 (outermost)
  // give a size of 0x80.
  uint32_t address = 0, size = 0;
  if (f && f->count) {
    address = f->frame[0];
    uint32_t outer = f->frame[f->count - 1];
    size = outer > address ? outer - address : 0;
  }
  add_item(ins, IK_STACK, "@STACK", "", address, size, nullptr);
  // Sources highest slot first, as src_next walks them.
  for (HSOURCE s = src_next(nullptr); s; s = src_next(s))
    add_item(ins, IK_SOURCE, s->name ? s->name : "", "", s->first, s->end - s->first, nullptr);
}

void stack_children(Inspector* ins) {
  const CallFrameList* f = frames();
  if (!f) return;
  for (uint32_t k = 0; k < f->count; k++) {
    char name[INS_NAME_MAX];
    HENTRY e = QK_FindNearestEntry(f->code[k]);
    if (e) {
      // The frame address is part of the name, so recursive calls of one function stay distinct.
      // It also means a path to a frame no longer matches once that frame address is gone.
      snprintf(name, sizeof name, "[%X] %s", f->frame[k], e->name);
      add_item(ins, IK_FRAME, name, "...", f->frame[k], 0, QK_GetEntryType(e));
    } else {
      char text[SYM_TEXT_MAX];
      sym_text(f->code[k], f->code[k], true, text);
      snprintf(name, sizeof name, "[%X] %s", f->frame[k], text);
      // The null type makes frame_children show this frame as raw dwords.
      add_item(ins, IK_FRAME, name, "unknown format", f->frame[k], 0, nullptr);
    }
  }
}

void frame_children(Inspector* ins, const InsLevel* l) {
  // A typed frame lists its members; any other type, or none, falls through to INS_FRAME_DWORDS
  // dwords, named by address: [1000], [1004] and so on.
  if (l->type && l->type->kind == TK_FRAME) {
    member_items(ins, l->type, l->address);
    return;
  }
  HTYPE dword = type_base(BT_DWORD);
  for (uint32_t i = 0; i < (uint32_t)INS_FRAME_DWORDS; i++) {
    char name[32];
    uint32_t a = l->address + 4 * i;
    snprintf(name, sizeof name, "[%X]", a);
    value_item(ins, name, a, dword);
  }
}

void array_children(Inspector* ins, const InsLevel* l) {
  HTYPE element = l->type ? QK_DerefType(l->type) : nullptr;
  uint32_t es = type_size(element);
  // An element of unknown or zero size lists nothing and would otherwise divide by zero below.
  if (!es) return;
  uint32_t total = type_size(l->type);
  // A 40-byte array of 4-byte elements gives [0] to [9]; leftover bytes that make no whole element
  // are not shown.
  for (uint32_t i = 0; i < total / es; i++) {
    char name[32];
    snprintf(name, sizeof name, "[%u]", i);
    value_item(ins, name, l->address + i * es, element);
  }
}

void pointer_children(Inspector* ins, const InsLevel* l) {
  uint32_t target = 0;
  // The pointer itself must be readable in full, or the level shows just "..".
  if (xt_read(l->address, 4, &target) != 4) return;
  HTYPE element = l->type ? QK_DerefType(l->type) : nullptr;
  uint32_t es = type_size(element);
  // A pointer does not say how many elements follow it, so a fixed number is listed, with [0]
  // being the one it points at.
  for (int32_t i = 0; i < INS_POINTER_ITEMS; i++) {
    char name[32];
    snprintf(name, sizeof name, "[%i]", i);
    value_item(ins, name, target + (uint32_t)i * es, element);
  }
}

void watch_children(Inspector* ins) {
  int32_t n = watch_count();
  for (int32_t i = 0; i < n; i++) {
    const char* e = watch_expression(i);
    ExprValue v;
    // A failing expression stays in the list with its error as the value; its kind keeps
    // ins_open_item from opening it.
    if (!expr_evaluate(&v, e)) {
      const char* error = expr_error();
      add_item(ins, IK_FAILED, e, error ? error : "", 0, 0, nullptr);
      continue;
    }
    char text[INS_VALUE_SIZE];
    // Formatting works on a copy, so the address and type used below are those of the evaluation.
    ExprValue copy = v;
    val_format(&copy, text, INS_VALUE_SIZE);
    add_item(ins, kind_of(v.type), e, text, v.address, type_size(v.type), v.type);
  }
}

void source_children(Inspector* ins, const InsLevel* l) {
  // The root stored the source's first address in the item, and here that address leads back to
  // the source.
  HSOURCE s = src_by_address(l->address);
  if (!s) return;
  for (int32_t i = 0;; i++) {
    HENTRY e = src_entry_at(s, i);
    if (!e) break;
    value_item(ins, e->name, e->address, e->type);
  }
}

// The children of a level, after ".." (not at the root).
void list_children(Inspector* ins, int32_t level) {
  // The previous items go first, so a caller may not keep item pointers across this call.
  free_items(ins);
  const InsLevel* l = &ins->levels[level];
  // The ".." item carries the parent's kind, address, size and type, so the status texts describe
  // the parent. It sits at index 0 on each level but the root.
  if (level > 0) {
    const InsLevel* up = &ins->levels[level - 1];
    add_item(ins, up->kind, kUp, "", up->address, up->size, up->type);
  }
  switch (l->kind) {
    case IK_ROOT:
      root_children(ins);
      break;
    case IK_STACK:
      stack_children(ins);
      break;
    case IK_FRAME:
      frame_children(ins, l);
      break;
    case IK_STRUCT:
      if (l->type) member_items(ins, l->type, l->address);
      break;
    case IK_ARRAY:
      array_children(ins, l);
      break;
    case IK_POINTER:
      pointer_children(ins, l);
      break;
    case IK_WATCH:
      watch_children(ins);
      break;
    case IK_SOURCE:
      source_children(ins, l);
      break;
    default:
      break;
  }
}

// ---- levels --------------------------------------------------------------------------------

InsLevel* ensure_level(Inspector* ins, int32_t index) {
  while (ins->level_count <= index) {
    if (ins->level_count == ins->level_capacity) {
      // Growing may move the array, so callers fetch their level pointers again after this
      // function.
      ins->level_capacity = ins->level_capacity * 2 + 8;
      ins->levels =
          (InsLevel*)zone_realloc(ins->levels, sizeof(InsLevel) * (size_t)ins->level_capacity);
    }
    InsLevel* l = &ins->levels[ins->level_count++];
    memset(l, 0, sizeof *l);
    // Level 0 is the root; deeper ones count as failed until resolve fills them from an item.
    l->kind = ins->level_count == 1 ? IK_ROOT : IK_FAILED;
  }
  return &ins->levels[index];
}

// Keeps levels 0 to index and frees the rest; -1 drops them all. The resolved count is lowered
// too, so it never covers a dropped level.
void drop_levels_below(Inspector* ins, int32_t index) {
  while (ins->level_count > index + 1) {
    InsLevel* l = &ins->levels[--ins->level_count];
    zone_free(l->child);
  }
  if (ins->resolved > index + 1) ins->resolved = index + 1;
}

void set_child(Inspector* ins, int32_t index, const char* name, int32_t top) {
  InsLevel* l = ensure_level(ins, index);
  // Choosing the same child again keeps the deeper levels with their own children and scroll
  // positions. A different name discards them, as they belonged to the old child.
  if (l->child && strcmp(l->child, name) == 0) return;
  drop_levels_below(ins, index);
  l = &ins->levels[index];
  zone_free(l->child);
  l->child = zone_strdup(name);
  l->top = top;
}

int32_t find_child(const Inspector* ins, const char* name) {
  // Searches from the end, so of several items with one name the last is taken.
  for (int32_t i = ins->item_count - 1; i >= 0; i--)
    if (strcmp(ins->items[i].name, name) == 0) return i;
  return -1;
}

// Resolves the levels from the first unresolved one down to the current one, lists the
// children of the last resolved level, and restores its top index and selection.
void resolve(Inspector* ins) {
  ensure_level(ins, 0);
  ins->levels[0].kind = IK_ROOT;
  if (ins->resolved < 1) ins->resolved = 1;
  if (ins->current < 0) ins->current = 0;
  // Each round lists level k - 1, looks up its chosen child and fills level k from that item. For
  // "\@STACK\[12FF00] f\" round 1 finds @STACK and round 2 the frame, so level 2 is shown.
  int32_t k = ins->resolved;
  for (; k <= ins->current; k++) {
    list_children(ins, k - 1);
    const char* name = ins->levels[k - 1].child;
    int32_t i = name ? find_child(ins, name) : -1;
    // When the child is gone, the deepest level reached is shown but current stays, so a later
    // refresh can get back to it. An item named ".." is no child, even if the path spelled it
    // escaped.
    if (i < 0 || strcmp(name, kUp) == 0) break;
    const InsItem* it = &ins->items[i];
    // A value without children is no level to list: its parent shows, with it selected.
    if (it->kind == IK_VALUE || it->kind == IK_FAILED) {
      drop_levels_below(ins, k - 1);
      ins->current = k - 1;
      break;
    }
    InsLevel* l = ensure_level(ins, k);
    it = &ins->items[i];
    l->kind = it->kind;
    l->address = it->address;
    l->size = it->size;
    l->type = it->type;
    ins->resolved = k + 1;
  }
  // If round 2 failed, resolved is 2 and current 2, so level 1, the parent, is shown.
  ins->shown = ins->resolved - 1 < ins->current ? ins->resolved - 1 : ins->current;
  list_children(ins, ins->shown);
  const InsLevel* s = &ins->levels[ins->shown];
  ins->top = s->top;
  // A child that is no longer listed leaves the first item selected, or -1 in an empty list.
  ins->selected = s->child ? find_child(ins, s->child) : -1;
  if (ins->selected < 0 && ins->item_count) ins->selected = 0;
}
}  // namespace

Inspector* ins_create() {
  Inspector* ins = (Inspector*)zone_alloc(sizeof(Inspector));
  memset(ins, 0, sizeof *ins);
  // Below 0 means nothing was opened yet; ins_refresh does nothing until ins_open_path has run.
  ins->current = -1;
  ins->selected = -1;
  return ins;
}

void ins_destroy(Inspector* ins) {
  if (!ins) return;
  free_items(ins);
  zone_free(ins->items);
  // With -1 the root level goes as well, so each level's child name is freed before the array.
  drop_levels_below(ins, -1);
  zone_free(ins->levels);
  zone_free(ins);
}

bool ins_open_path(Inspector* ins, const char* path) {
  ensure_level(ins, 0);
  // A path without a leading backslash continues from the current level.
  int32_t pos = ins->current < 0 ? 0 : ins->current;
  const char* p = path;
  if (*p == '\\') {
    pos = 0;
    p++;
  }
  bool trailing = true;  // an empty path opens the level it stands at
  while (*p) {
    const char* end = strchr(p, '\\');
    int32_t n = end ? (int32_t)(end - p) : (int32_t)strlen(p);
    char name[INS_NAME_MAX];
    ins_unescape_name(p, n, name, (int32_t)sizeof name);
    // Tested on the raw text, so "%2E%2E" is an ordinary name and not a step up. At the root a
    // step up stays there, and empty names from doubled backslashes are skipped.
    bool up = n == 2 && p[0] == '.' && p[1] == '.';
    if (up) {
      if (pos > 0) pos--;
    } else if (n > 0) {
      set_child(ins, pos, name, 0);
      pos++;
    }
    trailing = end != nullptr;
    p = end ? end + 1 : p + n;
  }
  // Without a trailing "\" the last name is selected in the level above it.
  ins->current = trailing || pos == 0 ? pos : pos - 1;
  ensure_level(ins, ins->current);
  // Everything is looked up again from the root, as addresses and types may have changed. The
  // result is true even if a name was not found; the level shown tells how far the path led.
  ins->resolved = 1;
  resolve(ins);
  return true;
}

void ins_refresh(Inspector* ins) {
  if (ins->current < 0) return;
  // Saved first because resolve takes the scroll position back from the level.
  ins->levels[ins->shown].top = ins->top;
  ins->resolved = 1;
  resolve(ins);
}

void ins_open_item(Inspector* ins, int32_t index) {
  if (index < 0 || index >= ins->item_count) return;
  const InsItem* it = &ins->items[index];
  if (it->kind == IK_FAILED) return;
  if (it->kind == IK_VALUE && strcmp(it->name, kUp) != 0) {
    // This rebuilds the list, so the item pointer is dead afterwards.
    ins_change_value(ins, index);
    return;
  }
  // Starts from the level shown, which can lie above the current one when the path did not resolve
  // fully.
  int32_t level = ins->shown;
  if (strcmp(it->name, kUp) == 0) {
    // Going up keeps the name of the level left in the one above, so its line is selected.
    ins->levels[level].top = ins->top;
    ins->current = level > 0 ? level - 1 : 0;
  } else {
    // Copies the name before resolve frees the items. The top is set again below because set_child
    // returns early when the name is unchanged.
    set_child(ins, level, it->name, ins->top);
    ins->levels[level].top = ins->top;
    ins->current = level + 1;
    ensure_level(ins, ins->current);
    ins->levels[ins->current].top = 0;
  }
  ins->resolved = 1;
  resolve(ins);
}

bool ins_change_value(Inspector* ins, int32_t index) {
  if (index < 0 || index >= ins->item_count || !host.ask_text) return false;
  const InsItem* it = &ins->items[index];
  // A result without an address, such as a computed watch value, has nowhere to be written.
  if (!it->address || !it->type) return false;
  ExprValue v;
  val_locate(&v, it->type, it->address);
  char text[INS_VALUE_SIZE];
  // The copy is formatted for the dialog, while v keeps the location for the assignment.
  ExprValue shown = v;
  val_format(&shown, text, INS_VALUE_SIZE);
  if (!host.ask_text(INS_VALUE_TITLE, text, LastValueHistory)) return false;
  bool ok = expr_assign(&v, text);
  // Refreshes even after a failed assignment, so the list shows what memory really holds. A
  // cancelled dialog returns false earlier, without a refresh.
  ins_refresh(ins);
  return ok;
}

// Builds a path that ins_open_path can read back; the closing backslash makes it open the level
// and not merely select it.
void ins_title(const Inspector* ins, char* out, int32_t size) {
  int32_t n = snprintf(out, (size_t)size, "\\");
  // snprintf returns the full length even when it cuts, so n can reach or pass size; the test ends
  // the loop before size - n turns negative.
  for (int32_t k = 0; k < ins->shown && n < size; k++) {
    // Escaping can turn each character into three.
    char name[INS_NAME_MAX * 3 + 1];
    ins_escape_name(ins->levels[k].child ? ins->levels[k].child : "", name, (int32_t)sizeof name);
    n += snprintf(out + n, (size_t)(size - n), "%s\\", name);
  }
}

const char* ins_level_name(const Inspector* ins) {
  if (ins->shown <= 0) return "\\";
  // A level does not hold its own name; it is the chosen child of the level above.
  const char* c = ins->levels[ins->shown - 1].child;
  return c ? c : "";
}

void ins_status(const Inspector* ins, int32_t index, char* address, char* size, char* type,
                int32_t type_size) {
  // Cleared first, so an index out of range gives empty texts.
  address[0] = size[0] = 0;
  if (type_size > 0) type[0] = 0;
  if (index < 0 || index >= ins->item_count) return;
  const InsItem* it = &ins->items[index];
  // No sizes are passed for these two: the caller provides at least 9 bytes for the address and 12
  // for the size.
  sprintf(address, "%X", it->address);
  sprintf(size, "%i", (int32_t)it->size);
  if (it->type && type_size > 0) {
    BUFFER b;
    buf_init(&b);
    type_text(it->type, &b);
    // Cut to leave room for the terminator, whatever type_size the caller gives above 0.
    uint32_t n =
        buf_length(&b) < (uint32_t)type_size - 1 ? buf_length(&b) : (uint32_t)type_size - 1;
    if (n) memcpy(type, buf_data(&b), n);
    type[n] = 0;
    buf_free(&b);
  }
}
