/*
 * Orders, searches and copies without allocating anything. natural_compare walks two texts in step
 * and treats a pair of digit runs as one unit. Both searches halve a half-open range and see the
 * elements only through the callback, so the caller may store them in any form. The text helpers
 * write only to the caller's buffer, within its given size.
 */
#include "core/umisc.h"

#include <cstring>

namespace {
inline bool is_digit(unsigned char c) { return c >= '0' && c <= '9'; }
inline unsigned char fold(unsigned char c) { return (c >= 'A' && c <= 'Z') ? c + ('a' - 'A') : c; }
}  // namespace

int natural_compare(const char* a, const char* b) {
  const unsigned char* p = (const unsigned char*)(a ? a : "");
  const unsigned char* q = (const unsigned char*)(b ? b : "");
  while (*p && *q) {
    if (is_digit(*p) && is_digit(*q)) {
      // Compare the runs by value: skip leading zeros, then the longer significant part is the
      // larger number, and equal lengths compare digit by digit.
      const unsigned char* ps = p;
      const unsigned char* qs = q;
      while (is_digit(*p)) p++;
      while (is_digit(*q)) q++;
      size_t run_p = (size_t)(p - ps), run_q = (size_t)(q - qs);
      const unsigned char* pv = ps;
      const unsigned char* qv = qs;
      while (pv < p - 1 && *pv == '0') pv++;
      while (qv < q - 1 && *qv == '0') qv++;
      // "file9" sorts before "file10" because one significant digit is fewer than two. The zero
      // skip stops at the last digit, so "000" still has one.
      size_t sig_p = (size_t)(p - pv), sig_q = (size_t)(q - qv);
      if (sig_p != sig_q) return sig_p < sig_q ? -1 : 1;
      int r = memcmp(pv, qv, sig_p);
      if (r) return r < 0 ? -1 : 1;
      // Equal values are told apart by run length, so "a7" sorts before "a07" and the two do not
      // count as equal.
      if (run_p != run_q) return run_p < run_q ? -1 : 1;
      continue;
    }
    unsigned char x = fold(*p), y = fold(*q);
    if (x != y) return x < y ? -1 : 1;
    p++;
    q++;
  }
  return cmp3<int>(*p != 0, *q != 0);
}

bool bin_search(int32_t count, const void* key, BinCompare compare, void* user, int32_t* pos) {
  // Lower bound: the first element that does not sort before the key.
  int32_t low = 0, high = count;
  while (low < high) {
    int32_t mid = low + (high - low) / 2;
    // An equal element moves `high`, so the search closes in on the first one: for 3 in {1, 3, 3,
    // 5}, *pos is 1.
    if (compare(key, mid, user) > 0)
      low = mid + 1;
    else
      high = mid;
  }
  *pos = low;
  // The loop does not record a match, so the element is compared once more; `low` may equal count,
  // where there is none.
  return low < count && compare(key, low, user) == 0;
}

bool bin_search_floor(int32_t count, const void* key, BinCompare compare, void* user,
                      int32_t* pos) {
  // Upper bound minus one: the last element that is not above the key.
  int32_t low = 0, high = count;
  while (low < high) {
    int32_t mid = low + (high - low) / 2;
    // Equal elements move `low` here: for 4 in {1, 3, 3, 5}, `low` ends at 3 and *pos is 2.
    if (compare(key, mid, user) >= 0)
      low = mid + 1;
    else
      high = mid;
  }
  *pos = low - 1;
  return low > 0;
}

bool text_equal_nocase(const char* a, const char* b) {
  for (;; a++, b++) {
    unsigned char x = (unsigned char)*a, y = (unsigned char)*b;
    if (x >= 'A' && x <= 'Z') x = (unsigned char)(x + 32);
    if (y >= 'A' && y <= 'Z') y = (unsigned char)(y + 32);
    if (x != y) return false;
    if (!x) return true;
  }
}

size_t str_copy(char* out, size_t size, const char* text) {
  if (size == 0) return 0;
  // strnlen stops at size - 1, so a long text is not read to its end.
  size_t n = text ? strnlen(text, size - 1) : 0;
  if (n) memcpy(out, text, n);
  out[n] = 0;
  return n;
}

bool path_with_extension(const char* path, const char* ext, char* out, size_t size) {
  size_t len = strlen(path);
  size_t name = 0;
  for (size_t i = 0; i < len; i++)
    if (path[i] == '\\' || path[i] == '/') name = i + 1;
  // Starting after the separators and leading dots, ".cfg" becomes ".cfg.log" and a dot in a
  // directory name is ignored. "x.tar.gz" loses only ".gz".
  size_t scan = name;
  while (scan < len && path[scan] == '.') scan++;
  size_t cut = len;
  for (size_t i = scan; i < len; i++)
    if (path[i] == '.') cut = i;
  size_t ext_len = strlen(ext);
  if (cut + ext_len + 1 > size) return false;
  memcpy(out, path, cut);
  memcpy(out + cut, ext, ext_len + 1);
  return true;
}
