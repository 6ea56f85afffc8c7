// Target memory over ReadProcessMemory / WriteProcessMemory, with the page cache in front of the
// reads, breakpoints hidden from readers and kept armed across writes, the read-only prompt, and
// code blocks run on the debugged thread's stack.
#include "engine/memory.h"

#include <windows.h>

#include <cstring>

#include "app/notify.h"
#include "app/settings.h"
#include "core/log.h"
#include "engine/pagecache.h"
#include "engine/program.h"
#include "engine/pump.h"
#include "engine/regions.h"
#include "engine/runto.h"

namespace {

constexpr DWORD CODE_BLOCK_WAIT_MS = 100;        // how long a code block may run
constexpr uint32_t MAX_CHECKED_REGIONS = 64;     // regions one checked write may span
constexpr uint32_t PROTECT_READONLY = 0x2;

HideBreakpointsFn hide_breakpoints = nullptr;    // user breakpoints' saved bytes into a read
RearmBreakpointsFn rearm_breakpoints = nullptr;  // user breakpoints re-armed after a write

HANDLE Process() { return (HANDLE)ProgramProcessHandle(); }

uint32_t RawRead(uint32_t address, void* dst, uint32_t count) {
  HANDLE process = Process();
  SIZE_T got = 0;
  if (!process || !ReadProcessMemory(process, (LPCVOID)(uintptr_t)address, dst, count, &got))
    return 0;
  return got == count ? count : 0;
}

bool QueryRegion(uint32_t address, MemoryRegion* out) {
  HANDLE process = Process();
  MEMORY_BASIC_INFORMATION m;
  if (!process || VirtualQueryEx(process, (LPCVOID)(uintptr_t)address, &m, sizeof m) != sizeof m)
    return false;
  out->BaseAddress = (uint32_t)(uintptr_t)m.BaseAddress;
  out->AllocationBase = (uint32_t)(uintptr_t)m.AllocationBase;
  out->AllocationProtect = m.AllocationProtect;
  out->RegionSize = (uint32_t)m.RegionSize;
  out->State = m.State;
  out->Protect = m.Protect;
  out->Type = m.Type;
  return true;
}

void HideBreakpoints(uint32_t address, uint32_t size, uint8_t* bytes) {
  uint32_t temp = TemporaryBreakpoint();
  if (temp && temp - address < size) bytes[temp - address] = TemporaryBreakpointByte();
  if (hide_breakpoints) hide_breakpoints(address, size, bytes);
}

// Opens the read-only regions among `spans` for writing within [address, end], or (`restore`)
// gives each back its own protection.
void ProtectReadOnlySpans(const MemoryRegion* spans, uint32_t count, uint32_t address,
                          uint32_t end, bool restore) {
  HANDLE process = Process();
  for (uint32_t i = 0; i < count; i++) {
    if (!(spans[i].Protect & PROTECT_READONLY)) continue;
    uint32_t from = spans[i].BaseAddress > address ? spans[i].BaseAddress : address;
    uint32_t to = spans[i].BaseAddress + (spans[i].RegionSize - 1);
    if (to > end) to = end;
    DWORD old;
    VirtualProtectEx(process, (LPVOID)(uintptr_t)from, to - from + 1,
                     restore ? spans[i].Protect : PAGE_READWRITE, &old);
  }
}
}  // namespace

void MemoryInit() {
  PageCacheInit(RawRead);
  SetRegionQuery(QueryRegion);
  hide_breakpoints = nullptr;
  rearm_breakpoints = nullptr;
}

void MemoryDone() {
  SetRegionQuery(nullptr);
  PageCacheDone();
}

void SetBreakpointHooks(HideBreakpointsFn hide, RearmBreakpointsFn rearm) {
  hide_breakpoints = hide;
  rearm_breakpoints = rearm;
}

void InvalidateMemoryCache() { InvalidatePageCache(); }

uint32_t ReadMemoryRaw(uint32_t address, uint32_t size, void* buffer) {
  return size ? RawRead(address, buffer, size) : 0;
}

uint32_t ReadMemory(uint32_t address, uint32_t size, void* buffer) {
  if (!Process()) return 0;
  uint32_t n = CachedRead(address, size, buffer);
  if (n) HideBreakpoints(address, n, (uint8_t*)buffer);
  return n;
}

