// A hostile program under the data and CPU panels: the bytes of its memory, its registers, its
// FPU and SSE registers and its call frames from the input. The page, the selection's copy and
// the CPU document (every section and form) are built from them; the FPU text of every
// register must stay within its buffer.
#include <cstdint>
#include <cstring>

#include "core/index.h"
#include "core/zone.h"
#include "expr/regtable.h"
#include "expr/sym.h"
#include "expr/type.h"
#include "ui/rendrec.h"
#include "views/cpu.h"
#include "views/data.h"

namespace {
const uint8_t* memory;
size_t memory_size;
constexpr uint32_t kBase = 0x400000;
RegisterSnapshot regs;
SseSnapshot sse;
uint32_t code[8], frame[8];

uint32_t Read(uint32_t a, uint32_t n, void* out) {
  if (a < kBase || (uint64_t)a - kBase + n > memory_size) return 0;
  memcpy(out, memory + (a - kBase), n);
  return n;
}
uint32_t RegionStart(uint32_t a) { return a & ~0xFFu; }
int32_t Distance(uint32_t a, int32_t count) {
  if (count > 0) {
    uint32_t next = (a | 0xFF) + 1;
    return next - a < (uint32_t)count ? (int32_t)(next - a) : count;
  }
  uint32_t back = a & 0xFF ? a & 0xFF : 0x100;
  return back < (uint32_t)-count ? -(int32_t)back : count;
}
bool Regs(RegisterSnapshot* out) {
  *out = regs;
  return true;
}
bool Sse(SseSnapshot* out) {
  *out = sse;
  return true;
}
bool Loaded() { return true; }
uint32_t Frames(const uint32_t** c, const uint32_t** f) {
  *c = code, *f = frame;
  return 8;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool started = false;
  if (!started) {
    RecReset();
    pool_init();
    type_init();
    sym_init();
    started = true;
  }
  size_t head = sizeof regs + sizeof sse + sizeof code + sizeof frame;
  if (size < head) return 0;
  memcpy(&regs, data, sizeof regs);
  memcpy(&sse, data + sizeof regs, sizeof sse);
  memcpy(code, data + sizeof regs + sizeof sse, sizeof code);
  memcpy(frame, data + sizeof regs + sizeof sse + sizeof code, sizeof frame);
  memory = data + head;
  memory_size = size - head;

  DataHost dh = {};
  dh.read = Read, dh.registers = Regs, dh.region_start = RegionStart;
  dh.distance_to_boundary = Distance;
  DataFonts df = {1, 2, 4, 5};
  DataPanel p;
  DataInit(&p, &dh, &df);
  p.width = 640, p.height = 200;
  DataGoTo(&p, kBase + (regs.eax & 0x3FF));
  DataMove(&p, (int32_t)(int8_t)regs.ebx);
  p.sel_fixed = kBase + (regs.ecx & 0xFFF), p.sel_moving = kBase + (regs.edx & 0xFFF);
  char* text = DataCopyText(&p, regs.esi & 1, nullptr);
  zone_free(text);
  DataChanged(&p);
  DataDone(&p);

  CpuHost ch = {};
  ch.loaded = Loaded, ch.registers = Regs, ch.sse = Sse, ch.frames = Frames;
  CpuFonts cf = {1, 5, 0};
  CpuPanel c;
  CpuInit(&c, &ch, &cf);
  for (int section = 0; section < 3; section++) {
    CpuRegistersChanged(&c);
    for (int form = 0; form < SSE_FORMS; form++) {
      c.sse_form = form;
      CpuRebuild(&c);
    }
    CpuCommand(&c, CM_CpuMmx);
  }
  char out[CPU_TEXT];
  for (int i = 0; i < 8; i++) {
    CpuFpuText(fpu_to_double(regs.fpu + 10 * i), out);
    if (strlen(out) >= 40) __builtin_trap();
  }
  CpuDone(&c);
  return 0;
}
