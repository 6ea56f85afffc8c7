// libFuzzer target for the debugger's command line, which the just-in-time hook and any caller
// hand over. Checks: no read or write outside the buffers (AddressSanitizer), every text of the
// result ends with a NUL inside its buffer.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "app/cmdline.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<char> text(data, data + size);
  text.push_back(0);
  CommandLineState s;
  memset(&s, 0x55, sizeof s);
  ParseCommandLine(text.data(), &s);
  if (!memchr(s.program_path, 0, sizeof s.program_path)) abort();
  if (!memchr(s.run_target, 0, sizeof s.run_target)) abort();
  if (s.run > 1 || s.maximize > 1 || s.quiet > 1) abort();
  return 0;
}
