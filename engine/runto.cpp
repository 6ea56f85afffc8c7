// The temporary breakpoint and run-until.
#include "engine/runto.h"

#include <windows.h>

#include "app/notify.h"
#include "engine/events.h"
#include "engine/memory.h"
#include "engine/program.h"
#include "engine/registers.h"

namespace {

constexpr uint8_t INT3 = 0xCC;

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
  if (ReadMemoryRaw(address, 1, &byte) != 1 || WriteMemoryRaw(address, 1, &INT3) != 1) return false;
  temp_address = address;
  temp_byte = byte;
  return true;
}

void RemoveTemporaryBreakpoint() {
  if (!temp_address) return;
  WriteMemoryRaw(temp_address, 1, &temp_byte);
  temp_address = 0;
}

void RearmTemporaryBreakpoint(uint8_t byte) {
  if (!temp_address) return;
  temp_byte = byte;
  WriteMemoryRaw(temp_address, 1, &INT3);
}

bool RunTo(uint32_t target) {
  if (RunState() != RUN_Paused || target == 0) return false;
  if (!SetTemporaryBreakpoint(target)) return false;
  run_to = {1, Registers.eip, target};
  ResumePoint();
  ResumeThread((HANDLE)ProgramThreadHandle());
  SetRunState(RUN_Running);
  RaiseNotification(NTF_RunState);
  SendStateEvent(EVN_Run);
  return true;
}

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
