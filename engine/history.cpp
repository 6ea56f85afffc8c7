// A ring of snapshots; entry `first` is the oldest, so dropping it costs no copying.
#include "engine/history.h"

#include <cstring>

#include "engine/target.h"

// The count lives with the program (Target.history_count): a new program or thread starts
// with none, whoever starts it.

namespace {

RegisterSnapshot ring[HISTORY_LEN];  // the recorded states
uint32_t first = 0;                  // slot of the oldest entry

uint32_t Slot(uint32_t i) { return (first + i) % HISTORY_LEN; }
uint32_t& Count() { return Target.history_count; }

}  // namespace

void PushHistory(const RegisterSnapshot* snapshot) {
  uint32_t& count = Count();
  if (count == HISTORY_LEN) {
    first = Slot(1);
    count--;
  }
  ring[Slot(count)] = *snapshot;
  count++;
}

bool PopHistory(RegisterSnapshot* out) {
  uint32_t& count = Count();
  if (count == 0) return false;
  count--;
  *out = ring[Slot(count)];
  return true;
}

uint32_t HistoryCount() { return Count(); }

const RegisterSnapshot* HistoryEntry(uint32_t i) { return i < Count() ? &ring[Slot(i)] : nullptr; }

void ClearHistory() {
  first = 0;
  Count() = 0;
  memset(ring, 0, sizeof ring);
}
