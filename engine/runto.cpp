// The temporary breakpoint, shared by run-until and stepping.
#include "engine/runto.h"

#include "engine/breakpoints.h"
#include "engine/memory.h"
#include "engine/program.h"
#include "engine/registers.h"

namespace {

uint32_t temp_address = 0;  // the temporary breakpoint, 0 when none
uint8_t temp_byte = 0;      // the program's byte under it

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
