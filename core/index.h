// Ordered containers beside the record tables.
//
// INDEX: a sorted sequence of 32-bit values (usually slot numbers of a TABLE) ordered by a
// comparison the owner supplies. Kept as a list of parts of at most IDX_PART_MAX values so an
// insertion or removal moves little memory; a lookup is a binary search over the parts and one
// inside a part. Values whose keys compare equal stand in the order of the values themselves.
//
// DICT: a sorted array of (name, extra, value) entries with binary search by name, with or
// without regard to the case of A-Z. Names are pooled texts.
//
// The string pool: one shared, reference-counted copy of every name that types and
// dictionaries hold.
#pragma once
#include <cstdint>

constexpr int32_t IDX_PART_MAX = 150;  // a part holding more than this after an insert splits
constexpr int32_t IDX_PART_MIN = 51;   // a part holding fewer than this after a removal merges

// compare(key, user data, value): how the key sorts against the value, negative, 0 or positive.
using IndexCompare = int (*)(const void* key, uintptr_t user, uint32_t value);

struct IndexPart {
  int32_t count;     // values in this part
  uint32_t* values;  // `count` values, in order (a zone block)
};

struct INDEX {
  int32_t num;           // values in the index
  int32_t partnum;       // parts; 0 for an empty index
  IndexPart* parts;      // `partnum` parts, each sorting wholly before the next (a zone block)
  IndexCompare compare;  // the owner's ordering
  uintptr_t user;        // passed to every compare call
  int32_t cursor;        // position in the match list
  int32_t matchnum;      // values in the match list
  uint32_t* match;       // values collected by idx_equal_range (a zone block), or none
};

void idx_init(INDEX* dd);
void idx_set_compare(INDEX* dd, IndexCompare compare, uintptr_t user);
// True if the value was already there (then nothing changes).
bool idx_insert(INDEX* dd, const void* key, uint32_t value);
// `key` is the key the value was inserted under. True if removed.
bool idx_remove(INDEX* dd, const void* key, uint32_t value);
// Any value whose key compares equal.
bool idx_find(const INDEX* dd, const void* key, uint32_t* value);
// The equal value, or else the last value sorting before the key.
bool idx_find_floor(const INDEX* dd, const void* key, uint32_t* value);
// The value just before the position the search reaches (the equal value or insertion point).
bool idx_find_prev(const INDEX* dd, const void* key, uint32_t* value);
// The value just after an equal value, or the value at the insertion point.
bool idx_find_next(const INDEX* dd, const void* key, uint32_t* value);
// Collects every value whose key compares equal, in index order; returns their number.
int32_t idx_equal_range(INDEX* dd, const void* key);
// Walks the match list; at its end frees it and answers false.
bool idx_next_match(INDEX* dd, uint32_t* value);
// Value at a position in index order (0 .. num - 1); false outside.
bool idx_at(const INDEX* dd, int32_t position, uint32_t* value);
void idx_clear(INDEX* dd);
void idx_free(INDEX* dd);
void idx_dump(const INDEX* dd);

struct DictEntry {
  const char* name;  // pooled text
  uint32_t extra;
  uint32_t value;
};

struct DICT {
  uint32_t namebytes;  // sum of (length + 1) over the stored names
  uint8_t exact;       // 1: bytes compare as unsigned values; 0: A-Z folded to lower case first
  int32_t count;       // entries
  DictEntry* entries;  // `count` entries sorted by name (a zone block), or none
};

void dict_init(DICT* d);
// Switches an empty dictionary to comparison without regard to case.
void dict_ignore_case(DICT* d);
// True if an entry of that name existed (it takes the new value and extra). An empty or
// missing name adds nothing and answers false.
bool dict_add(DICT* d, const char* name, uint32_t value, uint32_t extra);
// Outs may be none.
bool dict_find(const DICT* d, const char* name, uint32_t* value, uint32_t* extra);
bool dict_remove(DICT* d, const char* name);
// Removes every entry holding the value, keeping the order; returns the entries left.
int32_t dict_remove_value(DICT* d, uint32_t value);
// The name at a position in sorted order, or none past the end. Outs may be none.
const char* dict_at(const DICT* d, int32_t position, uint32_t* value, uint32_t* extra);
int32_t dict_count(const DICT* d);
void dict_free(DICT* d);
void dict_dump(const DICT* d);

// Started before the log opens and stopped after every module that holds names.
void pool_init();
void pool_done();
// The pool's copy of the text with one more reference, or a new copy with one reference.
const char* pool_intern(const char* text);
// Takes one reference from a pooled text; at zero the copy is freed. Only the pool's own copy
// counts: an equal text at another address (a zone copy, a literal) is not in the pool and is
// ignored, so it cannot take away another holder's reference.
void pool_release(const char* text);
// References held on the pooled copy of a text (0 when not pooled); for tests and dumps.
int32_t pool_refs(const char* text);
// Distinct texts in the pool.
int32_t pool_count();
