// The register history: the last 32 register states the debugged thread stopped in before it was
// let run again, so a user can go back through them (only registers go back, never memory).
#pragma once
#include <cstdint>

#include "engine/registers.h"

constexpr uint32_t HISTORY_LEN = 32;

// Stores the snapshot as the newest entry; at HISTORY_LEN entries the oldest is dropped first.
void PushHistory(const RegisterSnapshot* snapshot);
// Takes the newest entry off into `out`; false when the history is empty.
bool PopHistory(RegisterSnapshot* out);
uint32_t HistoryCount();
// Entry `i` from the oldest (0) to the newest (HistoryCount() - 1); none outside.
const RegisterSnapshot* HistoryEntry(uint32_t i);
// A new program or thread starts with no history.
void ClearHistory();
