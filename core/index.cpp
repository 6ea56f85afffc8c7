// INDEX, DICT and the string pool.
//
// Sections: the two-level search; INDEX insertion, removal and queries; DICT; the pool.
#include "core/index.h"

#include <cstring>

#include "core/fatal.h"
#include "core/log.h"
#include "core/tab.h"
#include "core/umisc.h"
#include "core/zone.h"

// ---- the two-level search ----------------------------------------------------------------

namespace {

// Where a search ended: the part, the position in it, and whether the position holds a hit.
struct Place {
  int32_t part;
  int32_t pos;
  bool found;
};

// The owner's comparison, then (when asked) the value itself as the tie-break. Three-way on the
// unsigned values: a signed difference misorders values more than 2^31 apart.
inline int compare_at(const INDEX* dd, const void* key, bool tie, uint32_t tie_value,
                      uint32_t value) {
  int r = dd->compare(key, dd->user, value);
  if (r == 0 && tie) return cmp3(tie_value, value);
  return r;
}

Place locate(const INDEX* dd, const void* key, bool tie, uint32_t tie_value) {
  if (dd->partnum == 0) return {0, 0, false};
  // The last part whose first value does not sort after the key, or part 0.
  int32_t low = 0, high = dd->partnum;
  for (int32_t mid = (low + high) / 2; mid > low; mid = (low + high) / 2) {
    if (compare_at(dd, key, tie, tie_value, dd->parts[mid].values[0]) >= 0)
      low = mid;
    else
      high = mid;
  }
  const IndexPart& p = dd->parts[low];
  int32_t lo = 0, hi = p.count;
  while (lo < hi) {
    int32_t mid = (lo + hi) / 2;
    int r = compare_at(dd, key, tie, tie_value, p.values[mid]);
    if (r == 0) return {low, mid, true};
    if (r < 0)
      hi = mid;
    else
      lo = mid + 1;
  }
  return {low, lo, false};
}

// Steps a place one value back or forward across part boundaries; false past either end.
bool step_back(const INDEX* dd, Place* at) {
  if (at->pos > 0) {
    at->pos--;
    return true;
  }
  while (at->part > 0) {
    at->part--;
    if (dd->parts[at->part].count > 0) {
      at->pos = dd->parts[at->part].count - 1;
      return true;
    }
  }
  return false;
}

// Normalises a place that may stand just past the end of its part to the next value.
bool settle_forward(const INDEX* dd, Place* at) {
  while (at->part < dd->partnum && at->pos >= dd->parts[at->part].count) {
    at->part++;
    at->pos = 0;
  }
  return at->part < dd->partnum;
}

inline uint32_t value_at(const INDEX* dd, const Place& at) {
  return dd->parts[at.part].values[at.pos];
}

}  // namespace

// ---- INDEX -------------------------------------------------------------------------------

void idx_init(INDEX* dd) { memset(dd, 0, sizeof *dd); }

void idx_set_compare(INDEX* dd, IndexCompare compare, uintptr_t user) {
  QK_ASSERT_AT("index", 178, !dd->partnum);
  dd->compare = compare;
  dd->user = user;
}

bool idx_insert(INDEX* dd, const void* key, uint32_t value) {
  if (dd->partnum == 0) {
    dd->parts = (IndexPart*)zone_alloc(sizeof(IndexPart));
    dd->parts[0].count = 1;
    dd->parts[0].values = (uint32_t*)zone_alloc(sizeof(uint32_t));
    dd->parts[0].values[0] = value;
    dd->num = 1;
    dd->partnum = 1;
    return false;
  }
  Place at = locate(dd, key, true, value);
  if (at.found) return true;
  IndexPart* p = &dd->parts[at.part];
  p->values = (uint32_t*)zone_insert(p->values, (size_t)at.pos, 1, sizeof(uint32_t));
  p->values[at.pos] = value;
  p->count++;
  dd->num++;
  if (p->count > IDX_PART_MAX) {
    // The last count / 2 values move to a new part right after this one: 151 -> 76 + 75.
    int32_t moved = p->count / 2;
    int32_t kept = p->count - moved;
    uint32_t* tail = (uint32_t*)zone_dup((size_t)moved * sizeof(uint32_t), p->values + kept);
    p->values = (uint32_t*)zone_realloc(p->values, (size_t)kept * sizeof(uint32_t));
    p->count = kept;
    dd->parts = (IndexPart*)zone_insert(dd->parts, (size_t)at.part + 1, 1, sizeof(IndexPart));
    dd->parts[at.part + 1].count = moved;
    dd->parts[at.part + 1].values = tail;
    dd->partnum++;
  }
  return false;
}

