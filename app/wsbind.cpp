// The workspace file's lists, bound to the modules that own them.
#include "app/wsbind.h"

#include <algorithm>
#include <cstring>

#include "app/watchlist.h"
#include "app/workspace.h"
#include "core/zone.h"
#include "engine/breakpoints.h"
#include "engine/guard.h"
#include "views/comments.h"

static_assert(WS_GUARD_TEXT == GUARD_TEXT_SIZE, "the workspace reads the guards' own buffers");
static_assert(WS_GUARD_SLOTS == GUARD_SLOTS, "the workspace writes every guard slot");

namespace {
// The records are written in the order of their expressions (then texts), not of their slots:
// a slot comes from the table's free list, whose order after a load is not the file's, so slot
// order would shuffle the file at every save. One sorted pass at a time.
const void** order = nullptr;  // the records of the pass under way, sorted (a zone block)
int32_t order_count = 0;
int32_t order_at = 0;

template <typename Record, typename Next, typename Less>
const void* next_sorted(const void* previous, Next next, Less less) {
  if (!previous) {
    order_count = order_at = 0;
    for (const Record* r = next(nullptr); r; r = next(r)) order_count++;
    order = (const void**)zone_realloc(order, sizeof(void*) * (size_t)(order_count + 1));
    int32_t n = 0;
    for (const Record* r = next(nullptr); r && n < order_count; r = next(r)) order[n++] = r;
    order_count = n;
    std::stable_sort(order, order + n, [&](const void* x, const void* y) {
      return less((const Record*)x, (const Record*)y);
    });
  } else if (order_at >= order_count || order[order_at] != previous) {
    return nullptr;  // not the pass under way
  } else {
    order_at++;
  }
  return order_at < order_count ? order[order_at] : nullptr;
}

const void* next_comment(const void* previous, const char** expression, const char** text) {
  const CommentRecord* c = (const CommentRecord*)next_sorted<CommentRecord>(
      previous, [](const CommentRecord* r) { return NextComment(r); },
      [](const CommentRecord* x, const CommentRecord* y) {
        int e = strcmp(x->expression, y->expression);
        return e ? e < 0 : strcmp(x->text, y->text) < 0;
      });
  if (c) {
    *expression = c->expression;
    *text = c->text;
  }
  return c;
}
void add_comment(const char* expression, const char* text) { AddComment(expression, text); }

const void* next_breakpoint(const void* previous, const char** expression) {
  const BreakpointRecord* b = (const BreakpointRecord*)next_sorted<BreakpointRecord>(
      previous, [](const BreakpointRecord* r) { return NextBreakpoint((BreakpointRecord*)r); },
      [](const BreakpointRecord* x, const BreakpointRecord* y) {
        return strcmp(x->expression, y->expression) < 0;
      });
  if (b) *expression = b->expression;
  return b;
}
void add_breakpoint(const char* expression) { AddBreakpoint(expression); }
void add_watch(const char* expression) { AddWatch(expression); }
void clear_all() {
  DeleteAllComments();
  ClearWatches();
  ClearBreakpoints();
}

const WorkspaceLists kLists = {
    next_comment, add_comment, next_breakpoint, add_breakpoint, GetGuard,
    AddGuard,     WatchCount,  WatchAt,         add_watch,      clear_all,
};
}  // namespace

void BindWorkspaceLists() { SetWorkspaceLists(&kLists); }
void UnbindWorkspaceLists() {
  SetWorkspaceLists(nullptr);
  zone_free(order);
  order = nullptr;
  order_count = order_at = 0;
}
