// The target record: the one debugged program as the engine's lower layers see it. Handles,
// ids and the run state live here so that memory, registers, breakpoints and the pump read
// them without knowing the life cycle above them. Platform-free: handles are opaque.
//
//   target (this record)  <-  tio (the system seam)  <-  threadhold  <-  memory, registers,
//   breakpoints  <-  program (life cycle, stop and resume)  <-  pump  <-  codeblock, stepbind
//   <-  engine (start and stop order)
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

struct TargetRecord {
  int run_state;                 // RUN_*
  void* process;                 // the debugged process, none when no program
  void* thread;                  // the debugged thread (a handle of our own), none when none
  uint32_t process_id;           // 0 when none
  uint32_t thread_id;            // 0 when none
  uint32_t thread_block;         // linear address of the debugged thread's TIB, 0 until read
  uint32_t exit_code;            // from the exit event
  uint32_t exit_thread_id;       // thread the held exit event arrived on
  char path[PROGRAM_PATH_SIZE];  // full path of the image; empty when none
  uint32_t history_count;        // entries in the register history (stepping module)
  uint64_t cpu_baseline;         // kernel + user time of the thread at the last resume
  uint32_t image_base;           // where the executable is mapped, 0 until known
  uint32_t entry_point;          // its entry point, 0 until known
  // The last stop: the exception that caused it (0 when none) and the data guard that fired
  // there, as slot + 1 (0 when none), so that an emptied record says "no stop".
  uint32_t last_exception;
  int32_t guard_slot;
};

// The one debugged program. Written by the life cycle and the pump; read by everyone.
extern TargetRecord Target;

inline bool TargetLoaded() { return Target.run_state != RUN_None; }

// The code of the exception that stopped the program, 0 when none; clearing it marks the stop
// as consumed.
inline uint32_t LastExceptionCode() { return Target.last_exception; }
inline void ClearLastException() { Target.last_exception = 0; }
// The data guard (0..3) that stopped the program, -1 when none.
inline int32_t GuardHit() { return Target.guard_slot - 1; }
inline void SetGuardHit(int32_t slot) { Target.guard_slot = slot + 1; }
