// Running a short code block inside the debugged program, on the debugged thread's stack: a run
// routine (it lets the thread go, waits for its debug event and holds it again), above the
// memory, the registers and the pump.
#pragma once
#include <cstdint>

#include "engine/registers.h"

// Runs `size` bytes of code ending with int3 on the debugged thread's stack and gives the
// registers at that int3. Only when paused; the program's registers and stack bytes are put back
// whatever happens. Fails when the int3 does not arrive within 100 ms or when the block faults
// (code on the stack is not executable where NX is enforced). Other events that arrive while it
// waits go to the pump's handler, as they would at a tick.
bool RunCodeBlock(const uint8_t* code, uint32_t size, RegisterSnapshot* out);
// GetWindowLongA(window, index) called inside the program.
bool RemoteGetWindowLong(uint32_t window, int32_t index, uint32_t* value);
