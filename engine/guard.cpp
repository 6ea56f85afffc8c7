// The four guard slots and the debug-register values that arm them. The module keeps the DR0..DR3
// and DR7 values every thread of the program should carry; StepHost writes them to the threads.
#include "engine/guard.h"

#include <cstring>

#include "core/log.h"
#include "core/notify.h"
#include "core/umisc.h"
#include "core/zone.h"
#include "engine/stephost.h"
#include "engine/target.h"

char LastProposedGuard[GUARD_TEXT_SIZE];

namespace {

GuardSlot slots[GUARD_SLOTS];     // the guards
// Indexed by slot, so slot n always uses DRn. An entry means something only while dr7 enables its
// slot.
uint32_t addresses[GUARD_SLOTS];  // DR0..DR3 as last programmed
uint32_t dr7 = 0;                 // DR7 as last programmed

bool Valid(int slot) { return slot >= 0 && slot < GUARD_SLOTS; }
bool Empty(const char* text) { return !text || !text[0]; }

// A zone copy cut to the buffers GetGuard fills.
char* CopyText(const char* text) {
  char buf[GUARD_TEXT_SIZE];
  str_copy(buf, sizeof buf, text ? text : "");
  return zone_strdup(buf);
}

// The reset leaves both pointers null, so a slot can be freed twice in a row without harm.
void FreeSlot(GuardSlot* g) {
  if (g->expression) zone_free(g->expression);
  if (g->condition) zone_free(g->condition);
  *g = {};
}

void WriteRegisters() {
  const StepHost* host = StepHostOps();
  if (host) host->write_debug_registers(addresses, dr7);
}

}  // namespace

// Drops the text pointers without freeing them, so it must run on a fresh module or after
// GuardsDone; otherwise the zone copies leak.
void GuardsInit() {
  for (GuardSlot& g : slots) g = {};
  memset(addresses, 0, sizeof addresses);
  dr7 = 0;
  LastProposedGuard[0] = 0;
}

void GuardsDone() {
  for (GuardSlot& g : slots) FreeSlot(&g);
  dr7 = 0;
}

// The expression is resolved before anything is touched: when it yields no location, addresses and
// dr7 stay as they were.
bool ApplyGuard(int slot) {
  if (!Valid(slot)) return false;
  const StepHost* host = StepHostOps();
  uint32_t address = 0, size = 0;
  if (Empty(slots[slot].expression) || !host ||
      !host->guard_location(slots[slot].expression, &address, &size))
    return false;
  addresses[slot] = address;
  dr7 = GuardDr7(dr7, slot, size);
  if (!host->write_debug_registers(addresses, dr7)) {
    // Only dr7 is taken back. The new address stays in the array, where ArmedGuards does not look
    // at it.
    dr7 = GuardDr7Cleared(dr7, slot);
    log_printf("For some reason a guard cannot be created\n");
    return false;
  }
  log_printf("Guard [%i] is set to %X\n", slot, address);
  return true;
}

void ApplyGuards() {
  for (int i = 0; i < GUARD_SLOTS; i++) ApplyGuard(i);
}

// The old guard is withdrawn from the threads before its texts are freed. True means the slot was
// valid and the texts are stored, not that the guard is armed; ApplyGuards can try it again later.
// A null or empty expression leaves the slot free for AddGuard.
bool SetGuard(int slot, const char* expression, const char* condition) {
  if (!Valid(slot)) return false;
  dr7 = GuardDr7Cleared(dr7, slot);
  WriteRegisters();
  FreeSlot(&slots[slot]);
  slots[slot].expression = CopyText(expression);
  slots[slot].condition = CopyText(condition);
  ApplyGuard(slot);
  RaiseNotification(NTF_Guards);
  return true;
}

// The index returned tells where the guard was stored, even when it could not be armed; -1 means
// all slots are taken.
int AddGuard(const char* expression, const char* condition) {
  for (int i = 0; i < GUARD_SLOTS; i++)
    if (Empty(slots[i].expression)) {
      SetGuard(i, expression, condition);
      return i;
    }
  return -1;
}

bool GetGuard(int slot, char* expression, char* condition) {
  if (!Valid(slot)) return false;
  str_copy(expression, GUARD_TEXT_SIZE, slots[slot].expression ? slots[slot].expression : "");
  str_copy(condition, GUARD_TEXT_SIZE, slots[slot].condition ? slots[slot].condition : "");
  return true;
}

// All slots are taken out of dr7 first, so the threads are written just once.
void ClearGuards() {
  for (int i = 0; i < GUARD_SLOTS; i++) {
    FreeSlot(&slots[i]);
    dr7 = GuardDr7Cleared(dr7, i);
  }
  WriteRegisters();
  RaiseNotification(NTF_Guards);
}

bool GuardConditionHolds(int slot) {
  if (!Valid(slot)) return false;
  const char* condition = slots[slot].condition;
  if (Empty(condition)) return true;
  const StepHost* host = StepHostOps();
  return host && host->condition(condition);
}

// True means the stop belonged to a guard, even when its condition failed and the program was
// resumed here. False leaves the DR6 flags untouched.
bool CheckGuardHit() {
  const StepHost* host = StepHostOps();
  uint32_t dr6 = 0;
  if (!host || !host->read_dr6(&dr6)) return false;
  // The processor may flag a disarmed slot whose old address matched too; only armed ones count.
  uint32_t fired = dr6 & ArmedGuards();
  if (!fired) return false;
  // The lowest slot wins: with DR6 flags 0x6 and slots 1 and 2 armed, fired is 0x6 and slot
  // becomes 1. The loop ends because fired is not zero.
  int slot = 0;
  while (!(fired & (1u << slot))) slot++;
  SetGuardHit(slot);
  // Left set, the flags would make a later trap step look like a guard hit.
  host->clear_dr6();
  if (GuardConditionHolds(slot)) return true;
  host->resume(false);
  return true;
}

// DR7 holds two enable bits per slot, local and global, and either one counts. With dr7 at 0x11,
// bits 0 and 4 belong to slots 0 and 2, giving the mask 0x5.
uint32_t ArmedGuards() {
  uint32_t armed = 0;
  for (int i = 0; i < GUARD_SLOTS; i++)
    if (dr7 & (3u << (2 * i))) armed |= 1u << i;
  return armed;
}

const uint32_t* GuardAddresses() { return addresses; }
uint32_t GuardDr7Value() { return dr7; }

int ProposeGuard(const char* proposal, int* slot) {
  *slot = -1;
  if (Empty(proposal)) return PROPOSAL_None;
  for (int i = 0; i < GUARD_SLOTS; i++)
    if (!Empty(slots[i].expression) && !strcmp(slots[i].expression, proposal)) return PROPOSAL_None;
  for (int i = 0; i < GUARD_SLOTS; i++)
    if (Empty(slots[i].expression)) {
      *slot = i;
      return PROPOSAL_Empty;
    }
  // Every slot is occupied by now, so each expression can be compared without a null check. The
  // slot still holding the last proposal is the one offered for replacement.
  for (int i = 0; i < GUARD_SLOTS; i++)
    if (LastProposedGuard[0] && !strcmp(slots[i].expression, LastProposedGuard)) {
      *slot = i;
      return PROPOSAL_Replace;
    }
  return PROPOSAL_Full;
}
