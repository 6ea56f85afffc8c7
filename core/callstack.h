// Walks of the debugger's own chain of saved frame pointers (the build keeps frame pointers),
// for the heap zones' call histories, log_caller and the crash report.
#pragma once
#include <cstddef>
#include <cstdint>

// Whether the pointer-sized word at the address lies inside the calling thread's stack region.
// The region is taken once, at the first call, which logs "Stack memory range: from %X to %X".
bool InStack(uintptr_t address);

// Collects up to `max` return addresses starting from the frame `frame` (a saved frame pointer),
// innermost first. Stops at a frame pointer that is not word-aligned, lies outside the live stack
// (below the walk's own frame or outside the region) or does not lie above the last (a cyclic or
// garbage chain); such a pointer is never read. Returns the number collected.
int callstack_capture(uintptr_t frame, uintptr_t* out, int max);
