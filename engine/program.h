// The debugged program: one at a time, and in it one debugged thread. Its life cycle (start,
// attach, thread switch, run/pause, unload, restart), the one stop and the one resume routine,
// and the queries every other module consults. Announces changes through state events and
// NTF_RunState.
//
//   StartProgram / AttachProcess   -> RUN_Started / RUN_Running, EVN_Update, EVN_Load
//   first exception (pump)         -> RUN_Paused, EVN_Update, EVN_Pause, then EVN_Initiate
//   RunPause                       RUN_Running <-> RUN_Paused (StopProgram / ResumeProgram)
//   exit event (pump)              -> RUN_Exited, EVN_Exit; the event is held until unload
//   CloseProgram                   -> RUN_Closing, EVN_Unload, RUN_None, EVN_Update
//
// Stopping and resuming happen in exactly two places. StopProgram suspends the debugged thread,
// reads the snapshot and empties the page cache; AnnounceStop tells everyone, once. ResumeProgram
// lifts the user breakpoints under EIP (they are armed again after one trap-flag step of that
// instruction), lets go of threads parked by the pump, empties the page cache, resumes and
// tells everyone, once.
#pragma once
#include <cstdint>

#include "engine/target.h"

// The life cycle's own start and stop (engine/engine.h starts and stops the whole engine).
void ProgramInit();
void ProgramDone();

bool StartProgram(const char* path);
bool AttachProcess(uint32_t process_id);
bool SwitchThread(uint32_t thread_id);
// A paused program is ended, a running one let go (detached: it runs on by itself).
bool CloseProgram();
// CloseProgram as the debugger ends: a program that still runs is terminated (and logged so)
// rather than left for the system to end as its debugger goes.
bool CloseProgramAtQuit();
// The system's error code of the last StartProgram that could not create the process, and its
// message with the insert "%1" filled with that program's path; false when the system has none.
uint32_t StartProgramError();
constexpr uint32_t STOP_REASON_SIZE = 300;
bool StartProgramReason(char* out, uint32_t size);
// `text` with every "%1" replaced by `value`, cut to `size`.
void FillInsert(const char* text, const char* value, char* out, uint32_t size);
// A running program is ended, and its exit waited for, before the same path starts again.
bool RestartProgram();
void RunPause();
// Called just before every resume that lets the program run on: a new CPU-time baseline and
// the register history (which the stepping module keeps).
void ResumePoint();

int RunState();
// Copies the path (PROGRAM_PATH_SIZE bytes) and answers whether a program is loaded.
bool ProgramPath(char* out);
uint32_t ProgramProcessId();
uint32_t ProgramThreadId();
uint32_t ExitCode();
// Kernel + user time of the debugged thread since the last resume, 100 ns units.
uint64_t ThreadCpuTime();
// Load address of the program's executable and its entry point (0 until known): the entry the
// module list read from the image, else the start address of the process creation event.
uint32_t ProgramImageBase();
uint32_t ProgramEntryPoint();
// Where the image's entry point comes from (the module list's ImageEntryPoint); none by default.
void SetImageEntrySource(uint32_t (*source)());

// The process and thread handles (opaque), for the engine's modules and its tests.
void* ProgramProcessHandle();
void* ProgramThreadHandle();
void SetProgramImage(uint32_t base, uint32_t entry);

// ---- the stop and the resume ----------------------------------------------------------------

// Suspends the debugged thread (unless it is already held), RUN_Paused, reads the snapshot and
// empties the page cache. A re-arm step of the thread still open ends here: its breakpoints are
// armed again and the trap flag cleared. Answers whether the thread could be suspended.
bool StopProgram();
// NTF_RunState, EVN_Update, EVN_Pause; breakpoints still lifted by a re-arm step are armed.
void AnnounceStop();

enum ResumeFlags : uint32_t {
  RESUME_Announce = 0x1,    // NTF_RunState and EVN_Run (a user's run; a step's inner resumes
                            // stay quiet)
  RESUME_OverLifted = 0x2,  // lift the user breakpoints under EIP, step that one instruction
                            // with the trap flag and arm them again
};
// Only when paused: ResumePoint, parked threads let go, ResumeThread, RUN_Running.
bool ResumeProgram(uint32_t flags);

// ---- for the pump --------------------------------------------------------------------------

// Makes another thread of the program the debugged one, taking over `handle` (a handle of our
// own). The previous thread is left as it is: running, or suspended and then parked.
void AdoptThread(uint32_t thread_id, void* handle);
// A thread the debugger holds suspended beside the debugged one (it hit a breakpoint while the
// program was paused); it is resumed, and its handle closed, at the next ResumeProgram.
void ParkThread(uint32_t thread_id, void* handle);
int32_t ParkedThreadCount();
// The re-arm step of a resume in progress on a thread (it need not be the debugged one any
// more: the debugged thread may have changed since).
bool RearmStepPending(uint32_t thread_id);
// Ends it: breakpoints armed again, and the trap flag cleared unless the thread is gone.
// Answers whether the thread had one.
bool EndRearmStep(uint32_t thread_id, bool clear_trap);
// The exit event arrived on `thread_id` with `code`; it stays held until CloseProgram.
void HoldExitEvent(uint32_t thread_id, uint32_t code);
// SuspendChecked, ResumeChecked and SetTrapFlag live beside the seam.
#include "engine/threadhold.h"

// Hooks for the register history of the stepping module; none by default.
using ResumeHook = void (*)();
void SetResumeHook(ResumeHook hook);
// The pump's wait for the exit event of a program the debugger ended (Restart); none by default.
using ExitWaitHook = bool (*)(uint32_t ms);
void SetExitWaitHook(ExitWaitHook hook);
