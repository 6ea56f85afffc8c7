// Stepping, run-until, step back and the trap-flag and temporary-breakpoint machinery behind
// them. Everything is driven by the exceptions the event pump hands over:
//
//   StepCommand / StartStep   lift the range's breakpoints, ContinueStep
//   ContinueStep              'T': one instruction under the trap flag
//                             "INT3": a call runs at full speed to its return address
//                             'P': one trap step past a return breakpoint hit by a deeper frame
//   RunTo / RunToReturn       the temporary breakpoint at a target, FinishRunTo at its stop
//   StepBack                  the newest recorded register state goes back to the thread
//
// The pump calls ContinueStepping, FinishRunTo, CheckGuardStop and HandleOtherStop; everything
// reaches the program through the operations of StepHost.
#pragma once
#include <cstdint>

enum StepState : uint32_t {
  STEP_None = 0,
  STEP_Trap = 0x54,        // 'T': the trap flag was set for one instruction
  STEP_Pass = 0x50,        // 'P': one trap step past the temporary breakpoint, to set it again
  STEP_Int3 = 0x494E5433,  // "INT3": the temporary breakpoint is set at the return address
};

struct StepRecord {
  uint32_t start;           // EIP when the step began
  uint32_t end;             // one past the last address of the stepped range
  uint32_t return_address;  // 0, or the address after a CALL just executed
  uint8_t over;             // 1: run over calls
  uint32_t state;           // a StepState
  uint32_t frame;           // ESP right after that CALL: where its return address lies
};

struct RunToRecord {
  uint32_t start;   // EIP when it began
  uint32_t target;  // where it stops
  uint32_t frame;   // 0, or the stack slot of the return address the target was read from
  uint32_t state;   // STEP_None while running, STEP_Pass while stepping past a deeper hit
};

// "Step into" (over = 0) and "Step over" (over = 1) of the shell.
void StepCommand(int over);
// Only when paused: steps the range [EIP, end).
bool StartStep(uint32_t end, int over);
// False when no step is in progress.
bool ContinueStep();
// Whether "Step into" runs over a call to this address instead of entering it.
bool ShouldTraceOver(uint32_t address);
// Only when paused and with a target other than 0.
bool RunTo(uint32_t target);
bool RunToActive();
// False when no run-until is in progress; ends it otherwise (or, when a deeper frame of the
// function reached the return breakpoint, steps past it and runs on).
bool FinishRunTo();
// Drops a run-until and its temporary breakpoint.
void ClearRunTo();
// Only when paused: runs to the current function's return address (EBP chain); false without
// a caller frame.
bool RunToReturn();
// Only when paused with a non-empty history.
bool StepBack();
// Whether the conditional jump at EIP jumps with the current flags; false for other instructions.
bool JumpTaken();
// The same for given bytes, EFLAGS and ECX: the Jcc forms, LOOP, LOOPE, LOOPNE and JECXZ (with
// an address-size prefix the last four use CX).
bool JumpTakenFor(const uint8_t* code, uint32_t size, uint32_t eflags, uint32_t ecx);

// The pump's calls, on an exception of the debugged thread once it is stopped. After a
// breakpoint exception at the temporary or a user breakpoint (EIP set back onto it), and after a
// single step: whether a step or run-until took it (if not, the pump goes on with FinishRunTo,
// respectively CheckGuardStop).
bool ContinueStepping();
// CheckGuardHit for the pump: a stop there (or a trap step that is nobody's) ends any step or
// run-until in progress.
bool CheckGuardStop();
// Any other stop: the step and run-until in progress are over.
void HandleOtherStop();

// Whether the debugged thread's next single-step exception belongs to a step or run-until (a
// trap step is due), not to a guard.
bool SteppingAwaitsTrap();
// ResumePoint's share: the current snapshot joins the history when it is a stop's state.
void RecordResume();
// Drops any step and run-until and the temporary breakpoint.
void ClearStepping();
const StepRecord* CurrentStep();
const RunToRecord* CurrentRunTo();
