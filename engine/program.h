// The debugged program: one at a time, and in it one debugged thread. Its life cycle (start,
// attach, thread switch, run/pause, unload, restart), its run state and the queries every other
// module consults. Announces changes through state events and NTF_RunState.
//
//   StartProgram / AttachProcess   -> RUN_Started / RUN_Running, EVN_Update, EVN_Load
//   first exception (pump)         -> RUN_Paused, EVN_Update, EVN_Pause, then EVN_Initiate
//   RunPause                       RUN_Running <-> RUN_Paused
//   exit event (pump)              -> RUN_Exited, EVN_Exit; the event is held until unload
//   CloseProgram                   -> RUN_Closing, EVN_Unload, RUN_None, EVN_Update
#pragma once
#include <cstdint>

enum RunStateCode : int {
  RUN_None = 0,     // no program
  RUN_Started = 1,  // created under the debugger, its first debug exception not yet seen
  RUN_Running = 2,  // the debugged thread runs
  RUN_Paused = 3,   // the debugged thread is suspended by the debugger, the snapshot is current
  RUN_Exited = 4,   // the process's exit event arrived and is held (not yet continued)
  RUN_Closing = 5,  // transient, while unloading
};

constexpr uint32_t PROGRAM_PATH_SIZE = 260;
constexpr uint32_t NO_PROGRAM_ID = 0xFFFFFFFF;

// Start and stop of the debug engine (the shell's order: after settings).
void EngineInit();
void EngineDone();

bool StartProgram(const char* path);
bool AttachProcess(uint32_t process_id);
bool SwitchThread(uint32_t thread_id);
bool CloseProgram();
bool RestartProgram();
void RunPause();
// Called just before every ResumeThread that lets the program run on: a new CPU-time baseline
// and the register history (which the stepping module keeps).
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

// For the engine's own modules: the Win32 handles (HANDLE) of the process and thread.
void* ProgramProcessHandle();
void* ProgramThreadHandle();
// For the pump.
void SetRunState(int state);
void SetProgramImage(uint32_t base, uint32_t entry);
// The exit event arrived on `thread_id` with `code`; it stays held until CloseProgram.
void HoldExitEvent(uint32_t thread_id, uint32_t code);

// Hooks for the register history of the stepping module; none by default.
using ResumeHook = void (*)();
void SetResumeHook(ResumeHook hook);
// Lifting user breakpoints in [start, end) before a resume; none by default.
using LiftBreakpointsFn = void (*)(uint32_t start, uint32_t end);
void SetLiftBreakpointsHook(LiftBreakpointsFn hook);
