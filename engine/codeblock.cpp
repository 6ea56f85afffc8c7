#include "engine/codeblock.h"

#include <cstring>

#include "core/os.h"
#include "engine/events.h"
#include "engine/memory.h"
#include "engine/program.h"
#include "engine/pump.h"
#include "engine/target.h"
#include "engine/threadhold.h"
#include "engine/tio.h"

namespace {

constexpr uint32_t CODE_BLOCK_WAIT_MS = 100;  // how long a code block may run
constexpr uint32_t CODE_BLOCK_MAX = 4096;     // longest block

// Is this the block's own end: an exception of the debugged thread (its int3, or a fault of
// the block). Everything else goes to the pump's handler.
bool ClaimBlockEnd(const TargetEvent& ev, void*) {
  return ev.kind == TEV_Exception && ev.process_id == Target.process_id &&
         ev.thread_id == Target.thread_id;
}
}  // namespace

bool RunCodeBlock(const uint8_t* code, uint32_t size, RegisterSnapshot* out) {
  if (RunState() != RUN_Paused || !size || size > CODE_BLOCK_MAX) return false;
  RegisterSnapshot saved;
  if (!ReadRegisters(&saved)) return false;
  uint32_t place = saved.esp - ((size + 3) & ~3u);
  uint8_t program_bytes[CODE_BLOCK_MAX];
  bool read = ReadMemoryRaw(place, size, program_bytes) == size;
  if (!read || WriteMemoryRaw(place, size, code) != size) {
    if (read) WriteMemoryRaw(place, size, program_bytes);
    return false;
  }
  RegisterSnapshot run = saved;
  run.esp = place;
  run.eip = place;
  bool ok = false;
  if (WriteRegisters(&run)) {
    uint32_t int3 = place + size - 1;  // the block ends with its own int3
    ResumeChecked(Target.thread);
    uint32_t start = os_tick_ms();
    TargetEvent ev;
    bool claimed = false;
    for (;;) {
      uint32_t spent = os_tick_ms() - start;
      if (spent >= CODE_BLOCK_WAIT_MS) break;
      if (WaitTargetEvent(ClaimBlockEnd, nullptr, CODE_BLOCK_WAIT_MS - spent, &ev) ==
          WAIT_Claimed) {
        claimed = true;
        break;
      }
    }
    SuspendChecked(Target.thread);
    if (claimed) {
      // Our int3 ends the block; any other exception of the thread is the block's own fault
      // (code on the stack is not executable under NX) and the program never sees it.
      ok = ev.code == EXC_BREAKPOINT && ev.address == int3;
      ContinueTargetEvent(ev, CONTINUE_Handled);
    }
    // Time up: the thread stops wherever it is; no event of its own arrived to continue.
    if (ok) ReadRegisters(out);
  }
  if (!ok) memset(out, 0, sizeof *out);
  WriteRegisters(&saved);
  WriteMemoryRaw(place, size, program_bytes);
  FlushStateEvents();
  return ok;
}

bool RemoteGetWindowLong(uint32_t window, int32_t index, uint32_t* value) {
  uint32_t address = tio_own_procedure("USER32.DLL", "GetWindowLongA");
  if (!address) return false;
  uint8_t block[18];
  block[0] = 0x68;  // push index
  memcpy(block + 1, &index, 4);
  block[5] = 0x68;  // push window
  memcpy(block + 6, &window, 4);
  block[10] = 0xB8;  // mov eax, GetWindowLongA
  memcpy(block + 11, &address, 4);
  block[15] = 0xFF;  // call eax
  block[16] = 0xD0;
  block[17] = 0xCC;  // int3
  RegisterSnapshot regs;
  if (!RunCodeBlock(block, sizeof block, &regs)) return false;
  *value = regs.eax;
  return true;
}
