// libFuzzer target of the symbolic address reader: any text, read against a small database of
// two modules, a source and a few entries. It must never read past the text or crash, must
// leave the address alone when it fails, and what it reads must be an address it could print.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/index.h"
#include "expr/modlookup.h"
#include "expr/sym.h"
#include "expr/type.h"

namespace {

bool setup() {
  pool_init();
  type_init();
  sym_init();
  modtab_set_program("C:\\work\\app.exe");
  modtab_add(0x400000, 0x410000, "app.exe", "C:\\work\\app.exe", false, 0x401000);
  modtab_add(0x7C800000, 0x7C900000, "kernel32.dll", "C:\\windows\\kernel32.dll", false, 0);
  QK_DefineEntry("main", 0x401000, nullptr, nullptr);
  QK_DefineEntry("ns::f@4", 0x401100, nullptr, nullptr);
  QK_DefineEntry("CreateFileA", 0x7C810000, nullptr, nullptr);
  QK_DefineEntry("main", 0x7C820000, nullptr, nullptr);
  uint16_t lines[2] = {1, 2};
  uint32_t addresses[2] = {0x402000, 0x402010};
  QK_DefineSource("C:\\work\\a.c", 2, lines, addresses);
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool ready = setup();
  (void)ready;
  if (size < 4) return 0;
  uint32_t context;
  memcpy(&context, data, 4);
  // An exact-size copy without slack, so ASan sees any read past the NUL.
  char* text = (char*)malloc(size - 4 + 1);
  memcpy(text, data + 4, size - 4);
  text[size - 4] = 0;
  uint32_t address = 0x12345678;
  if (!sym_read_text(text, context, &address) && address != 0x12345678) abort();
  if (address != 0x12345678) {
    // Whatever was read prints as a text that reads back to it.
    char printed[SYM_TEXT_MAX];
    sym_text(context, address, true, printed);
    uint32_t back = 0;
    if (!sym_read_text(printed, context, &back) || back != address) abort();
  }
  free(text);
  return 0;
}
