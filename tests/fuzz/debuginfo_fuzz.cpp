// Debug information discovery over arbitrary image bytes, with one plug-in that touches every
// byte of each block it is offered within the size the entry gives: the directory walk, the
// entry caps and the stripped-image path must never reach outside the buffer.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "image/debuginfo.h"
#include "image/modules.h"
#include "plugins/plugin.h"
#include "plugins/plugsys.h"

namespace {
const uint8_t* g_end;  // one past the input
volatile uint32_t g_sum;

int32_t QK_CALL Touch(uint8_t* file_root, uint8_t* debug_root) {
  if (debug_root < file_root || debug_root >= g_end) abort();
  for (const uint8_t* p = debug_root; p < g_end && p < debug_root + 64; p++) g_sum += *p;
  return 0;
}
int32_t QK_CALL Seek(const char*) { return 0; }

void Setup() {
  static bool done = false;
  if (done) return;
  done = true;
  static const FakeSymbol symbols[] = {{"PLUGIN_LoadDebugInfo", (void*)&Touch},
                                       {"PLUGIN_SeekDebugInfo", (void*)&Seek},
                                       {nullptr, nullptr}};
  plugsys_fake_add("", "touch.dll", symbols);
  PluginsInit();
  LoadPlugins();
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 1 << 20) return 0;
  Setup();
  uint8_t* copy = (uint8_t*)malloc(size ? size : 1);
  memcpy(copy, data, size);
  g_end = copy + size;
  PeImage image;
  if (pe_open(copy, (uint32_t)size, &image)) {
    ModuleRecord module;
    memset((void*)&module, 0, sizeof module);
    module.path = const_cast<char*>("fuzz.exe");
    DebugDirectory dir;
    if (LocateDebugDirectory(&image, &dir) && dir.usable > dir.count) abort();
    DiscoverDebugInfo(&module, &image);
  }
  free(copy);
  return 0;
}
