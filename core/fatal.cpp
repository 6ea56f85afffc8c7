#include "core/fatal.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "core/log.h"
#include "core/os.h"

namespace {
FatalHandler handler = nullptr;  // the crash reporter, once it is up
}

void fatal_set_handler(FatalHandler h) { handler = h; }

void FatalError(const char* format, ...) {
  char message[1024];
  va_list ap;
  va_start(ap, format);
  vsnprintf(message, sizeof message, format, ap);
  va_end(ap);
  if (handler) handler(message);
  // No handler, or it returned: the report of an exception outside any protected call.
  log_printf("======= Unhandled exception\n");
  log_text(message);
  log_text("\n");
  os_beep(300, 200);
  os_exit_process(0xFFFFFFFFu);
}

void qk_assert_failed(const char* file, int line, const char* expression) {
  // Module name: the file name without folder and extension.
  const char* name = file;
  for (const char* p = file; *p; p++)
    if (*p == '/' || *p == '\\') name = p + 1;
  char module[64];
  size_t n = 0;
  while (name[n] && name[n] != '.' && n + 1 < sizeof module) {
    module[n] = name[n];
    n++;
  }
  module[n] = 0;
  FatalError("Assertion %s %i: %s", module, line, expression);
}
