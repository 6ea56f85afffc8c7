// Small utilities shared across the program: three-way comparisons, the natural-order text
// comparison of the navigator lists, binary search over anything a callback can compare, and a
// bounded text copy.
#pragma once
#include <cstddef>
#include <cstdint>

// Three-way comparison: -1, 0 or 1. Written out rather than as a difference, because a 32-bit
// difference of two addresses more than 2 GB apart has the wrong sign.
template <typename T>
inline int cmp3(T a, T b) {
  return (a > b) - (a < b);
}
// Identity order of two pointers (for owners and handles).
inline int cmp3_ptr(const void* a, const void* b) { return cmp3((uintptr_t)a, (uintptr_t)b); }

// Natural order: letters compare without regard to case; runs of digits compare by their
// numeric value, and on equal values the shorter run sorts first; when one text ends, the one
// with characters left sorts after. Other bytes compare as unsigned values. Digit runs of any
// length are compared exactly (no overflow). Missing texts sort as empty ones.
int natural_compare(const char* a, const char* b);

// compare(key, index, user): how the key sorts against the element at that index.
using BinCompare = int (*)(const void* key, int32_t index, void* user);

// Search over `count` elements sorted by `compare`. True when an element equals the key, with
// *pos the first such element; otherwise false with *pos the insertion point (0 .. count).
bool bin_search(int32_t count, const void* key, BinCompare compare, void* user, int32_t* pos);
// The floor variant: true with *pos the last element not above the key; false (and *pos -1)
// when every element is above it.
bool bin_search_floor(int32_t count, const void* key, BinCompare compare, void* user, int32_t* pos);

// Whether two texts are equal with the letters A-Z folded to lower case: how paths, module and
// file names from the system compare.
bool text_equal_nocase(const char* a, const char* b);

// Copies at most size - 1 bytes of the text and always terminates (size > 0). A missing text
// copies as empty. Returns the length copied.
size_t str_copy(char* out, size_t size, const char* text);

// The path with the extension of its last component (leading dots skipped) replaced by `ext`
// (".log", ".map"), or `ext` appended when there is none. False, and nothing useful written,
// when the result would not fit in `size` bytes.
bool path_with_extension(const char* path, const char* ext, char* out, size_t size);