bool idx_remove(INDEX* dd, const void* key, uint32_t value) {
  Place at = locate(dd, key, true, value);
  if (!at.found) return false;
  IndexPart* p = &dd->parts[at.part];
  p->count--;
  dd->num--;
  if (p->count == 0) {
    zone_free(p->values);
    p->values = nullptr;
  } else {
    p->values = (uint32_t*)zone_remove(p->values, (size_t)at.pos, 1, sizeof(uint32_t));
  }
  if (p->count < IDX_PART_MIN && dd->partnum >= 2) {
    // Part m joins the end of part m - 1; part 0 counts as 1, so part 1 joins part 0. The
    // joined part may exceed the maximum until the next insertion into it splits it.
    int32_t m = at.part == 0 ? 1 : at.part;
    IndexPart* into = &dd->parts[m - 1];
    IndexPart* from = &dd->parts[m];
    if (from->count > 0) {
      into->values = (uint32_t*)zone_grow(into->values, (size_t)from->count * sizeof(uint32_t));
      memcpy(into->values + into->count, from->values, (size_t)from->count * sizeof(uint32_t));
      into->count += from->count;
    }
    zone_free(from->values);
    dd->parts = (IndexPart*)zone_remove(dd->parts, (size_t)m, 1, sizeof(IndexPart));
    dd->partnum--;
  } else if (p->count == 0) {
    // The only part became empty.
    zone_free(dd->parts);
    dd->parts = nullptr;
    dd->partnum = 0;
  }
  return true;
}

bool idx_find(const INDEX* dd, const void* key, uint32_t* value) {
  Place at = locate(dd, key, false, 0);
  if (!at.found) return false;
  if (value) *value = value_at(dd, at);
  return true;
}

bool idx_find_floor(const INDEX* dd, const void* key, uint32_t* value) {
  Place at = locate(dd, key, false, 0);
  if (!at.found && !step_back(dd, &at)) return false;
  if (value) *value = value_at(dd, at);
  return true;
}

bool idx_find_prev(const INDEX* dd, const void* key, uint32_t* value) {
  Place at = locate(dd, key, false, 0);
  if (dd->partnum == 0 || !step_back(dd, &at)) return false;
  if (value) *value = value_at(dd, at);
  return true;
}

bool idx_find_next(const INDEX* dd, const void* key, uint32_t* value) {
  if (dd->partnum == 0) return false;
  Place at = locate(dd, key, false, 0);
  if (at.found) at.pos++;
  if (!settle_forward(dd, &at)) return false;
  if (value) *value = value_at(dd, at);
  return true;
}

int32_t idx_equal_range(INDEX* dd, const void* key) {
  zone_free(dd->match);
  dd->match = nullptr;
  dd->matchnum = 0;
  dd->cursor = 0;
  Place hit = locate(dd, key, false, 0);
  if (!hit.found) return 0;
  // Backwards from the hit while equal, then reversed; then forwards from just after it.
  Place at = hit;
  do {
    dd->match = (uint32_t*)zone_grow(dd->match, sizeof(uint32_t));
    dd->match[dd->matchnum++] = value_at(dd, at);
  } while (step_back(dd, &at) && dd->compare(key, dd->user, value_at(dd, at)) == 0);
  for (int32_t i = 0, j = dd->matchnum - 1; i < j; i++, j--) {
    uint32_t t = dd->match[i];
    dd->match[i] = dd->match[j];
    dd->match[j] = t;
  }
  at = hit;
  at.pos++;
  while (settle_forward(dd, &at) && dd->compare(key, dd->user, value_at(dd, at)) == 0) {
    dd->match = (uint32_t*)zone_grow(dd->match, sizeof(uint32_t));
    dd->match[dd->matchnum++] = value_at(dd, at);
    at.pos++;
  }
  return dd->matchnum;
}

