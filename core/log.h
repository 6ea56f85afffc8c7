// The diagnostic log: one plain-text file beside the executable, every line stamped with a
// running line counter. Opened first at start-up and closed last at shutdown; while closed
// every write is a no-op.
#pragma once
#include <cstdarg>
#include <cstddef>
#include <cstdint>

// Number of stamps issued so far; the heap zones record it in every block.
extern uint32_t tick;

// Size in bytes the file may reach; 0 switches the check off. At the limit the log writes one
// warning and drops everything after it (the program goes on).
extern int32_t LOG_LIMIT;

void log_open();
void log_close();
bool log_is_open();
// Full path of the open (or last opened) log file.
const char* log_path();

void log_write(const char* bytes, size_t count);
void log_text(const char* text);
// Text of the debugged program (its debug strings), written exactly as it comes. When it ends
// without a line feed, the debugger's own next text starts a new line first.
void log_program_text(const char* text);
void log_vprintf(const char* format, va_list args);
void log_printf(const char* format, ...) __attribute__((format(printf, 1, 2)));
void log_line(const char* format, ...) __attribute__((format(printf, 1, 2)));
void log_warning(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Writes the caller's routine name, ": ", then the formatted text. Kept out of line and with
// its own frame so its return address is the caller's.
void log_caller(const char* format, ...) __attribute__((format(printf, 1, 2), noinline));
void log_dump(const void* start, size_t count);
void log_check_limit();

// Turns a code address of the debugger into its routine name. The crash reporter installs the
// map-file lookup here; without one the address is printed as "[%06X]".
using LogSymbolFn = void (*)(uintptr_t address, char* out, size_t out_size);
void log_set_symbolizer(LogSymbolFn fn);
void log_symbol_text(uintptr_t address, char* out, size_t out_size);

// Builds the log file name from an executable path: the extension of the last path component
// (leading dots skipped) replaced by ".log", or ".log" appended. Bounded by `size`; returns
// false (and writes nothing useful) when the result would not fit.
bool log_name_for(const char* exe_path, char* out, size_t size);
