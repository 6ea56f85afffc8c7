// The comment list (see comments.h).
#include "views/comments.h"

#include <cstdio>
#include <cstring>

#include "core/index.h"
#include "core/log.h"
#include "core/notify.h"
#include "core/tab.h"
#include "core/zone.h"
#include "views/viewtarget.h"

namespace {
// Holds pointers, so a record keeps its address when the table grows.
TABLE table;       // CommentRecord* by slot
INDEX by_address;  // slots of the comments with an address, by address
bool ready = false;

CommentRecord* at(int32_t slot) { return *(CommentRecord**)tab_record(&table, slot); }

// The index stores slots only and reads the address from the record, so an address must not change
// while its slot is in the index.
int compare_address(const void* key, uintptr_t, uint32_t slot) {
  uint32_t a = *(const uint32_t*)key, b = at((int32_t)slot)->address;
  return a < b ? -1 : a > b ? 1 : 0;
}

// A comment whose expression has no address yet stays out of the index but remains in the table.
void index_add(CommentRecord* c) {
  if (c->address) idx_insert(&by_address, &c->address, c->slot);
}
void index_remove(CommentRecord* c) {
  if (c->address) idx_remove(&by_address, &c->address, c->slot);
}

CommentRecord* at_address(uint32_t address) {
  uint32_t slot;
  if (!address || !idx_find(&by_address, &address, &slot)) return nullptr;
  return at((int32_t)slot);
}
}  // namespace

void InitComments() {
  tab_init(&table, (int32_t)sizeof(CommentRecord*));
  idx_init(&by_address);
  idx_set_compare(&by_address, compare_address, 0);
  ready = true;
  log_caller("OK\n");
}

void ShutdownComments() {
  // Has to run while ready is still true, because NextComment finds nothing otherwise.
  DeleteAllComments();
  idx_free(&by_address);
  tab_free(&table);
  ready = false;
  log_caller("OK\n");
}

// Copies both strings, so the caller keeps its own. Several comments may share an expression, as
// no duplicate is looked for.
CommentRecord* AddComment(const char* expression, const char* text) {
  if (!ready || !expression || !text) return nullptr;
  int32_t slot;
  tab_new(&table, &slot, nullptr);
  CommentRecord* c = (CommentRecord*)zone_alloc(sizeof(CommentRecord));
  c->slot = (uint32_t)slot;
  c->text = zone_strdup(text);
  c->expression = zone_strdup(expression);
  c->address = vt_address_of(expression);
  *(CommentRecord**)tab_record(&table, slot) = c;
  index_add(c);
  RaiseNotification(NTF_Comments);
  return c;
}

void DeleteComment(CommentRecord* c) {
  if (!c) return;
  // Taken out of the index first, while the slot still leads to the record that the comparison
  // reads.
  index_remove(c);
  tab_release(&table, (int32_t)c->slot, nullptr);
  zone_free(c->text);
  zone_free(c->expression);
  zone_free(c);
  RaiseNotification(NTF_Comments);
}

void DeleteAllComments() {
  while (CommentRecord* c = NextComment(nullptr)) DeleteComment(c);
}

// Replaces the comment at the address; a null or empty text only deletes. The text must not be the
// old comment's own, which is freed before the new one is added.
void SetCommentAt(uint32_t address, const char* text) {
  DeleteComment(at_address(address));
  if (!text || !*text) return;
  char expression[260];
  // A symbolic expression can be resolved again when addresses change. Without a symbol the plain
  // number is used, such as 0x401000.
  if (!vt_symbol_text(address, address, true, expression))
    std::snprintf(expression, sizeof expression, "0x%X", address);
  AddComment(expression, text);
}

bool CommentTextAt(uint32_t address, uint32_t length, char* buffer, uint32_t size) {
  CommentRecord* c = length ? at_address(address) : nullptr;
  if (!c || size == 0) return false;
  std::snprintf(buffer, size, "%s", c->text);
  return true;
}

CommentRecord* FindComment(const char* expression) {
  for (CommentRecord* c = NextComment(nullptr); c; c = NextComment(c))
    if (std::strcmp(c->expression, expression) == 0) return c;
  return nullptr;
}

// Goes through the used slots in slot order, not by address. The previous record must still exist,
// which is why DeleteAllComments starts over with null each time.
CommentRecord* NextComment(const CommentRecord* previous) {
  if (!ready) return nullptr;
  for (int32_t i = previous ? (int32_t)previous->slot + 1 : 0; i < table.len; i++)
    if (tab_used(&table, i)) return at(i);
  return nullptr;
}

int32_t CommentCount() { return ready ? tab_count(&table) : 0; }

uint32_t NextCommentAddress(uint32_t address) {
  uint32_t slot;
  if (!ready || !idx_find_next(&by_address, &address, &slot)) return 0;
  // Only an address strictly above the given one counts, and 0 means there is none.
  return at((int32_t)slot)->address > address ? at((int32_t)slot)->address : 0;
}

uint32_t PreviousCommentAddress(uint32_t address) {
  uint32_t slot;
  if (!ready || !idx_find_prev(&by_address, &address, &slot)) return 0;
  return at((int32_t)slot)->address < address ? at((int32_t)slot)->address : 0;
}

void ResolveComments() {
  bool changed = false;
  for (CommentRecord* c = NextComment(nullptr); c; c = NextComment(c)) {
    uint32_t address = vt_address_of(c->expression);
    if (address == c->address) continue;
    // The order matters: the entry is removed under its old address, then the address changes,
    // then it is added again.
    index_remove(c);
    c->address = address;
    index_add(c);
    changed = true;
  }
  // One notification covers the whole pass, and none is raised when each address stayed the same.
  if (changed) RaiseNotification(NTF_Comments);
}
