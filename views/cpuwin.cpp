// The CPU panel's window: the model of views/cpu over the view target and the engine, drawn
// through the renderer's GDI device, with its key table, clicks, hover and notifications.
#include "views/cpuwin.h"

#include <cstring>

#include "core/notify.h"
#include "engine/frames.h"
#include "engine/program.h"
#include "engine/registers.h"
#include "expr/sym.h"
#include "ui/glob.h"
#include "ui/keyb_win32.h"
#include "ui/layoutgeo.h"
#include "ui/rendgdi.h"
#include "views/cpu.h"
#include "views/pos.h"
#include "views/viewtarget.h"

namespace {

// Feeds window messages to one shared CPU panel model and paints the document it builds. The
// window handle and the model are file-wide, used by the host callbacks and the window procedure
// alike, so the code serves one window at a time. Creation stores the handle, initialises the
// model with the engine's host table, subscribes, then takes the first register reading;
// destruction unsubscribes before the model is released. In between, notifications refresh the
// model, while commands and clicks go to it as calls.
HWND window;     // the panel's window
CpuPanel panel;  // the model

bool Loaded() { return vt_run_state() != RUN_None; }
uint32_t Frames(const uint32_t** code, const uint32_t** frame) {
  const CallFrameList* list = CallFrames();
  // Without a list the count is 0 and the two output pointers stay unset, so a caller must check
  // the count first.
  if (!list) return 0;
  *code = list->code, *frame = list->frame;
  return list->count;
}
const void* Nearest(uint32_t a) { return QK_FindNearestEntry(a); }
uint32_t CodeView() { return Pos_Address(POS_CODE); }
void GotoCode(uint32_t a) {
  // The push comes before the set so that the history keeps the address being left.
  Pos_Push(POS_CODE);
  Pos_Set(POS_CODE, a);
}
void GotoData(uint32_t a) {
  Pos_Push(POS_DATA);
  Pos_Set(POS_DATA, a);
}
void Options() {
  HWND owner = GetWindow(window, GW_OWNER);
  if (owner) PostMessageA(owner, WM_COMMAND, CM_Options, 0);
}
void Invalidate() {
  if (window) InvalidateRect(window, nullptr, FALSE);
}

// The entries are positional and must stay in the field order of CpuHost.
const CpuHost kEngineHost = {
    Loaded,   vt_registers,   WriteRegisters,    ReadSseRegisters, WriteSseRegisters,
    Frames,   vt_symbol_text, Nearest,           CodeView,         vt_region_is_executable,
    GotoCode, GotoData,       vt_ask_text_named, Options,          Invalidate};

// A memory change only rebuilds. Taking a new register snapshot there would replace the previous
// one and lose the changed colours of the last stop.
void Notified(uint32_t) {
  if (IsNotified(NTF_Registers) || IsNotified(NTF_RunState))
    CpuRegistersChanged(&panel);
  else if (IsNotified(NTF_Memory))
    CpuRebuild(&panel);
}

}  // namespace

LRESULT CALLBACK CpuWindowProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  switch (msg) {
    case WM_CREATE: {
      window = hwnd;
      CpuFonts fonts = {RendFontRef(FixedFont), RendFontRef(SmallDisplayFont),
                        RendBitmapRef(LineMarkerPicture)};
      CpuInit(&panel, &kEngineHost, &fonts);
      Subscribe(Notified, 0);
      CpuRegistersChanged(&panel);
      return 0;
    }
    case WM_DESTROY:
      Unsubscribe(Notified, 0);
      CpuDone(&panel);
      window = nullptr;
      return 0;
    case WM_SIZE:
      panel.width = LOWORD(lp);
      panel.height = HIWORD(lp);
      InvalidateRect(hwnd, nullptr, FALSE);
      return 0;
    case WM_PAINT: {
      PAINTSTRUCT ps;
      HDC target = BeginPaint(hwnd, &ps);
      RECT rc;
      GetClientRect(hwnd, &rc);
      HDC dc = Offscreen_Begin(target);
      FillSolid(dc, &rc, CPU_BACKGROUND);
      Rend_SetScroll(panel.doc, panel.scroll_x, panel.scroll_y);
      RendTarget t;
      RendGdiTarget(&t, dc);
      Rend_Draw(panel.doc, &t);
      Offscreen_End();
      EndPaint(hwnd, &ps);
      return 0;
    }
    case WM_SETFOCUS:
      Holder_FocusPanel(hwnd);
      Keyb_PanelMessage(hwnd, msg, CpuKeyTable);
      return 0;
    case WM_KILLFOCUS:
      Keyb_PanelMessage(hwnd, msg, CpuKeyTable);
      return 0;
    case WM_COMMAND:
      CpuCommand(&panel, LOWORD(wp));
      return 0;
    case WM_MOUSEMOVE:
      // Hover is suspended while a tag is held down. The short casts keep coordinates signed,
      // since a captured mouse can report negative ones.
      if (panel.pressed < 0) Rend_Hover(panel.doc, hwnd, (short)LOWORD(lp), (short)HIWORD(lp));
      return 0;
    case WM_LBUTTONDOWN: {
      Holder_FocusPanel(hwnd);
      SetFocus(hwnd);
      int32_t tag = Rend_HitTag(panel.doc, (short)LOWORD(lp), (short)HIWORD(lp), false);
      if (tag >= 0 && (panel.doc->tags[tag].flags & RTF_CLICKABLE)) {
        panel.pressed = tag;
        SetCapture(hwnd);
      }
      return 0;
    }
    case WM_LBUTTONUP: {
      // The press is cleared before the click runs, and the click counts only if the button is
      // released over the tag where it went down.
      int32_t pressed = panel.pressed;
      panel.pressed = -1;
      if (GetCapture() == hwnd) ReleaseCapture();
      if (pressed >= 0 &&
          Rend_HitTag(panel.doc, (short)LOWORD(lp), (short)HIWORD(lp), false) == pressed)
        CpuClick(&panel, pressed);
      return 0;
    }
    case WM_RBUTTONDOWN:
      Holder_FocusPanel(hwnd);
      Keyb_ContextMenu(hwnd, CpuKeyTable);
      return 0;
    case WM_MOUSEWHEEL:
      CpuWheel(&panel, (short)HIWORD(wp));
      return 0;
  }
  return DefWindowProcA(hwnd, msg, wp, lp);
}
