// The window operations the panel layout engine needs, behind one interface. The Win32 source
// (layoutwin_win32.cpp) also holds the holder window's procedure; the stand-in for the native
// build (layoutwin_fake.cpp) keeps plain records that the tests inspect.
#pragma once
#include <cstdint>

struct Holder;
using LayoutWindow = void*;  // a window handle of the system, or null

struct PanelMove {
  LayoutWindow panel;
  int x, y, width, height;
};

// The holder's own window: a hidden pop-up without owner, clipping its children, empty title,
// zero size, pointing back to the holder.
LayoutWindow LayoutWin_CreateHolder(Holder* holder);
void LayoutWin_Destroy(LayoutWindow window);
void LayoutWin_ClientSize(LayoutWindow window, int* width, int* height);
// Invalidate with erasing, and update at once.
void LayoutWin_Refresh(LayoutWindow window);
// One deferred batch: every panel moved, shown, z-order kept.
void LayoutWin_MovePanels(const PanelMove* moves, int count);
// Moves one panel with repainting and shows it without activating it.
void LayoutWin_PlacePanel(LayoutWindow panel, int x, int y, int width, int height);
// The window of this thread (top level or descendant) whose class name is `class_name`; when
// several have it, the last one found.
LayoutWindow LayoutWin_FindPanel(const char* class_name);
// Its class name into `out` (`size` bytes); "" when there is none.
void LayoutWin_ClassName(LayoutWindow window, char* out, int size);
// Attach (child style, parent set) or, with a null parent, detach (pop-up style, no parent);
// nothing when the window is null or already has that parent.
void LayoutWin_SetParent(LayoutWindow window, LayoutWindow parent);
LayoutWindow LayoutWin_Parent(LayoutWindow window);
void LayoutWin_Hide(LayoutWindow window);
void LayoutWin_ShowNoActivate(LayoutWindow window);
bool LayoutWin_IsVisible(LayoutWindow window);
// The main window the displayed holder lives in, and its re-arrangement (WM_SIZE 0, 0).
LayoutWindow LayoutWin_Main();
void LayoutWin_ResizeMain();
// Keyboard focus to the panel, its top-level ancestor made the active window.
void LayoutWin_Focus(LayoutWindow panel);
// The window's rectangle in screen coordinates.
void LayoutWin_ScreenRect(LayoutWindow window, int rc[4]);
// The default background of holders: the system's 3-D face colour.
uint32_t LayoutWin_FaceColour();

// Set by the shell once its main window exists (null when it is gone).
void LayoutWin_SetMain(LayoutWindow main);
// Where the holder's help query sends the text of the control under the pointer (the status
// bar); none: the text is dropped.
void LayoutWin_SetHelpSink(void (*sink)(const char* text));
