// libFuzzer target for the header check of a program file, which may be anything a user names.
// Checks: no read outside the file (AddressSanitizer), a verdict in range, a reason that ends
// inside its buffer, and a machine only when the verdict says there is a PE header.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "app/progcheck.h"

namespace {
struct File {
  const uint8_t* data;
  size_t size;
};
bool read_file(void* context, uint32_t offset, void* out, uint32_t size) {
  const File& f = *(const File*)context;
  if (offset > f.size || size > f.size - offset) return false;
  memcpy(out, f.data + offset, size);
  return true;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  File f{data, size};
  uint16_t machine = 0;
  ProgCheck v = prog_check_image(read_file, &f, &machine);
  if (v < PROGCHECK_Ok || v >= PROGCHECK_COUNT) abort();
  if ((v == PROGCHECK_NoMZ || v == PROGCHECK_NoPE) && machine != 0) abort();
  if ((v == PROGCHECK_Ok) != (machine == PROG_MACHINE_I386)) abort();
  char reason[PROG_REASON_SIZE];
  memset(reason, 0x55, sizeof reason);
  prog_reason(v, machine, reason, sizeof reason);
  if (!memchr(reason, 0, sizeof reason)) abort();
  return 0;
}
