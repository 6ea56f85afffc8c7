// User breakpoints: a record table of records on the zone heap, an address index over the
// resolved ones, and the per-address arming that lets several records share one 0xCC.
//
//   AddBreakpoint / DeleteBreakpoint / ToggleBreakpoint   the user's, plug-ins', workspace's
//   ResolveBreakpoints                                    every EVN_Update
//   SetBreakpointBytes                                    lift and arm around resumes and steps
//   HideBreakpointBytes / TakeWrittenBreakpointBytes      what memory reads and writes see
#include "engine/breakpoints.h"

#include <cstdio>
#include <cstring>

#include "core/index.h"
#include "core/log.h"
#include "core/notify.h"
#include "core/tab.h"
#include "core/zone.h"
#include "engine/pagecache.h"
#include "engine/registers.h"
#include "engine/step.h"
#include "engine/target.h"
#include "engine/tio.h"
#include "expr/exprval.h"
#include "expr/sym.h"

namespace {

TABLE table;                     // slots of BreakpointRecord pointers
INDEX by_address;                // slots of the resolved breakpoints, ascending address
ClearHook clear_hook = nullptr;  // guards, steps and the last exception, cleared with us
bool started = false;            // between InitBreakpoints and DoneBreakpoints

BreakpointRecord* At(uint32_t slot) {
  return *(BreakpointRecord**)tab_record(&table, (int32_t)slot);
}

int CompareAddress(const void* key, uintptr_t, uint32_t slot) {
  uint32_t a = *(const uint32_t*)key, b = At(slot)->address;
  return a < b ? -1 : a > b ? 1 : 0;
}

// Position in the index of the first breakpoint at or above the address.
int32_t FirstPosition(uint32_t address) {
  int32_t lo = 0, hi = by_address.num;
  while (lo < hi) {
    int32_t mid = lo + (hi - lo) / 2;
    uint32_t slot;
    idx_at(&by_address, mid, &slot);
    if (At(slot)->address < address)
      lo = mid + 1;
    else
      hi = mid;
  }
  return lo;
}

// Any record at the address (the group's state is the same in each).
BreakpointRecord* AnyAt(uint32_t address) {
  uint32_t slot;
  return address && idx_find(&by_address, &address, &slot) ? At(slot) : nullptr;
}

template <typename Fn>
void ForEachAt(uint32_t address, Fn fn) {
  for (int32_t pos = FirstPosition(address); pos < by_address.num; pos++) {
    uint32_t slot;
    idx_at(&by_address, pos, &slot);
    BreakpointRecord* r = At(slot);
    if (r->address != address) break;
    fn(r);
  }
}

// The program's byte at an address where the temporary breakpoint may stand.
bool ProgramByte(uint32_t address, uint8_t* byte) {
  if (address == TemporaryBreakpoint()) {
    *byte = TemporaryBreakpointByte();
    return true;
  }
  return tio_read(address, byte, 1) == 1;
}

bool WriteByte(uint32_t address, uint8_t byte) {
  if (tio_write(address, &byte, 1) == 1) return true;
  log_printf("Cannot write the breakpoint byte at %X (error %u)\n", address, tio_last_error());
  return false;
}

// Arms the address once for every record there. False when the program cannot be changed
// there (the records keep their address and are tried again at the next update).
bool ArmAt(uint32_t address) {
  BreakpointRecord* any = AnyAt(address);
  if (!any) return false;
  if (any->armed) return true;
  uint8_t byte = any->saved;
  bool have = any->lifted;  // a lifted group still knows the program's byte
  if (!have && !ProgramByte(address, &byte)) return false;
  if (!WriteByte(address, INT3_BYTE)) return false;
  ForEachAt(address, [byte](BreakpointRecord* r) {
    r->saved = byte;
    r->armed = 1;
    r->lifted = 0;
  });
  return true;
}

// Puts the program's byte back (the temporary breakpoint keeps a 0xCC that stands there too).
void DisarmAt(uint32_t address, bool lifted) {
  BreakpointRecord* any = AnyAt(address);
  if (!any) return;
  if (any->armed && address != TemporaryBreakpoint()) WriteByte(address, any->saved);
  ForEachAt(address, [lifted](BreakpointRecord* r) {
    r->armed = 0;
    r->lifted = lifted;
  });
}

// Joins the record to the group at its address, or starts one.
void Attach(BreakpointRecord* r, uint32_t address) {
  r->address = address;
  r->armed = r->lifted = 0;
  if (!address) return;
  BreakpointRecord* group = AnyAt(address);
  if (group) {
    r->saved = group->saved;
    r->armed = group->armed;
    r->lifted = group->lifted;
  }
  idx_insert(&by_address, &address, r->slot);
  if (!group) ArmAt(address);
}

// Leaves the group; the last one out puts the program's byte back.
void Detach(BreakpointRecord* r) {
  uint32_t address = r->address;
  if (!address) return;
  bool last = true;
  ForEachAt(address, [&](BreakpointRecord* other) {
    if (other != r) last = false;
  });
  if (last) DisarmAt(address, false);
  idx_remove(&by_address, &address, r->slot);
  r->address = 0;
  r->armed = r->lifted = 0;
}

}  // namespace