uint32_t WriteMemoryRaw(uint32_t address, uint32_t size, const void* data) {
  HANDLE process = Process();
  if (!process || !size) return 0;
  SIZE_T put = 0;
  BOOL ok = WriteProcessMemory(process, (LPVOID)(uintptr_t)address, data, size, &put);
  InvalidatePageCache();  // even a failed write may have changed part of the range
  if (!ok || put != size) return 0;
  FlushInstructionCache(process, (LPCVOID)(uintptr_t)address, size);
  return size;
}

uint32_t WriteMemory(uint32_t address, uint32_t size, const void* data) {
  if (!WriteMemoryRaw(address, size, data)) return 0;
  const uint8_t* bytes = (const uint8_t*)data;
  uint32_t temp = TemporaryBreakpoint();
  if (temp && temp - address < size) RearmTemporaryBreakpoint(bytes[temp - address]);
  if (rearm_breakpoints) rearm_breakpoints(address, size, bytes);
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
  if (!WriteReadOnly &&
      MessageBoxA(GetActiveWindow(), "This is a read-only section.\nDo you want to write it anyway ?",
                  "Write protection enabled", MB_OKCANCEL | MB_ICONEXCLAMATION) != IDOK)
    return 0;
  ProtectReadOnlySpans(spans, count, address, end, false);
  uint32_t written = WriteMemory(address, size, data);
  ProtectReadOnlySpans(spans, count, address, end, true);
  return written;
}

bool RunCodeBlock(const uint8_t* code, uint32_t size, RegisterSnapshot* out) {
  if (RunState() != RUN_Paused || !size || size > 4096) return false;
  HANDLE thread = (HANDLE)ProgramThreadHandle();
  RegisterSnapshot saved;
  if (!ReadRegisters(&saved)) return false;
  uint32_t place = saved.esp - ((size + 3) & ~3u);
  uint8_t program_bytes[4096];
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
    DWORD pid = ProgramProcessId(), tid = ProgramThreadId();
    ResumeThread(thread);
    DWORD start = GetTickCount();
    for (;;) {
      DWORD spent = GetTickCount() - start;
      DEBUG_EVENT ev;
      if (spent >= CODE_BLOCK_WAIT_MS || !WaitForDebugEvent(&ev, CODE_BLOCK_WAIT_MS - spent)) {
        // Time is up: stop the thread wherever it is; no event arrived, so none is continued.
        SuspendThread(thread);
        break;
      }
      if (ev.dwProcessId == pid && ev.dwThreadId == tid &&
          ev.dwDebugEventCode == EXCEPTION_DEBUG_EVENT) {
        // Our int3 ends the block; any other exception of the thread is the block's own fault
        // (code on the stack is not executable under NX) and the program never sees it.
        const EXCEPTION_RECORD& er = ev.u.Exception.ExceptionRecord;
        ok = er.ExceptionCode == EXCEPTION_BREAKPOINT &&
             (uint32_t)(uintptr_t)er.ExceptionAddress == int3;
        SuspendThread(thread);
        ContinueDebugEvent(ev.dwProcessId, ev.dwThreadId, DBG_CONTINUE);
        break;
      }
      if (ev.dwDebugEventCode == EXCEPTION_DEBUG_EVENT && ev.dwProcessId == pid) {
        // Another thread's exception: the pump would continue it untouched, so may we.
        ContinueDebugEvent(ev.dwProcessId, ev.dwThreadId, DBG_CONTINUE);
        continue;
      }
      // Anything else belongs to the pump; while it waits the whole process stands still, so
      // the block cannot finish.
      SuspendThread(thread);
      DeferDebugEvent(&ev);
      break;
    }
    if (ok) ReadRegisters(out);
  }
  if (!ok) memset(out, 0, sizeof *out);
  WriteRegisters(&saved);
  WriteMemoryRaw(place, size, program_bytes);
  return ok;
}

bool RemoteGetWindowLong(uint32_t window, int32_t index, uint32_t* value) {
  HMODULE user32 = GetModuleHandleA("USER32.DLL");
  FARPROC fn = user32 ? GetProcAddress(user32, "GetWindowLongA") : nullptr;
  if (!fn) return false;
  uint8_t block[18];
  uint32_t address = (uint32_t)(uintptr_t)fn;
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
