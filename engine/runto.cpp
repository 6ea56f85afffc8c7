// The temporary breakpoint, which run-until and stepping share.
#include "engine/runto.h"

#include <windows.h>

#include "engine/memory.h"

namespace {

constexpr uint8_t INT3 = 0xCC;

uint32_t temp_address = 0;  // the temporary breakpoint, 0 when none
uint8_t temp_byte = 0;      // the program's byte under it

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
