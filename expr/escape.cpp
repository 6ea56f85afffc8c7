// Character escapes, written and read back.
#include "expr/escape.h"

#include <cstdio>

namespace {
inline int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}
}  // namespace

int32_t esc_char(uint8_t c, char* out) {
  char named = 0;
  switch (c) {
    case 0:
      named = '0';
      break;
    case 8:
      named = 'b';
      break;
    case 9:
      named = 't';
      break;
    case 10:
      named = 'n';
      break;
    case 11:
      named = 'v';
      break;
    case 12:
      named = 'f';
      break;
    case 13:
      named = 'r';
      break;
    case '"':
      named = 'q';
      break;
    case '\'':
      named = '\'';
      break;
    // Written doubled so that a quoted field holding a backslash reads back whole.
    case '\\':
      named = '\\';
      break;
    default:
      break;
  }
  if (named) {
    out[0] = '\\';
    out[1] = named;
    out[2] = 0;
    return 2;
  }
  if (c < 0x20 || c == 0x7F) return snprintf(out, ESC_CHAR_MAX, "\\x{%02X}", c);
  out[0] = (char)c;
  out[1] = 0;
  return 1;
}

bool esc_decode(const char** cursor, const char* end, uint8_t* out) {
  const char* p = *cursor;
  if (p >= end) return false;
  char c = *p++;
  uint32_t value;
  switch (c) {
    case '0':
      value = 0;
      break;
    case 'b':
      value = 8;
      break;
    case 't':
      value = 9;
      break;
    case 'n':
      value = 10;
      break;
    case 'v':
      value = 11;
      break;
    case 'f':
      value = 12;
      break;
    case 'r':
      value = 13;
      break;
    case 's':
      value = 32;
      break;
    case 'q':
      value = 34;
      break;
    case ' ':
      value = 255;
      break;
    case 'x':
      if (p < end && *p == '{') {
        // Hexadecimal, or octal when the first digit is 0 and every digit is octal: "\x{0E}",
        // as the value text writes it, reads back as 14.
        const char* q = ++p;
        bool octal = p < end && *p == '0';
        while (q < end && hex_value(*q) >= 0) {
          if (*q > '7') octal = false;
          q++;
        }
        if (q == p || q - p > 8) return false;
        value = 0;
        for (; p < q; p++) value = value * (octal ? 8 : 16) + (uint32_t)hex_value(*p);
        if (value > 255) return false;
        if (p < end && *p == '}') p++;  // the closing brace is optional
      } else {
        // Two digits: hexadecimal, the second octal after a leading 0.
        if (end - p < 2) return false;
        int hi = hex_value(p[0]), lo = hex_value(p[1]);
        if (hi < 0 || lo < 0 || (hi == 0 && lo > 7)) return false;
        value = (uint32_t)(hi * (hi == 0 ? 8 : 16) + lo);
        p += 2;
      }
      break;
    default:
      value = (uint8_t)c;  // \\ \" \' and every other character stand for themselves
      break;
  }
  *out = (uint8_t)value;
  *cursor = p;
  return true;
}
