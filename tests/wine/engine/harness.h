// Driving the engine without the window: start a target, pump its events, record the state
// events the engine sends.
#pragma once
#include <windows.h>

#include <string>
#include <vector>

#include "engine/events.h"

// Full Windows path of a target program built into bin/targets/.
std::string TargetPath(const char* name);

// The state events sent since the last ClearEvents.
extern std::vector<int> Events;
void ClearEvents();

// Starts the engine modules (notifications, engine, regions) with the recorder as sink; stops them.
void HarnessStart();
void HarnessStop();

// A test's own reaction to the state events, after the shell's (none by default).
void SetExtraEventReaction(void (*reaction)(int event));

// Handles this process holds, counted by probing every handle value with GetHandleInformation
// (GetProcessHandleCount answers 0 under Wine).
int32_t OwnHandleCount();

// Pumps debug events until `done` answers true, or `ms` pass without a debug event (at most
// PUMP_UNTIL_BOUND_MS in all); answers done's last answer.
constexpr DWORD PUMP_UNTIL_BOUND_MS = 180000;
bool PumpUntil(bool (*done)(), DWORD ms = 10000);
bool IsPaused();
bool IsExited();

// Starts the target and brings it to its entry point the way the shell does: the loader
// breakpoint, EVN_Initiate, run-until to the entry. Answers whether it stopped there.
bool StartToEntry(const char* name);
// From the entry, runs the program on to its next stop (a compiled-in int3).
bool RunToNextStop();

// For the benchmarks: seconds on the performance counter, and the middle value of a set of
// timings (0 for none).
double Now();
double Median(std::vector<double> v);

// BenchFailed and BenchGoal: a benchmark that could not measure, and a goal's closing line, the
// same for the native and the Win32 benchmarks. A debugged program, if any, ends with the
// benchmark's exit: the system kills a debuggee its debugger left.
#include "bench/goal.h"
// Whether the run asked for a benchmark's section by name (every section without arguments).
bool BenchWanted(int argc, char** argv, const char* name);
