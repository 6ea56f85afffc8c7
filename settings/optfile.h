// The options file's format, apart from the settings it carries.
//
// An entry is a line "name=value" or "name:value"; the name is a run of letters, digits and
// underscores. Each further line of a value is a line of its own that begins with a tab and a
// backslash. Anything else is the user's own and is written back as it stood.
#pragma once
#include <cstddef>

#include "core/tab.h"

// Bound of the options file we read; a larger file is neither read nor rewritten.
constexpr size_t MAXOPTIONSFILE = 1 << 20;

// One entry of the file: its first line and the continuation lines after it.
struct OptEntry {
  const char* text;  // the entry as it stands in the file, without its last line end
  size_t size;       // bytes of text
  const char* name;  // the name inside text, or none when the entry is no "name=value"
  size_t name_size;  // bytes of the name
};

using OptEntryFn = void (*)(const OptEntry& entry, void* context);

// Calls `fn` for every entry of the file text, in file order.
void opt_scan(const char* text, size_t size, OptEntryFn fn, void* context);

// The value of a named entry: the text after "=" or ":" and its continuation lines joined by
// line feeds, each line cut at its first carriage return. Writes at most out_size - 1 bytes and
// a NUL; returns the length of the whole value.
size_t opt_value(const OptEntry& entry, char* out, size_t out_size);

// Appends "name=value" and a line feed, every line feed of the value followed by a tab and a
// backslash.
void opt_append_entry(BUFFER* out, const char* name, const char* value);
// Appends an entry as it stood, and a line feed.
void opt_append_raw(BUFFER* out, const OptEntry& entry);

// The path a file-name mask names for a program: relative masks start in the program's folder,
// and every "*" becomes the program's file name without its extension. With no program the
// mask stays as it is. False (and an empty text) when the path would not fit in `size`.
bool opt_full_path(const char* mask, const char* program_path, char* out, size_t size);
