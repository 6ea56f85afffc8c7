// What stepping and the data guards ask of the debugged program, as one table of operations.
// The engine binds its Win32 side at start-up; the unit tests bind a scripted fake, so the state
// machines run and are tested without a debugged process.
#pragma once
#include <cstdint>

#include "engine/registers.h"

struct StepHost {
  // The debugged thread's snapshot as read at its last stop.
  RegisterSnapshot* (*registers)();
  // Holds the debugged thread still (SuspendThread) or lets it go again; reads its registers
  // into the current snapshot (ReadRegisters).
  bool (*hold_thread)(bool hold);
  bool (*read_registers)();
  // Writes a snapshot back to the paused thread (and makes it the current one).
  bool (*write_registers)(const RegisterSnapshot* in);
  // Sets or clears the trap flag of the paused thread, in the snapshot too.
  bool (*set_trap_flag)(bool on);
  // The program's bytes, breakpoints shown as the program's own.
  uint32_t (*read_memory)(uint32_t address, uint32_t size, void* out);
  // The one temporary breakpoint: set at an address (saving its byte), removed, where it is.
  bool (*set_temporary)(uint32_t address);
  void (*remove_temporary)();
  uint32_t (*temporary)();
  // Writes 0xCC (arm) or the saved byte (lift) of every user breakpoint in [from, to).
  void (*breakpoint_bytes)(uint32_t from, uint32_t to, bool arm);
  // ResumePoint, ResumeThread and RUN_Running: the paused thread runs on; with `over_lifted`
  // the user breakpoints under EIP are lifted for one trap step and armed again.
  void (*resume)(bool over_lifted);
  int (*run_state)();
  // The exception that stopped the program; clearing it marks the stop as consumed.
  uint32_t (*last_exception)();
  void (*clear_exception)();
  // NTF_RunState and EVN_Run once a command has let the program run.
  void (*announce_run)();
  // DR0..DR3 and DR7 on every thread of the program (and on threads created later).
  bool (*write_debug_registers)(const uint32_t address[4], uint32_t dr7);
  // DR6 of the debugged thread, and clearing it after a guard hit.
  bool (*read_dr6)(uint32_t* dr6);
  void (*clear_dr6)();
  // The expression language: the location and size of a guard's address expression, and
  // whether a guard condition holds.
  bool (*guard_location)(const char* expression, uint32_t* address, uint32_t* size);
  bool (*condition)(const char* text);
};

// Binds the operations (kept by pointer); none unbinds, and then every command does nothing.
void SetStepHost(const StepHost* host);
const StepHost* StepHostOps();
