// The toolkit's small helpers that need no window: text tables, tokens, hexadecimal numbers,
// line ends, paths and the scaling of large ranges onto scroll bars. Every routine that writes
// text is given the capacity of its buffer and always terminates it.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>

struct FlagName {
  uint32_t mask;
  const char* name;  // null ends a table
};
struct ValueName {
  uint32_t value;
  const char* name;  // null ends a table
};

// The names of every row whose mask shares a bit with `value`, in table order, joined by
// " | "; "" when none. False when the text had to be cut to fit.
bool FlagsText(uint32_t value, const FlagName* table, char* out, size_t size);
// The name of the first row whose value equals `value`; false (and "") when none.
bool NameOfValue(uint32_t value, const ValueName* table, char* out, size_t size);
// Copies the characters before the first delimiter into `out` (cut to fit), skips the
// delimiters after them and returns where the next token starts.
const char* SplitToken(const char* text, const char* delimiters, char* out, size_t size);
// "0x1F" or "1Fh" (digits of either case): the text must begin with a decimal digit. On success
// *cursor moves past the number (and its "h").
bool ParseHex(const char** cursor, uint64_t* value);
// Every line feed not already preceded by a carriage return gets one. Returns the length the
// whole result needs; the text written is cut to `size` - 1 bytes when it does not fit.
size_t ToCrLf(const char* text, char* out, size_t size);
// "\..." or "X:\...".
bool IsAbsolutePath(const char* text);
// Adds "\" unless the path is empty or ends with "\" or "/", then the part. False (path
// unchanged) when the result would not fit in `size` bytes.
bool AppendPathPart(char* path, size_t size, const char* part);
// The value shifted right (down) or left (up) by the halvings that bring `range` below 4096.
uint32_t ScaleDownForRange(uint32_t value, uint32_t range);
uint32_t ScaleUpForRange(uint32_t value, uint32_t range);
// The signed 16-bit halves of a message parameter.
void PointFromLParam(uint32_t value, int* x, int* y);
// Length of an open stream; the position is back at the start afterwards.
long StreamLength(FILE* stream);
// True when the path exists and is not a directory.
bool FileExists(const char* path);
