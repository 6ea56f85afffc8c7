// The debugged program's memory: reads that show the program's own bytes under breakpoints,
// writes that keep breakpoints armed, the read-only prompt, and running a short code block
// inside the program. Over the target I/O seam; platform-free.
#pragma once
#include <cstdint>

#include "engine/registers.h"

// Bytes read, 0 on failure (any unreadable part fails the whole range). Breakpoint bytes read
// as the saved program bytes.
uint32_t ReadMemory(uint32_t address, uint32_t size, void* buffer);
// Bytes written, 0 on failure. Breakpoints in the range take the new bytes as their saved bytes
// and stay armed. Raises NTF_Memory.
uint32_t WriteMemory(uint32_t address, uint32_t size, const void* data);
// WriteMemory that asks before writing a read-only region (unless the host's WriteReadOnly is
// set), opening each read-only region it touches for the write and closing it again after.
uint32_t WriteMemoryChecked(uint32_t address, uint32_t size, const void* data);

// The memory as it is, breakpoint bytes included, past the cache: for the breakpoint modules.
uint32_t ReadMemoryRaw(uint32_t address, uint32_t size, void* buffer);
// Writes and flushes without re-arming or notifying: for the breakpoint modules.
uint32_t WriteMemoryRaw(uint32_t address, uint32_t size, const void* data);
// Empties the page cache (every tick, write, resume, step and continued debug event).
void InvalidateMemoryCache();

// Runs `size` bytes of code ending with int3 on the debugged thread's stack and gives the
// registers at that int3. Only when paused; the program's registers and stack bytes are put back
// whatever happens. Fails when the int3 does not arrive within 100 ms or when the block faults
// (code on the stack is not executable where NX is enforced). Other events that arrive while it
// waits go to the pump's handler, as they would at a tick.
bool RunCodeBlock(const uint8_t* code, uint32_t size, RegisterSnapshot* out);
// GetWindowLongA(window, index) called inside the program.
bool RemoteGetWindowLong(uint32_t window, int32_t index, uint32_t* value);

void MemoryInit();
void MemoryDone();
