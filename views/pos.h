// The view positions: for the code view (0) and the data view (1) the current address and a back
// history of ten addresses, and which of them is the current view. Every go-to of a panel, a
// navigator or a plug-in goes through these operations; a change raises the view's notification
// (NTF_CodePosition, NTF_DataPosition), which the code, data, map and status panels follow.
//
// The positions are their own module, started with the other modules before any panel window
// exists and stopped after the panels: a panel that is made (or made again) finds them as they
// stand. The map panel only hangs its rebuild on them (Pos_SetRebuildHook).
//
// Wherever an operation takes a view, POS_CURRENT (2) stands for the current view.
#pragma once
#include <cstdint>

constexpr int POS_CODE = 0;
constexpr int POS_DATA = 1;
constexpr int POS_CURRENT = 2;
constexpr int POS_HISTORY = 10;
constexpr int POS_GOTO_TITLE = 1400;  // "Go to the address\nEnter an address expression to go to"

struct ViewPosition {
  uint32_t notification;          // NTF_CodePosition or NTF_DataPosition
  uint32_t address;               // the current address; 0 until first set
  int32_t index;                  // place of the current address in the history
  int32_t top;                    // the last index stepping forward may reach
  uint32_t history[POS_HISTORY];  // oldest first; history[index] == address once set
};

void Pos_Init();
void Pos_Done();

uint32_t Pos_Address(int view);
int Pos_CurrentView();
// The record of a view (POS_CURRENT: of the current view), for tests and the status bar.
const ViewPosition* Pos_Record(int view);
// Makes view 0 or 1 current and rebuilds the map. The code and source panels call it with 0
// when they take the focus, the data panel with 1.
void Pos_SelectView(int view);
// Moves the view without a history entry: nothing for 0 or the address it has; otherwise the
// address is stored, the map rebuilt and the view's notification raised.
void Pos_Set(int view, uint32_t address);
// Records the current address in the history (when it lies in a loaded module); callers push
// before a Pos_Set that jumps. The eleventh entry drops the oldest; entries ahead are cut.
void Pos_Push(int view);
// Steps through the history: positive counts go back, negative ones forward; clamped to the
// oldest entry and to the newest reachable one.
void Pos_Back(int view, int32_t steps);
// Asks for an address expression (CodeJump / DataJump with their histories) and jumps there;
// an expression that gives 0 changes nothing.
void Pos_GotoDialog(int view);
// Jumps in the view that suits the address: the code view inside executable memory, else the
// data view (a push, then a set).
void Pos_GotoAuto(uint32_t address);

// The selection of the current view's panel (the code panel for view 0, the data panel for
// view 1): *left and *right, answering right - left; 0 when that panel has none or is not
// there. Each panel hands in its own source when it is made (none when it goes).
using SelectionSource = uint32_t (*)(uint32_t* left, uint32_t* right);
void Pos_SetSelectionSource(int view, SelectionSource source);
uint32_t Pos_Selection(uint32_t* left, uint32_t* right);

// The map panel's rebuild, called by Pos_Set and Pos_SelectView before the notification goes
// out; none when the map is not there.
void Pos_SetRebuildHook(void (*rebuild)());
