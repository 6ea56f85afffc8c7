// The debug event pump: called every tick, drains the pending debug events and turns them into
// run-state changes, state events and log lines. One handler serves every wait: the pump's, and
// the code block's, whose filter claims its own event and hands the rest on.
//
// Events of any thread of the debugged process count. Exceptions the debugger caused (its
// breakpoints, its trap-flag steps, guard hits) are its own; every other exception stops the
// program at its first chance and then goes to the program's own handlers when it resumes.
#pragma once
#include <cstdint>

#include "engine/target.h"
#include "engine/tio.h"

constexpr uint32_t PUMP_POLL_MS = 1;         // wait per poll
constexpr uint32_t PUMP_BUDGET_MS = 15;      // a drain ends after this much of the tick
constexpr uint32_t PUMP_BURST_GAP_MS = 3;    // ... or when a burst pauses this long
constexpr uint32_t DEBUG_STRING_CHUNK = 79;  // characters of a debug string logged at a time
constexpr int DEBUG_STRING_READ_TRIES = 5;   // reads of a piece of a debug string before it fails
constexpr uint32_t STOP_TEXT_SIZE = 260;     // StopDescription's and LastErrorText's buffers

void PumpInit();
void PumpDone();

// The tick's drain. A call made while one runs (a message loop inside a state event) returns
// at once.
void PumpDebugEvents();

// ---- the one filtered wait ---------------------------------------------------------------

enum WaitResult : int {
  WAIT_Timeout = 0,  // nothing arrived
  WAIT_Handled = 1,  // an event arrived and went to the handler
  WAIT_Claimed = 2,  // the filter claimed it: in *out, not continued (the caller continues it)
};
// Answers true for the events the waiting caller takes itself.
using EventClaim = bool (*)(const TargetEvent& event, void* data);
// Waits at most `ms` for one event; with no filter (or one that declines) it goes to the handler.
int WaitTargetEvent(EventClaim claim, void* data, uint32_t ms, TargetEvent* out);
// Handles events until the exit event of the program has arrived, at most `ms`: true when the
// process is gone.
bool AwaitTargetExit(uint32_t ms);
// The debug event being handled, for the state events it causes (a LOAD_DLL's base for the
// module refresh, which may run before the system's own lists show the library); none while
// no event is being handled.
const TargetEvent* HandledDebugEvent();
// Debug events that went to the handler since the engine started: a waiter tells a program that
// is busy (events keep coming) from one that went quiet.
uint32_t HandledEventCount();
// Every continue goes through here: the program runs again, so the page cache is emptied.
bool ContinueTargetEvent(const TargetEvent& event, uint32_t how);

// ---- what the last stop was --------------------------------------------------------------

// The exception that stopped the program and the guard that fired there are the target
// record's (LastExceptionCode, GuardHit in engine/target.h).
// "Access violation", "Breakpoint '<guard expression>'", "Unknown exception 0x%X"; false when
// the last stop was not an exception. `text` holds STOP_TEXT_SIZE bytes.
bool StopDescription(char* text);
// The system's message for the snapshot's last-error value; false when it is 0.
bool LastErrorText(char* text);

// ---- hooks of the stepping and guard modules ---------------------------------------------

struct PumpHooks {
  // ContinueStep: false when no step is in progress; otherwise the step went on or ended.
  bool (*continue_step)();
  // Drops a step in progress (an exception that is no part of it stopped the program).
  void (*drop_step)();
  // CheckGuardHit on a single step that is no step's: true when a guard caused it (the program
  // then stays paused or was resumed by a false condition).
  bool (*check_guard_hit)();
  // The address expression of a guard slot, for StopDescription; false when none.
  bool (*guard_expression)(int32_t slot, char* text, uint32_t size);
  // A single step of any thread, before anything stops: 0 no guard's, 1 a guard whose condition
  // does not hold (the thread goes on at once), 2 a guard that stops the program (*slot).
  int (*guard_on_thread)(uint32_t thread_id, void* thread, int32_t* slot);
  // A thread the program created (the event's handle).
  void (*thread_created)(void* thread);
};
// Told of the program's image and every DLL event before the EVN_Update that follows: a load
// (with the image file's handle, open only for the call) or an unload, and the image's base.
using DllEventHook = void (*)(bool loaded, uint32_t base, void* file);
void SetDllEventHook(DllEventHook hook);
// Copies the non-null members; none removes them all.
void SetPumpHooks(const PumpHooks* hooks);
// The ids of the program's live threads.
int32_t ProgramThreadIds(const uint32_t** ids);
