/*
 * Works on text, numbers and file streams and keeps no state between calls. The table lookups walk
 * rows until a null name, and SplitToken and ParseHex tell the caller where to go on reading. Text
 * too long for a buffer is cut, except in AppendPathPart, which refuses it. The two scaling
 * functions use the same shift, so a scroll position leads back to a place in the full range.
 */
#include "ui/globtext.h"

#include <cstring>

#include "core/os.h"

namespace {
// Appends `text` at `*at`; false when it had to be cut.
bool put(char* out, size_t size, size_t* at, const char* text) {
  size_t n = strlen(text);
  bool fits = *at + n < size;
  // With size 8 and 5 characters written, a 3-character text is cut to 2, which leaves the last
  // byte for the zero.
  if (!fits) n = *at + 1 < size ? size - 1 - *at : 0;
  memcpy(out + *at, text, n);
  *at += n;
  out[*at] = 0;
  return fits;
}

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// 100000 needs 5 halvings (3125); the largest range needs 20, so the shift stays below 32. The low
// bits are lost on the way down: 99999 becomes 3124 and comes back as 99968.
int halvings(uint32_t range) {
  int s = 0;
  while ((range >> s) >= 4096) s++;
  return s;
}
}  // namespace

bool FlagsText(uint32_t value, const FlagName* table, char* out, size_t size) {
  if (!size) return false;
  out[0] = 0;
  size_t at = 0;
  bool whole = true;
  for (const FlagName* row = table; row->name; row++) {
    if (!(row->mask & value)) continue;
    if (at) whole = put(out, size, &at, " | ") && whole;
    whole = put(out, size, &at, row->name) && whole;
  }
  return whole;
}

bool NameOfValue(uint32_t value, const ValueName* table, char* out, size_t size) {
  if (size) out[0] = 0;
  for (const ValueName* row = table; row->name; row++) {
    if (row->value == value) {
      size_t at = 0;
      if (size) put(out, size, &at, row->name);
      return true;
    }
  }
  return false;
}

const char* SplitToken(const char* text, const char* delimiters, char* out, size_t size) {
  size_t n = strcspn(text, delimiters);
  if (size) {
    size_t k = n < size ? n : size - 1;
    memcpy(out, text, k);
    out[k] = 0;
  }
  // Moves by the full token length, even when the copy was cut.
  text += n;
  return text + strspn(text, delimiters);
}

bool ParseHex(const char** cursor, uint64_t* value) {
  const char* p = *cursor;
  if (*p < '0' || *p > '9') return false;
  bool prefix = p[0] == '0' && (p[1] == 'x' || p[1] == 'X');
  if (prefix) p += 2;
  uint64_t v = 0;
  const char* digits = p;
  for (; hex_digit(*p) >= 0; p++) v = v * 16 + (uint64_t)hex_digit(*p);
  if (p == digits) return false;
  if (!prefix) {
    // Without the prefix the h is required, so "12" fails and "0FFh" is 255.
    if (*p != 'h' && *p != 'H') return false;
    p++;
  }
  *value = v;
  *cursor = p;
  return true;
}

size_t ToCrLf(const char* text, char* out, size_t size) {
  size_t need = 0, written = 0;
  bool full = size == 0;
  for (const char* p = text; *p; p++) {
    bool add_cr = *p == '\n' && (p == text || p[-1] != '\r');
    size_t n = add_cr ? 2 : 1;
    // The strict comparison keeps room for the zero: an "a", a line feed and a "b" need 4 bytes,
    // so the text is whole only from size 5.
    if (!full && need + n < size) {
      if (add_cr) out[need] = '\r';
      out[need + n - 1] = *p;
      written = need + n;
    } else {
      full = true;  // a line end is never split from its carriage return
    }
    need += n;
  }
  if (size) out[written] = 0;
  return need;
}

bool IsAbsolutePath(const char* text) {
  if (text[0] == '\\') return true;
  bool letter = (text[0] >= 'A' && text[0] <= 'Z') || (text[0] >= 'a' && text[0] <= 'z');
  return letter && text[1] == ':' && text[2] == '\\';
}

bool AppendPathPart(char* path, size_t size, const char* part) {
  size_t n = strlen(path);
  bool slash = n && path[n - 1] != '\\' && path[n - 1] != '/';
  if (n + slash + strlen(part) >= size) return false;
  if (slash) path[n++] = '\\';
  strcpy(path + n, part);
  return true;
}

uint32_t ScaleDownForRange(uint32_t value, uint32_t range) { return value >> halvings(range); }
uint32_t ScaleUpForRange(uint32_t value, uint32_t range) { return value << halvings(range); }

// The casts carry the sign: 0xFFF6 reads as -10, not 65526.
void PointFromLParam(uint32_t value, int* x, int* y) {
  *x = (int16_t)(value & 0xFFFF);
  *y = (int16_t)(value >> 16);
}

long StreamLength(FILE* stream) {
  fseek(stream, 0, SEEK_END);
  long n = ftell(stream);
  fseek(stream, 0, SEEK_SET);
  return n;
}

bool FileExists(const char* path) { return os_file_exists(path); }
