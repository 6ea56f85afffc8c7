// The temporary breakpoint and run-until.
#include "engine/runto.h"

#include "engine/breakpoints.h"
#include "engine/memory.h"
#include "engine/program.h"
#include "engine/registers.h"

namespace {

struct RunToRecord {
  uint8_t active;   // a run-until is in progress
  uint32_t start;   // EIP when it began
  uint32_t target;  // where it stops
};

uint32_t temp_address = 0;  // the temporary breakpoint, 0 when none
uint8_t temp_byte = 0;      // the program's byte under it
RunToRecord run_to;         // the run-until in progress

}  // namespace

uint32_t TemporaryBreakpoint() { return temp_address; }
uint8_t TemporaryBreakpointByte() { return temp_byte; }

bool SetTemporaryBreakpoint(uint32_t address) {
  RemoveTemporaryBreakpoint();
  uint8_t byte;
  if (ReadMemoryRaw(address, 1, &byte) != 1) return false;
  HideBreakpointBytes(address, 1, &byte);  // a user breakpoint there knows the program's byte
  if (WriteMemoryRaw(address, 1, &INT3_BYTE) != 1) return false;
  temp_address = address;
  temp_byte = byte;
  return true;
}

void RemoveTemporaryBreakpoint() {
  if (!temp_address) return;
  // A user breakpoint at the same address keeps its 0xCC.
  if (!BreakpointArmedAt(temp_address)) WriteMemoryRaw(temp_address, 1, &temp_byte);
  temp_address = 0;
}

void LiftTemporaryBreakpoint() {
  if (temp_address && !BreakpointArmedAt(temp_address)) WriteMemoryRaw(temp_address, 1, &temp_byte);
}

void ArmTemporaryBreakpoint() {
  if (temp_address) WriteMemoryRaw(temp_address, 1, &INT3_BYTE);
}

void RearmTemporaryBreakpoint(uint8_t byte) {
  if (!temp_address) return;
  temp_byte = byte;
  WriteMemoryRaw(temp_address, 1, &INT3_BYTE);
}

bool RunTo(uint32_t target) {
  if (RunState() != RUN_Paused || target == 0) return false;
  if (!SetTemporaryBreakpoint(target)) return false;
  run_to = {1, Registers.eip, target};
  return ResumeProgram(RESUME_Announce | RESUME_OverLifted);
}

bool RunToActive() { return run_to.active != 0; }

bool FinishRunTo() {
  if (!run_to.active) return false;
  RemoveTemporaryBreakpoint();
  run_to = {};
  return true;
}

void ClearRunTo() {
  RemoveTemporaryBreakpoint();
  run_to = {};
}
