// The debugged program's memory: reads that show the program's own bytes under breakpoints,
// writes that keep breakpoints armed, and the read-only prompt. Over the target I/O seam;
// platform-free. (Running a code block inside the program is engine/codeblock.h.)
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

void MemoryInit();
void MemoryDone();
