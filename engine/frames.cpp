// The EBP-chain walk. Each frame's first two words are the caller's EBP and the return address.
#include "engine/frames.h"

#include <cstring>

#include "core/zone.h"
#include "engine/stephost.h"
#include "engine/target.h"

uint32_t WalkCallFrames(uint32_t ebp, uint32_t eip, FrameReadFn read, CallFrameList* list) {
  uint32_t code[MAX_CALL_FRAMES], frame[MAX_CALL_FRAMES];
  uint32_t count = 0;
  uint32_t start = ebp;
  while (count < MAX_CALL_FRAMES && ebp && eip) {
    code[count] = eip;
    frame[count] = ebp;
    count++;
    uint32_t words[2];
    // A frame we cannot read ends the chain: going on would repeat this frame to the limit.
    if (read(ebp, sizeof words, words) != sizeof words) break;
    ebp = words[0];
    eip = words[1];
  }
  FreeCallFrameList(list);
  list->start_ebp = start;
  list->last_ebp = ebp;
  list->count = count;
  if (count) {
    list->code = (uint32_t*)zone_alloc(count * sizeof(uint32_t));
    list->frame = (uint32_t*)zone_alloc(count * sizeof(uint32_t));
    memcpy(list->code, code, count * sizeof(uint32_t));
    memcpy(list->frame, frame, count * sizeof(uint32_t));
  }
  return count;
}

void FreeCallFrameList(CallFrameList* list) {
  if (list->code) zone_free(list->code);
  if (list->frame) zone_free(list->frame);
  memset(list, 0, sizeof *list);
}

namespace {
CallFrameList frames;  // the list CallFrames built last

uint32_t ReadProgram(uint32_t address, uint32_t size, void* out) {
  return StepHostOps()->read_memory(address, size, out);
}
}  // namespace

const CallFrameList* CallFrames() {
  const StepHost* host = StepHostOps();
  if (!host || host->run_state() == RUN_None || !host->hold_thread(true)) {
    FreeCallFrameList(&frames);
    return &frames;
  }
  host->read_registers();
  const RegisterSnapshot* r = host->registers();
  WalkCallFrames(r->ebp, r->eip, ReadProgram, &frames);
  host->hold_thread(false);
  return &frames;
}

void FreeCallFrames() { FreeCallFrameList(&frames); }