bool idx_next_match(INDEX* dd, uint32_t* value) {
  if (dd->cursor < dd->matchnum) {
    if (value) *value = dd->match[dd->cursor];
    dd->cursor++;
    return true;
  }
  zone_free(dd->match);
  dd->match = nullptr;
  dd->matchnum = 0;
  dd->cursor = 0;
  return false;
}

bool idx_at(const INDEX* dd, int32_t position, uint32_t* value) {
  if (position < 0 || position >= dd->num) return false;
  for (int32_t k = 0; k < dd->partnum; k++) {
    if (position < dd->parts[k].count) {
      if (value) *value = dd->parts[k].values[position];
      return true;
    }
    position -= dd->parts[k].count;
  }
  return false;
}

void idx_clear(INDEX* dd) {
  for (int32_t k = 0; k < dd->partnum; k++) zone_free(dd->parts[k].values);
  zone_free(dd->parts);
  dd->parts = nullptr;
  dd->num = 0;
  dd->partnum = 0;
}

void idx_free(INDEX* dd) {
  idx_clear(dd);
  zone_free(dd->match);
  dd->match = nullptr;
  dd->matchnum = 0;
  dd->cursor = 0;
}

void idx_dump(const INDEX* dd) {
  log_printf("\n ====== Index dump 0x%X num=%u =====\n", (unsigned)(uintptr_t)dd,
             (unsigned)dd->num);
  for (int32_t k = 0; k < dd->partnum; k++) {
    log_printf("\tPart %i\n", k);
    for (int32_t i = 0; i < dd->parts[k].count; i++)
      log_printf("\t\t[%i] = %i\n", i, (int)dd->parts[k].values[i]);
  }
}

// ---- DICT --------------------------------------------------------------------------------

namespace {

int dict_compare(const DICT* d, const char* a, const char* b) {
  const unsigned char* p = (const unsigned char*)a;
  const unsigned char* q = (const unsigned char*)b;
  if (d->exact) {
    while (*p && *p == *q) p++, q++;
    return cmp3(*p, *q);
  }
  // Folding A-Z down (not a-z up) puts the underscore before every letter.
  auto fold = [](unsigned char c) -> unsigned char { return (c >= 'A' && c <= 'Z') ? c + 32 : c; };
  while (*p && fold(*p) == fold(*q)) p++, q++;
  return cmp3(fold(*p), fold(*q));
}

// True on a hit at *pos; otherwise *pos is the insertion point.
bool dict_search(const DICT* d, const char* name, int32_t* pos) {
  int32_t low = 0, high = d->count;
  while (low < high) {
    int32_t mid = (low + high) / 2;
    int r = dict_compare(d, name, d->entries[mid].name);
    if (r == 0) {
      *pos = mid;
      return true;
    }
    if (r < 0)
      high = mid;
    else
      low = mid + 1;
  }
  *pos = low;
  return false;
}

void drop_entry(DICT* d, int32_t pos) {
  d->namebytes -= (uint32_t)strlen(d->entries[pos].name) + 1;
  pool_release(d->entries[pos].name);
  d->count--;
  if (d->count == 0) {
    zone_free(d->entries);
    d->entries = nullptr;
  } else {
    d->entries = (DictEntry*)zone_remove(d->entries, (size_t)pos, 1, sizeof(DictEntry));
  }
}

}  // namespace

void dict_init(DICT* d) {
  d->namebytes = 0;
  d->exact = 1;
  d->count = 0;
  d->entries = nullptr;
}

void dict_ignore_case(DICT* d) {
  QK_ASSERT(d->count == 0);
  d->exact = 0;
}

bool dict_add(DICT* d, const char* name, uint32_t value, uint32_t extra) {
  if (!name || !*name) return false;
  int32_t pos;
  if (dict_search(d, name, &pos)) {
    d->entries[pos].value = value;
    d->entries[pos].extra = extra;
    return true;
  }
  d->entries = (DictEntry*)zone_insert(d->entries, (size_t)pos, 1, sizeof(DictEntry));
  d->entries[pos].name = pool_intern(name);
  d->entries[pos].extra = extra;
  d->entries[pos].value = value;
  d->count++;
  d->namebytes += (uint32_t)strlen(name) + 1;
  return false;
}

bool dict_find(const DICT* d, const char* name, uint32_t* value, uint32_t* extra) {
  if (!name || !*name) return false;
  int32_t pos;
  if (!dict_search(d, name, &pos)) return false;
  if (value) *value = d->entries[pos].value;
  if (extra) *extra = d->entries[pos].extra;
  return true;
}

