// Target memory over the I/O seam, with the page cache in front of the reads, breakpoints
// hidden from readers and kept armed across writes, the read-only prompt, and code blocks run
// on the debugged thread's stack.
#include "engine/memory.h"

#include <cstring>

#include "core/log.h"
#include "core/notify.h"
#include "core/os.h"
#include "engine/breakpoints.h"
#include "engine/events.h"
#include "engine/host.h"
#include "engine/pagecache.h"
#include "engine/program.h"
#include "engine/pump.h"
#include "engine/regions.h"
#include "engine/runto.h"
#include "engine/tio.h"

namespace {

constexpr uint32_t CODE_BLOCK_WAIT_MS = 100;  // how long a code block may run
constexpr uint32_t CODE_BLOCK_MAX = 4096;     // longest block
constexpr uint32_t MAX_CHECKED_REGIONS = 64;  // regions one checked write may span
constexpr uint32_t PROTECT_READONLY = 0x2;
constexpr uint32_t PROTECT_READWRITE = 0x4;

uint32_t RawRead(uint32_t address, void* dst, uint32_t count) {
  return tio_read(address, dst, count);
}

bool QueryRegion(uint32_t address, MemoryRegion* out) { return tio_query(address, out); }

void HideBreakpoints(uint32_t address, uint32_t size, uint8_t* bytes) {
  uint32_t temp = TemporaryBreakpoint();
  if (temp && temp - address < size) bytes[temp - address] = TemporaryBreakpointByte();
  HideBreakpointBytes(address, size, bytes);
}

// Opens the read-only regions among `spans` for writing within [address, end], or (`restore`)
// gives each back its own protection. Answers whether every change took.
bool ProtectReadOnlySpans(const MemoryRegion* spans, uint32_t count, uint32_t address, uint32_t end,
                          bool restore) {
  bool ok = true;
  for (uint32_t i = 0; i < count; i++) {
    if (!(spans[i].Protect & PROTECT_READONLY)) continue;
    uint32_t from = spans[i].BaseAddress > address ? spans[i].BaseAddress : address;
    uint32_t to = spans[i].BaseAddress + (spans[i].RegionSize - 1);
    if (to > end) to = end;
    uint32_t old;
    if (!tio_protect(from, to - from + 1, restore ? spans[i].Protect : PROTECT_READWRITE, &old)) {
      log_printf("VirtualProtectEx failed at %X (error %u)\n", from, tio_last_error());
      ok = false;
    }
  }
  return ok;
}

// Is this the block's own end: an exception of the debugged thread (its int3, or a fault of
// the block). Everything else goes to the pump's handler.
bool ClaimBlockEnd(const TargetEvent& ev, void*) {
  return ev.kind == TEV_Exception && ev.process_id == Target.process_id &&
         ev.thread_id == Target.thread_id;
}
}  // namespace

void MemoryInit() {
  PageCacheInit(RawRead);
  SetRegionQuery(QueryRegion);
}

void MemoryDone() {
  SetRegionQuery(nullptr);
  PageCacheDone();
}

void InvalidateMemoryCache() { InvalidatePageCache(); }

uint32_t ReadMemoryRaw(uint32_t address, uint32_t size, void* buffer) {
  return size ? RawRead(address, buffer, size) : 0;
}

uint32_t ReadMemory(uint32_t address, uint32_t size, void* buffer) {
  if (!Target.process) return 0;
  uint32_t n = CachedRead(address, size, buffer);
  if (n) HideBreakpoints(address, n, (uint8_t*)buffer);
  return n;
}

uint32_t WriteMemoryRaw(uint32_t address, uint32_t size, const void* data) {
  if (!Target.process || !size) return 0;
  uint32_t put = tio_write(address, data, size);
  InvalidatePageCache();  // even a failed write may have changed part of the range
  return put == size ? size : 0;
}

uint32_t WriteMemory(uint32_t address, uint32_t size, const void* data) {
  if (!WriteMemoryRaw(address, size, data)) return 0;
  const uint8_t* bytes = (const uint8_t*)data;
  uint32_t temp = TemporaryBreakpoint();
  if (temp && temp - address < size) RearmTemporaryBreakpoint(bytes[temp - address]);
  TakeWrittenBreakpointBytes(address, size, bytes);
  RaiseNotification(NTF_Memory);
  return size;
}

uint32_t WriteMemoryChecked(uint32_t address, uint32_t size, const void* data) {
  if (!size || size - 1 > 0xFFFFFFFFu - address) return 0;
  // Every region the range touches, each with its own protection to give back afterwards.
  MemoryRegion spans[MAX_CHECKED_REGIONS];
  uint32_t count = 0;
  bool read_only = false;
  uint32_t end = address + (size - 1);
  for (uint32_t at = address;;) {
    if (count == MAX_CHECKED_REGIONS || !QueryRegion(at, &spans[count])) return 0;
    const MemoryRegion& r = spans[count++];
    if (r.Protect & PROTECT_READONLY) read_only = true;
    uint32_t next = r.BaseAddress + r.RegionSize;
    if (next <= at || next - 1 >= end) break;  // covers the end (or reaches the top)
    at = next;
  }
  if (!read_only) return WriteMemory(address, size, data);
  if (!HostWriteReadOnly() && !HostConfirmReadOnlyWrite()) return 0;
  uint32_t written = 0;
  if (ProtectReadOnlySpans(spans, count, address, end, false))
    written = WriteMemory(address, size, data);
  ProtectReadOnlySpans(spans, count, address, end, true);
  return written;
}

bool RunCodeBlock(const uint8_t* code, uint32_t size, RegisterSnapshot* out) {
  if (RunState() != RUN_Paused || !size || size > CODE_BLOCK_MAX) return false;
  RegisterSnapshot saved;
  if (!ReadRegisters(&saved)) return false;
  uint32_t place = saved.esp - ((size + 3) & ~3u);
  uint8_t program_bytes[CODE_BLOCK_MAX];
  bool read = RawRead(place, program_bytes, size) == size;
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
