// Stepping and the data guards bound to the engine: the operations of StepHost on the program,
// the pump's hooks, the debug registers of every thread, and the wait that shows a step's stop
// at once.
#pragma once
#include <cstdint>

// Start and stop, with the engine.
void SteppingInit();
void SteppingDone();

// What a single-step exception of a thread is to the guards, asked before anything stops: no
// guard's; a guard's whose condition does not hold (its hit is cleared and the thread runs on at
// once: no stop, no history entry); or a guard's that stops the program (*slot).
enum GuardAnswer : int { GUARD_None = 0, GUARD_Miss = 1, GUARD_Stop = 2 };
int GuardOnThread(uint32_t thread_id, void* thread, int32_t* slot);
// Gives a thread the program creates the guards' debug registers.
void GuardsOnNewThread(void* thread);

// Handles the program's debug events one by one until it stops or `ms` pass, so that a step's
// stop shows without waiting for the next tick. Answers whether it is no longer running.
bool AwaitStop(uint32_t ms);