void InitBreakpoints() {
  if (started) DoneBreakpoints();
  tab_init_for<BreakpointRecord*>(&table);
  idx_init(&by_address);
  idx_set_compare(&by_address, CompareAddress, 0);
  started = true;
}

void DoneBreakpoints() {
  if (!started) return;
  int32_t slot = -1;
  while (tab_next(&table, &slot)) DeleteBreakpoint(At((uint32_t)slot));
  idx_free(&by_address);
  tab_free(&table);
  started = false;
}

void SetClearBreakpointsHook(ClearHook hook) { clear_hook = hook; }

uint32_t ResolveBreakpointExpression(const char* expression) {
  return expression && *expression ? expr_address(expression) : 0;
}

BreakpointRecord* AddBreakpoint(const char* expression) {
  if (!started || !expression) return nullptr;
  int32_t slot;
  tab_new(&table, &slot, nullptr);
  BreakpointRecord* r = (BreakpointRecord*)zone_alloc(sizeof(BreakpointRecord));
  memset(r, 0, sizeof *r);
  *(BreakpointRecord**)tab_record(&table, slot) = r;
  r->slot = (uint32_t)slot;
  size_t n = strnlen(expression, BREAKPOINT_TEXT_SIZE - 1);
  r->expression = (char*)zone_alloc(n + 1);
  memcpy(r->expression, expression, n);
  r->expression[n] = 0;
  Attach(r, ResolveBreakpointExpression(r->expression));
  RaiseNotification(NTF_Breakpoints);
  return r;
}

void DeleteBreakpoint(BreakpointRecord* r) {
  if (!started || !r) return;
  Detach(r);
  tab_release(&table, (int32_t)r->slot, nullptr);
  zone_free(r->expression);
  zone_free(r);
  RaiseNotification(NTF_Breakpoints);
}

void ToggleBreakpoint(uint32_t address) {
  if (!address) return;
  if (BreakpointRecord* r = AnyAt(address)) {
    // Every record at the address goes: a toggle leaves the byte as it was before.
    while ((r = AnyAt(address))) DeleteBreakpoint(r);
    return;
  }
  char text[SYM_TEXT_MAX];
  sym_text(address, address, true, text);
  BreakpointRecord* r = AddBreakpoint(text);
  // A text that reads back elsewhere (a name defined twice) must not move the breakpoint.
  if (r && r->address != address) {
    Detach(r);
    zone_free(r->expression);
    char number[16];
    snprintf(number, sizeof number, "0x%X", address);
    r->expression = zone_strdup(number);
    Attach(r, address);
  }
}

bool HasBreakpointAt(uint32_t address) { return AnyAt(address) != nullptr; }

bool AnyBreakpointIn(uint32_t from, uint32_t to) {
  if (!started || from >= to) return false;
  int32_t pos = FirstPosition(from);
  if (pos >= by_address.num) return false;
  uint32_t slot;
  idx_at(&by_address, pos, &slot);
  return At(slot)->address < to;
}

bool BreakpointArmedAt(uint32_t address) {
  BreakpointRecord* r = AnyAt(address);
  return r && r->armed;
}

BreakpointRecord* FindBreakpoint(const char* expression) {
  if (!started || !expression) return nullptr;
  for (int32_t slot = -1; tab_next(&table, &slot);) {
    BreakpointRecord* r = At((uint32_t)slot);
    if (strcmp(r->expression, expression) == 0) return r;
  }
  return nullptr;
}

BreakpointRecord* NextBreakpoint(BreakpointRecord* previous) {
  if (!started) return nullptr;
  int32_t slot = previous ? (int32_t)previous->slot : -1;
  return tab_next(&table, &slot) ? At((uint32_t)slot) : nullptr;
}

int32_t BreakpointCount() { return started ? tab_count(&table) : 0; }

int32_t SetBreakpointBytes(uint32_t from, uint32_t to, bool arm) {
  if (!started || from >= to) return 0;
  int32_t changed = 0;
  uint32_t last = 0;
  for (int32_t pos = FirstPosition(from); pos < by_address.num; pos++) {
    uint32_t slot;
    idx_at(&by_address, pos, &slot);
    BreakpointRecord* r = At(slot);
    if (r->address >= to) break;
    if (r->address == last) continue;  // the group was done with its first record
    last = r->address;
    if (arm && !r->armed) {
      if (ArmAt(r->address)) changed++;
    } else if (!arm && r->armed) {
      DisarmAt(r->address, true);
      changed++;
    }
  }
  return changed;
}

