// The code panel's listing over bytes the debugged program controls: the window built around an
// anchor inside them, the page laid out and drawn on the recording device, the copy text and
// the link tokens of every line. The first two bytes choose the anchor.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "core/zone.h"
#include "ui/rendrec.h"
#include "views/code.h"

namespace {
const uint8_t* g_data;
size_t g_size;
constexpr uint32_t kBase = 0x401000;

uint32_t read(uint32_t a, void* dst, uint32_t n) {
  if (a < kBase || a - kBase > g_size || n > g_size - (a - kBase)) return 0;
  memcpy(dst, g_data + (a - kBase), n);
  return n;
}
bool in_module(uint32_t a) { return a >= kBase && a - kBase < g_size; }
uint32_t anchor(uint32_t a, uint32_t len) {
  uint32_t mid = kBase + (uint32_t)g_size / 2;
  return a < mid && mid - a < len ? mid - a : len;
}
const CodeSource kSource = {read,    nullptr, anchor,  nullptr, in_module, nullptr, nullptr,
                            nullptr, nullptr, nullptr, nullptr, nullptr,   nullptr};
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  uint32_t at = kBase + ((data[0] | data[1] << 8) % size);
  g_data = data;
  g_size = size;
  RecReset();
  CodePanel p;
  CodeInit(&p, &kSource);
  p.width = 640;
  p.height = 480;
  BuildCodeLines(&p, at);
  CodeLayout(&p);
  RecTarget rec;
  RecTargetInit(&rec, {0, 0, 640, 480});
  Rend_Draw(p.doc, &rec.target);
  BUFFER pieces;
  buf_init(&pieces);
  CodeArrowPieces(&p, &pieces);
  buf_free(&pieces);
  CodeMoveCursor(&p, 1);
  CodeScroll(&p, -3);
  char* text = CodeCopyText(&kSource, kBase, kBase + (uint32_t)size);
  zone_free(text);
  CodeFree(&p);
  return 0;
}
