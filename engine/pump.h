// The debug event pump: called every tick, drains the pending debug events with 1 ms waits and
// turns them into run-state changes, state events and log lines.
#pragma once
#include <cstdint>

struct _DEBUG_EVENT;

void PumpDebugEvents();
// An event received by someone else (a code block's wait) and left for the pump, not continued:
// the next PumpDebugEvents handles it first as if it had just arrived.
void DeferDebugEvent(const struct _DEBUG_EVENT* event);
// The code of the exception that stopped the program, 0 when none.
uint32_t LastExceptionCode();
void ClearLastException();
// Waits at most `ms` for one debug event and handles it; false when none came.
bool PumpOneEvent(uint32_t ms);
