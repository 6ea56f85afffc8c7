// The character escapes shared by the expression language's string literals, the value text of
// a character, the workspace file's quoted fields and the data panel's copy as text.
//
// Written form of one byte: \0 \b \t \n \v \f \r for 0, 8-13; \q for a double quotation mark,
// \' for a single one, \\ for a backslash; \x{%02X} for the other control codes and 0x7F; every
// other byte, 0x80-0xFF included, stands for itself. esc_decode reads all of these back, and
// the longer forms of string literals (\s, a backslash and a space, \xDD, \x{...} in octal).
#pragma once
#include <cstdint>

constexpr int32_t ESC_CHAR_MAX = 7;  // "\x{1F}" and its NUL

// Writes the escaped form of `c` with a NUL into `out` (ESC_CHAR_MAX bytes); returns its length.
int32_t esc_char(uint8_t c, char* out);

// Decodes one escape. *cursor points just past the backslash, `end` one past the last character
// that may be read. On success *cursor moves past the escape and *out holds the byte; false for
// a malformed escape (nothing after the backslash, \x without digits, a value above 255).
bool esc_decode(const char** cursor, const char* end, uint8_t* out);
