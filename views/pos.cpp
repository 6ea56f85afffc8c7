// View positions (see pos.h).
#include "views/pos.h"

#include <cstring>

#include "core/log.h"
#include "core/notify.h"
#include "settings/settings.h"
#include "views/viewtarget.h"

namespace {
ViewPosition views[2];
int current_view = 0;
void (*rebuild_map)() = nullptr;
SelectionSource selections[2] = {};

// Any value other than POS_CURRENT is reduced to its low bit, so the index stays within the two
// records.
ViewPosition* record(int view) { return &views[view == POS_CURRENT ? current_view : view & 1]; }

void reset() {
  std::memset(views, 0, sizeof views);
  views[0].notification = NTF_CodePosition;
  views[1].notification = NTF_DataPosition;
  current_view = 0;
}
}  // namespace

void Pos_Init() {
  reset();
  rebuild_map = nullptr;
  selections[0] = selections[1] = nullptr;
  log_caller("OK\n");
}

void Pos_Done() {
  reset();
  rebuild_map = nullptr;
  log_caller("OK\n");
}

uint32_t Pos_Address(int view) { return record(view)->address; }
int Pos_CurrentView() { return current_view; }
const ViewPosition* Pos_Record(int view) { return record(view); }
void Pos_SetRebuildHook(void (*rebuild)()) { rebuild_map = rebuild; }
void Pos_SetSelectionSource(int view, SelectionSource source) { selections[view & 1] = source; }

// Both outputs are zeroed first, so the caller has defined values even without a source.
uint32_t Pos_Selection(uint32_t* left, uint32_t* right) {
  *left = *right = 0;
  SelectionSource source = selections[current_view];
  return source ? source(left, right) : 0;
}

// Rebuilds the map even when the view was already current, and raises no notification.
void Pos_SelectView(int view) {
  current_view = view & 1;
  if (rebuild_map) rebuild_map();
}

// Overwrites the current history entry, so a jump must push first. The address is stored before
// the hook and the notification run, so both find the new one; the early return stops a listener
// that sets the same address again from looping.
void Pos_Set(int view, uint32_t address) {
  ViewPosition* v = record(view);
  if (address == 0 || address == v->address) return;
  v->history[v->index] = address;
  v->address = address;
  if (rebuild_map) rebuild_map();
  RaiseNotification((int)v->notification);
}

// Moves index to the slot the following Pos_Set fills. From index 2 with top 5, both become 3,
// which cuts off the entries ahead. Outside a module nothing moves, and that Pos_Set replaces the
// current entry.
void Pos_Push(int view) {
  ViewPosition* v = record(view);
  if (!vt_find_module(v->address)) return;
  v->history[v->index] = v->address;
  v->index += 1;
  // At index 9 the step gives 10: entries 1..9 slide down and index returns to 9.
  if (v->index == POS_HISTORY) {
    std::memmove(&v->history[0], &v->history[1], (POS_HISTORY - 1) * sizeof v->history[0]);
    v->index = POS_HISTORY - 1;
  }
  v->top = v->index;
}

void Pos_Back(int view, int32_t steps) {
  ViewPosition* v = record(view);
  // Widened to 64 bits so that extreme step counts cannot overflow before clamping. From index 1
  // with top 3, -9 steps lands on 3.
  int64_t index = (int64_t)v->index - steps;
  if (index < 0) index = 0;
  if (index > v->top) index = v->top;
  v->index = (int32_t)index;
  // Pos_Set writes the entry back into its own slot and leaves top alone, so stepping forward
  // remains possible.
  Pos_Set(view, v->history[v->index]);
}

void Pos_GotoDialog(int view) {
  view &= 1;
  char* text = view == POS_CODE ? CodeJump : DataJump;
  char* history = view == POS_CODE ? CodeJumpHistory : DataJumpHistory;
  if (!vt_ask_text(POS_GOTO_TITLE, text, history)) return;
  // Evaluated before the push, so a failed expression leaves the history as it was.
  uint32_t address = vt_address_of(text);
  if (address == 0) return;
  Pos_Push(view);
  Pos_Set(view, address);
}

void Pos_GotoAuto(uint32_t address) {
  int view = vt_region_is_executable(address) ? POS_CODE : POS_DATA;
  Pos_Push(view);
  Pos_Set(view, address);
}