void ResolveBreakpoints() {
  if (!started) return;
  bool changed = false;
  for (int32_t slot = -1; tab_next(&table, &slot);) {
    BreakpointRecord* r = At((uint32_t)slot);
    uint32_t address = ResolveBreakpointExpression(r->expression);
    if (address != r->address) {
      Detach(r);
      Attach(r, address);
      changed = true;
    }
    if (r->address && !r->armed && !r->lifted) ArmAt(r->address);
  }
  if (changed) RaiseNotification(NTF_Breakpoints);
}

void ClearBreakpoints() {
  if (!started) return;
  int32_t slot = -1;
  while (tab_next(&table, &slot)) DeleteBreakpoint(At((uint32_t)slot));
  ClearRunTo();
  ClearLastException();
  if (clear_hook) clear_hook();
}

void ForgetBreakpointBytes() {
  if (!started) return;
  for (int32_t slot = -1; tab_next(&table, &slot);) {
    BreakpointRecord* r = At((uint32_t)slot);
    r->armed = r->lifted = 0;
  }
}

void HideBreakpointBytes(uint32_t address, uint32_t size, uint8_t* bytes) {
  if (!started || !by_address.num || !size) return;
  for (int32_t pos = FirstPosition(address); pos < by_address.num; pos++) {
    uint32_t slot;
    idx_at(&by_address, pos, &slot);
    BreakpointRecord* r = At(slot);
    if (r->address - address >= size) break;
    if (r->armed) bytes[r->address - address] = r->saved;
  }
}

void TakeWrittenBreakpointBytes(uint32_t address, uint32_t size, const uint8_t* written) {
  if (!started || !by_address.num || !size) return;
  uint32_t last = 0;
  for (int32_t pos = FirstPosition(address); pos < by_address.num; pos++) {
    uint32_t slot;
    idx_at(&by_address, pos, &slot);
    BreakpointRecord* r = At(slot);
    if (r->address - address >= size) break;
    if (r->address == last) continue;
    last = r->address;
    uint8_t byte = written[r->address - address];
    bool armed = r->armed;
    ForEachAt(r->address, [byte](BreakpointRecord* g) { g->saved = byte; });
    if (armed) WriteByte(r->address, INT3_BYTE);
  }
}

extern "C" void QK_CALL QK_SetBreakpoint(uint32_t address, int32_t enable) {
  if (HasBreakpointAt(address) != (enable != 0)) ToggleBreakpoint(address);
}

// ---- the temporary breakpoint ---------------------------------------------------------
// Kept here with the user breakpoints: every 0xCC of the debugger lives in this one module,
// which the memory's reads and writes ask.

namespace {

uint32_t temp_address = 0;  // the temporary breakpoint, 0 when none
uint8_t temp_byte = 0;      // the program's byte under it

// One byte of the temporary breakpoint written; a cached page holding it is stale from now.
uint32_t WriteTemporaryByte(uint32_t address, uint8_t byte) {
  uint32_t put = tio_write(address, &byte, 1);
  InvalidatePageCache();
  return put;
}

}  // namespace

uint32_t TemporaryBreakpoint() { return temp_address; }
uint8_t TemporaryBreakpointByte() { return temp_byte; }

bool SetTemporaryBreakpoint(uint32_t address) {
  RemoveTemporaryBreakpoint();
  uint8_t byte;
  if (tio_read(address, &byte, 1) != 1) return false;
  HideBreakpointBytes(address, 1, &byte);  // a user breakpoint there knows the program's byte
  if (WriteTemporaryByte(address, INT3_BYTE) != 1) return false;
  temp_address = address;
  temp_byte = byte;
  return true;
}

void RemoveTemporaryBreakpoint() {
  if (!temp_address) return;
  // A user breakpoint at the same address keeps its 0xCC.
  if (!BreakpointArmedAt(temp_address)) WriteTemporaryByte(temp_address, temp_byte);
  temp_address = 0;
}

void LiftTemporaryBreakpoint() {
  if (temp_address && !BreakpointArmedAt(temp_address)) WriteTemporaryByte(temp_address, temp_byte);
}

void ArmTemporaryBreakpoint() {
  if (temp_address) WriteTemporaryByte(temp_address, INT3_BYTE);
}

void RearmTemporaryBreakpoint(uint8_t byte) {
  if (!temp_address) return;
  temp_byte = byte;
  WriteTemporaryByte(temp_address, INT3_BYTE);
}
