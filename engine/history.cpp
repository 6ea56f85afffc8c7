// A ring of snapshots; entry `first` is the oldest, so dropping it costs no copying.
#include "engine/history.h"

#include <cstring>

namespace {

RegisterSnapshot ring[HISTORY_LEN];  // the recorded states
uint32_t first = 0;                  // slot of the oldest entry
uint32_t count = 0;                  // entries in use, 0..HISTORY_LEN

uint32_t Slot(uint32_t i) { return (first + i) % HISTORY_LEN; }

}  // namespace

void PushHistory(const RegisterSnapshot* snapshot) {
  if (count == HISTORY_LEN) {
    first = Slot(1);
    count--;
  }
  ring[Slot(count)] = *snapshot;
  count++;
}

bool PopHistory(RegisterSnapshot* out) {
  if (count == 0) return false;
  count--;
  *out = ring[Slot(count)];
  return true;
}

uint32_t HistoryCount() { return count; }

const RegisterSnapshot* HistoryEntry(uint32_t i) { return i < count ? &ring[Slot(i)] : nullptr; }

void ClearHistory() {
  first = 0;
  count = 0;
  memset(ring, 0, sizeof ring);
}
