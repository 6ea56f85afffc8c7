// Data guards: four hardware write watches, one per debug address register DR0..DR3, each an
// address expression and an optional condition, applied again whenever the modules change.
#pragma once
#include <cstdint>

constexpr int GUARD_SLOTS = 4;
constexpr uint32_t GUARD_TEXT_SIZE = 260;  // the texts' buffers, NUL included

struct GuardSlot {
  char* expression;  // whose value's location is watched; none or "" for an empty slot
  char* condition;   // must hold for the guard to stop the program; none or "" for always
};

// The sizes the processor can watch: 1, 2 or 4 bytes. A location without a size (a void-typed
// expression) is watched as its first byte; 3 bytes and more are watched as 4.
constexpr uint32_t GuardSize(uint32_t size) { return size <= 1 ? 1 : size == 2 ? 2 : 4; }
// DR7 with the slot's R/W and LEN fields (break on data writes of GuardSize(size) bytes) and its
// local and global enable bits set.
constexpr uint32_t GuardDr7(uint32_t dr7, int slot, uint32_t size) {
  uint32_t field = ((GuardSize(size) - 1) << 2) | 1;
  return (dr7 & ~(0xFu << (16 + 4 * slot)) & ~(3u << (2 * slot))) | field << (16 + 4 * slot) |
         3u << (2 * slot);
}
// DR7 with the slot's four R/W-LEN bits and both enable bits cleared.
constexpr uint32_t GuardDr7Cleared(uint32_t dr7, int slot) {
  return dr7 & ~(0xFu << (16 + 4 * slot)) & ~(3u << (2 * slot));
}
static_assert(GuardDr7(0, 0, 4) == 0x000D0003, "a dword guard in slot 0");
static_assert(GuardDr7(0, 1, 1) == 0x0010000C, "a byte guard in slot 1");
static_assert(GuardDr7(0, 3, 0) == GuardDr7(0, 3, 1), "no size watches one byte");

void GuardsInit();
void GuardsDone();

// Programs the slot's debug register from its address expression; false when the expression
// does not evaluate or the threads' contexts cannot be changed.
bool ApplyGuard(int slot);
// Every slot again (on each update, after the breakpoints).
void ApplyGuards();
bool SetGuard(int slot, const char* expression, const char* condition);
// SetGuard on the first empty slot; that slot, or -1 when all four are used.
int AddGuard(const char* expression, const char* condition);
// Copies the slot's texts (GUARD_TEXT_SIZE bytes each, "" when absent); false outside 0..3.
bool GetGuard(int slot, char* expression, char* condition);
// Empties all four slots.
void ClearGuards();

// After a single-step exception that no step took: false when no armed guard fired (the program
// stays paused); otherwise true, and the program stays paused when the guard's condition holds
// and runs on when it does not.
bool CheckGuardHit();
// Whether the slot's condition holds now (an empty one always does).
bool GuardConditionHolds(int slot);
// The slot that stopped the program is the pump's GuardHit().
// The slots the guards' DR7 value arms (bit i for slot i).
uint32_t ArmedGuards();
// What every thread of the program carries in DR0..DR3 and DR7.
const uint32_t* GuardAddresses();
uint32_t GuardDr7Value();

// The text the "Data guards" dialog proposed last.
extern char LastProposedGuard[GUARD_TEXT_SIZE];

// Where the "Data guards" dialog puts a proposed address expression.
enum GuardProposal : int {
  PROPOSAL_None = 0,     // no proposal, or a slot already holds it
  PROPOSAL_Empty = 1,    // into the first empty slot
  PROPOSAL_Full = 2,     // no slot: the dialog says GUARD_FULL_TEXT and closes
  PROPOSAL_Replace = 3,  // asks GUARD_REPLACE_TEXT; Yes puts it into the last proposal's slot
};
constexpr const char* GUARD_FULL_TEXT = "No empty slots found.";
constexpr const char* GUARD_FULL_CAPTION = "Operation failed";
constexpr const char* GUARD_REPLACE_TEXT =
    "No empty slots found.\nDo you want to use the most recent one ?";
constexpr const char* GUARD_REPLACE_CAPTION = "Confirm the guard deletion";
// Decides for a proposal; `slot` receives the slot for PROPOSAL_Empty and PROPOSAL_Replace.
int ProposeGuard(const char* proposal, int* slot);
