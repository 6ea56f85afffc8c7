// The watch list: the expressions the watch panel shows, in the order they were added. Kept apart
// from the panel so the workspace file, the add-watch command and the panel share one list; the
// panel reads it and follows NTF_Watches.
#pragma once
#include <cstdint>

void WatchListInit();
// Frees every expression.
void WatchListDone();

int32_t WatchCount();
// The expression at the index (0 = first added); none outside the list.
const char* WatchAt(int32_t index);
// The index of the expression (compared exactly), -1 when it is not in the list.
int32_t FindWatch(const char* expression);
// Appends a copy of the expression and raises NTF_Watches. False, with nothing added, for an
// empty expression or one already in the list.
bool AddWatch(const char* expression);
// Replaces the expression at the index (NTF_Watches); false outside the list.
bool SetWatch(int32_t index, const char* expression);
// Removes the expression at the index (NTF_Watches); false outside the list.
bool DeleteWatch(int32_t index);
// Empties the list (NTF_Watches when it held any).
void ClearWatches();