bool dict_remove(DICT* d, const char* name) {
  if (!name || !*name) return false;
  int32_t pos;
  if (!dict_search(d, name, &pos)) return false;
  drop_entry(d, pos);
  return true;
}

int32_t dict_remove_value(DICT* d, uint32_t value) {
  for (int32_t i = d->count - 1; i >= 0; i--)
    if (d->entries[i].value == value) drop_entry(d, i);
  return d->count;
}

const char* dict_at(const DICT* d, int32_t position, uint32_t* value, uint32_t* extra) {
  if (position < 0 || position >= d->count) return nullptr;
  if (value) *value = d->entries[position].value;
  if (extra) *extra = d->entries[position].extra;
  return d->entries[position].name;
}

int32_t dict_count(const DICT* d) { return d->count; }

void dict_free(DICT* d) {
  for (int32_t i = 0; i < d->count; i++) pool_release(d->entries[i].name);
  zone_free(d->entries);
  d->entries = nullptr;
  d->count = 0;
  d->namebytes = 0;
}

void dict_dump(const DICT* d) {
  log_printf("\tHASH 0x%X\n", (unsigned)(uintptr_t)d);
  log_printf("\t{\n");
  for (int32_t i = 0; i < d->count; i++)
    log_printf("\t\t{%s} [%i]=%u (%i)\n", d->entries[i].name, i, (unsigned)d->entries[i].value,
               (int)d->entries[i].extra);
  log_printf("\t}\n");
}

// ---- the string pool ---------------------------------------------------------------------

namespace {

struct PoolRecord {
  char* text;    // the shared copy (a zone block)
  int32_t refs;  // holders of the copy
};
static_assert(sizeof(void*) != 4 || sizeof(PoolRecord) == 8, "8-byte pool records on Win32");

TABLE pool_table;  // PoolRecord per slot
INDEX pool_index;  // slots of pool_table ordered by their texts, byte by byte unsigned

inline PoolRecord* pool_record(uint32_t slot) {
  return (PoolRecord*)tab_record(&pool_table, (int32_t)slot);
}

int pool_compare(const void* key, uintptr_t, uint32_t slot) {
  int r = strcmp((const char*)key, pool_record(slot)->text);
  return (r > 0) - (r < 0);
}

}  // namespace

void pool_init() {
  tab_init_for<PoolRecord>(&pool_table);
  idx_init(&pool_index);
  idx_set_compare(&pool_index, pool_compare, 0);
}

void pool_done() {
  // Whatever is left is held by a holder that never released it; say so once, then free the
  // copies so the leak list names the holder's own blocks rather than these.
  int32_t left = tab_count(&pool_table);
  if (left) log_warning("pool_done: %i pooled texts still held", (int)left);
  for (int32_t slot = -1; tab_next(&pool_table, &slot);) zone_free(pool_record(slot)->text);
  idx_free(&pool_index);
  tab_free(&pool_table);
}

const char* pool_intern(const char* text) {
  if (!text) return nullptr;
  uint32_t slot;
  if (idx_find(&pool_index, text, &slot)) {
    PoolRecord* r = pool_record(slot);
    r->refs++;
    return r->text;
  }
  char* copy = zone_strdup(text);
  int32_t s;
  tab_new(&pool_table, &s, nullptr);
  PoolRecord* r = pool_record((uint32_t)s);
  r->text = copy;
  r->refs = 1;
  idx_insert(&pool_index, copy, (uint32_t)s);
  return copy;
}

void pool_release(const char* text) {
  if (!text) return;
  uint32_t slot;
  if (!idx_find(&pool_index, text, &slot)) return;
  PoolRecord* r = pool_record(slot);
  if (r->text != text) return;  // an equal text of someone else's, not the pooled copy
  if (--r->refs > 0) return;
  idx_remove(&pool_index, r->text, slot);
  zone_free(r->text);
  tab_release(&pool_table, (int32_t)slot, nullptr);
}

int32_t pool_refs(const char* text) {
  uint32_t slot;
  if (!text || !idx_find(&pool_index, text, &slot)) return 0;
  return pool_record(slot)->refs;
}

int32_t pool_count() { return tab_count(&pool_table); }
