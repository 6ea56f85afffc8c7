// The stand-in window layer of the native build: plain records in place of windows, so the
// layout engine runs (and is tested, fuzzed and measured) without a window system.
#pragma once
#include "ui/layoutwin.h"

struct FakeWindow {
  char class_name[64];
  Holder* holder;  // for holder windows
  FakeWindow* parent;
  int x, y, width, height;
  bool visible;
  bool alive;
};

// Forgets every window; then a main window of `width` x `height` exists.
void FakeWin_Reset(int width, int height);
// A panel window of that class (top level, hidden, zero size).
FakeWindow* FakeWin_AddPanel(const char* class_name);
FakeWindow* FakeWin_Main();
// Sets a window's client size (a holder's, for instance) without any message.
void FakeWin_SetSize(LayoutWindow window, int width, int height);
FakeWindow* FakeWin_Focused();
// How many times the main window was asked to re-arrange, and panel batches were moved.
int FakeWin_MainResizes();
int FakeWin_Batches();
