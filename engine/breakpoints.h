// User breakpoints: address expressions kept as text, resolved again whenever the program's
// modules change, armed as the byte 0xCC over the first byte of an instruction with the
// program's own byte saved in the record.
//
// Two expressions that resolve to one address share the program's byte: the first one armed
// there saves it, the others take it from the breakpoint already standing there, and the 0xCC
// goes only when the last of them leaves the address. An address is thus armed once and its
// saved byte is always the program's own.
//
// States of a breakpoint: unresolved (address 0), armed (0xCC in the program), lifted (the
// program's byte put back for a moment: a resume over it or a step; armed again after).
#pragma once
#include <cstdint>

#include "core/qkcall.h"

constexpr uint8_t INT3_BYTE = 0xCC;
constexpr uint32_t BREAKPOINT_TEXT_SIZE = 260;  // longest expression kept, NUL included

struct BreakpointRecord {
  uint32_t slot;     // slot in the breakpoint table
  char* expression;  // the address expression as entered (a zone copy)
  uint32_t address;  // the resolved address, 0 while the expression does not resolve
  uint8_t saved;     // the program's byte at the address
  uint8_t armed;     // the program holds 0xCC at the address on this record's behalf
  uint8_t lifted;    // lifted by SetBreakpointBytes; ResolveBreakpoints leaves it alone
};

// Start and stop (the shell's order: with the engine). Stop deletes every breakpoint.
void InitBreakpoints();
void DoneBreakpoints();

// The address an expression names (the expression language's address of its value), 0 when
// it names none.
uint32_t ResolveBreakpointExpression(const char* expression);

BreakpointRecord* AddBreakpoint(const char* expression);
void DeleteBreakpoint(BreakpointRecord* record);
// 0 does nothing. Deletes the breakpoint at the address, or adds one with its symbolic text.
void ToggleBreakpoint(uint32_t address);
bool HasBreakpointAt(uint32_t address);
// Any breakpoint with from <= address < to.
bool AnyBreakpointIn(uint32_t from, uint32_t to);
// The program holds a user breakpoint's 0xCC at the address.
bool BreakpointArmedAt(uint32_t address);
// The first breakpoint in slot order whose expression equals the text (case-sensitive).
BreakpointRecord* FindBreakpoint(const char* expression);
// Slot order; none starts, none ends.
BreakpointRecord* NextBreakpoint(BreakpointRecord* previous);
int32_t BreakpointCount();
// Every breakpoint with from <= address < to, ascending: 0xCC (arm) or the saved byte (lift).
// Answers how many addresses changed.
int32_t SetBreakpointBytes(uint32_t from, uint32_t to, bool arm);
// Every EVN_Update: resolve each expression again, move what moved, arm what is not armed.
void ResolveBreakpoints();
// Deletes every breakpoint, drops a run-until with its temporary breakpoint and the last
// exception code, then clears what else hangs on them (guards, steps: SetClearBreakpointsHook).
void ClearBreakpoints();
// The rest of ClearBreakpoints, from the modules that own it (guards, stepping, the pump).
using ClearHook = void (*)();
void SetClearBreakpointsHook(ClearHook hook);
// Forgets where breakpoints were armed without touching the program (it is gone).
void ForgetBreakpointBytes();

// For the memory module: replaces the 0xCC of every armed breakpoint in [address, address +
// size) in `bytes` by its saved byte; after a write takes the newly written bytes as saved bytes
// and writes 0xCC over them again.
void HideBreakpointBytes(uint32_t address, uint32_t size, uint8_t* bytes);
void TakeWrittenBreakpointBytes(uint32_t address, uint32_t size, const uint8_t* written);

// Exported: toggles when HasBreakpointAt(address) differs from `enable`.
extern "C" void QK_CALL QK_SetBreakpoint(uint32_t address, int32_t enable);

// ---- the temporary breakpoint ---------------------------------------------------------
// One address with 0xCC over the program's byte, shared by run-until and stepping (RunTo and
// FinishRunTo are engine/step.h's).

// Address of the temporary breakpoint, 0 when none, and the program byte under it.
uint32_t TemporaryBreakpoint();
uint8_t TemporaryBreakpointByte();
// Saves the byte at the address and writes 0xCC there; false when memory cannot be changed.
bool SetTemporaryBreakpoint(uint32_t address);
void RemoveTemporaryBreakpoint();
// Puts the program's byte back for a moment (another thread steps over it) and arms it again.
void LiftTemporaryBreakpoint();
void ArmTemporaryBreakpoint();
// Takes the program's byte from `byte` (a write over the breakpoint) and re-arms it.
void RearmTemporaryBreakpoint(uint8_t byte);
