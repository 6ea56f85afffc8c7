// The diagnostic log.
//
// Every line begins with " <tick>\t". log_write is the one place that stamps; everything else
// formats into a fixed buffer (no heap, so the log works while the zones report damage) and
// passes through it. Each write is flushed so the file is complete when the program dies.
#include "core/log.h"

#include <cstdio>
#include <cstring>

#include "core/fatal.h"
#include "core/os.h"
#include "core/umisc.h"

uint32_t tick = 0;
int32_t LOG_LIMIT = 1000000000;

namespace {
constexpr size_t kPathMax = 260;
constexpr size_t kFormatBuffer = 2048;
constexpr int kMaxNesting = 3;

FILE* msglog = nullptr;            // the log file; none while closed
bool line_start = true;            // the next byte begins a line and is stamped first
bool program_line = false;         // the open line is the debugged program's text
int nesting = 0;                   // log_write calls in progress (re-entrance guard)
bool limit_reached = false;        // the size limit was hit: writes are dropped from then on
char log_file_path[kPathMax];      // name of the file, kept for "Hello from" and tests
LogSymbolFn symbolizer = nullptr;  // map-file lookup of the crash reporter, once installed

void write_raw(const char* bytes, size_t count) { fwrite(bytes, 1, count, msglog); }
}  // namespace

bool log_name_for(const char* exe_path, char* out, size_t size) {
  return path_with_extension(exe_path, ".log", out, size);
}

void log_open() {
  char exe[kPathMax];
  os_module_path(exe, sizeof exe);
  if (!log_name_for(exe, log_file_path, sizeof log_file_path)) {
    // An over-long path: keep a name that fits rather than overrun the buffer.
    memcpy(log_file_path, exe, kPathMax - 5);
    strcpy(log_file_path + kPathMax - 5, ".log");
  }
  msglog = fopen(log_file_path, "wb");
  line_start = true;
  limit_reached = false;
  QK_ASSERT_AT("log", 34, msglog);
  OsTime now;
  os_local_time(&now);
  log_printf("Hello from <%s>\n", log_file_path);
  log_printf("Current time: %02i:%02i\n", now.hour, now.minute);
  log_printf("Current date: %02i.%02i.%4i\n", now.day, now.month, now.year);
}

void log_close() {
  if (!msglog) return;
  log_printf("Bye!\n");
  fclose(msglog);
  msglog = nullptr;
}

bool log_is_open() { return msglog != nullptr; }
const char* log_path() { return log_file_path; }

void log_write(const char* bytes, size_t count) {
  if (!msglog || limit_reached || nesting >= kMaxNesting) return;
  nesting++;
  while (count > 0) {
    if (line_start) {
      char stamp[16];
      int n = snprintf(stamp, sizeof stamp, " %u\t", ++tick);
      write_raw(stamp, (size_t)n);
      line_start = false;
    }
    const char* lf = (const char*)memchr(bytes, '\n', count);
    size_t piece = lf ? (size_t)(lf - bytes) + 1 : count;
    if (lf) line_start = true;
    write_raw(bytes, piece);
    bytes += piece;
    count -= piece;
  }
  fflush(msglog);
  nesting--;
}

void log_check_limit() {
  if (!msglog || LOG_LIMIT == 0) return;
  long pos = ftell(msglog);
  if (pos <= LOG_LIMIT) return;
  // A debugged program writes its debug strings here; a chatty one must not end the debugger.
  // Leave one line that says so and drop the rest.
  LOG_LIMIT = 0;
  if (!line_start) log_write("\n", 1);
  static const char kWarning[] = "WARNING: Logfile limit overflow; further messages are dropped.\n";
  log_write(kWarning, sizeof kWarning - 1);
  limit_reached = true;
}

// Our own text never continues a line the debugged program left open.
static void end_program_line() {
  if (!program_line) return;
  program_line = false;
  if (!line_start) log_write("\n", 1);
}

void log_text(const char* text) {
  end_program_line();
  if (text) log_write(text, strlen(text));
  log_check_limit();
}

void log_program_text(const char* text) {
  if (!text || !*text) return;
  log_write(text, strlen(text));
  program_line = !line_start;
  log_check_limit();
}

void log_vprintf(const char* format, va_list args) {
  char buf[kFormatBuffer];
  int n = vsnprintf(buf, sizeof buf, format, args);
  if (n < 0) buf[0] = 0;
  log_text(buf);
}

void log_printf(const char* format, ...) {
  va_list ap;
  va_start(ap, format);
  log_vprintf(format, ap);
  va_end(ap);
}

void log_line(const char* format, ...) {
  va_list ap;
  va_start(ap, format);
  log_vprintf(format, ap);
  va_end(ap);
  log_text("\n");
}

void log_warning(const char* format, ...) {
  log_text("WARNING: ");
  va_list ap;
  va_start(ap, format);
  log_vprintf(format, ap);
  va_end(ap);
  log_text("\n");
}

void log_set_symbolizer(LogSymbolFn fn) { symbolizer = fn; }

void log_symbol_text(uintptr_t address, char* out, size_t out_size) {
  if (symbolizer)
    symbolizer(address, out, out_size);
  else
    snprintf(out, out_size, "[%06lX]", (unsigned long)address);
}

void log_caller(const char* format, ...) {
  // Our own return address lies inside the routine that called us.
  uintptr_t ret = (uintptr_t)__builtin_return_address(0);
  char name[kPathMax + 32];
  log_symbol_text(ret, name, sizeof name);
  log_text(name);
  log_text(": ");
  va_list ap;
  va_start(ap, format);
  log_vprintf(format, ap);
  va_end(ap);
}

void log_dump(const void* start, size_t count) {
  if (!msglog || limit_reached) return;
  end_program_line();
  const unsigned char* p = (const unsigned char*)start;
  for (size_t row = 0; row < count; row += 16) {
    size_t k = count - row < 16 ? count - row : 16;
    char line[128];
    int n = snprintf(line, sizeof line, "%8lX", (unsigned long)(uintptr_t)(p + row));
    for (size_t i = 0; i < k; i++) {
      if (i == 0 || i == 8) line[n++] = ' ';
      n += snprintf(line + n, sizeof line - n, " %02X", p[row + i]);
    }
    for (size_t i = k; i < 16; i++) n += snprintf(line + n, sizeof line - n, "   ");
    if (k <= 8) line[n++] = ' ';
    line[n++] = ' ';
    for (size_t i = 0; i < k; i++) {
      unsigned char c = p[row + i];
      line[n++] = (c < 0x20 || c == 0x7F) ? '.' : (char)c;
    }
    line[n++] = '\n';
    write_raw(line, (size_t)n);
  }
  fflush(msglog);
  log_check_limit();
}
