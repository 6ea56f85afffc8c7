// Stepping and the data guards on the Win32 engine: start, stop and the pump's two calls.
#pragma once
#include <cstdint>

void SteppingInit();
void SteppingDone();
// What a single-step exception of a thread is to the guards: no guard's; a guard's whose
// condition does not hold (its hit is cleared and the thread may run on at once, no stop and no
// history entry); or a guard's that stops the program.
enum GuardAnswer : int { GUARD_None = 0, GUARD_Miss = 1, GUARD_Stop = 2 };
int GuardOnThread(uint32_t thread_id);
// Gives a thread the program creates the guards' debug registers.
void GuardsOnNewThread(void* thread);
// Handles the program's debug events one by one until it stops or `ms` pass: a step's stop is
// shown at once, not at the next tick. Answers whether it is no longer running.
bool AwaitStop(uint32_t ms);
