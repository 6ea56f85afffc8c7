// The memory scan's progress window and pump (see memscan_win32.h).
//
// The pump dispatches every message of the thread, so the shell's tick runs in the middle of a
// scan: debug events are pumped and notifications delivered. The scan's record holds only
// addresses and its own buffer, and MemScan_FindBytes hands back an address, never a pointer to
// a panel's or the engine's records; a caller reads its state again once the scan returns.
#include "views/memscan_win32.h"

#include <windows.h>

#include <cstdio>

#include "image/modules.h"
#include "ui/cmdids.h"
#include "ui/glob.h"
#include "views/memscan.h"
#include "views/viewtarget.h"

namespace {
constexpr uint32_t kSignColour = 0x003700;  // 0x00BBGGRR
constexpr uint32_t kBarColour = 0x0096FF;

uint64_t region_size(const MemScan* s) {
  uint64_t end = s->region_end ? s->region_end : 0x100000000ull;
  return end > s->region_start ? end - s->region_start : 0;
}

// Rows of the 512-byte blocks around the position, a bit a pixel, unreadable rows in pink.
void draw_picture(const DRAWITEMSTRUCT* item, const MemScan* s) {
  RECT rc = item->rcItem;
  int w = rc.right - rc.left, h = rc.bottom - rc.top, bytes = w / 8;
  if (bytes <= 0 || h <= 0) return;
  BITMAPINFO bi = {};
  bi.bmiHeader.biSize = sizeof bi.bmiHeader;
  bi.bmiHeader.biWidth = 8 * bytes;
  bi.bmiHeader.biHeight = -h;  // top-down
  bi.bmiHeader.biPlanes = 1;
  bi.bmiHeader.biBitCount = 32;
  void* bits = nullptr;
  HBITMAP dib = CreateDIBSection(item->hDC, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
  if (!dib) return;
  uint32_t* px = (uint32_t*)bits;  // 0x00RRGGBB in a DIB
  uint8_t row[512];
  uint32_t block = s->position & ~0x1FFu;
  for (int r = 0; r < h; r++) {
    uint32_t* out = px + (size_t)r * 8 * bytes;
    if (vt_read(block + 512u * (uint32_t)r, (uint32_t)bytes, row) != (uint32_t)bytes) {
      for (int i = 0; i < 8 * bytes; i++) out[i] = 0xFF326E;
      continue;
    }
    for (int b = 0; b < bytes; b++)
      for (int bit = 0; bit < 8; bit++)
        out[8 * b + bit] = row[b] & (0x80 >> bit) ? 0x00FF00 : 0x006400;
  }
  HDC mem = CreateCompatibleDC(item->hDC);
  HGDIOBJ old = SelectObject(mem, dib);
  BitBlt(item->hDC, rc.left + (w % 8) / 2, rc.top, 8 * bytes, h, mem, 0, 0, SRCCOPY);
  SelectObject(mem, old);
  DeleteObject(dib);
  // Every other quarter second: the sign, blended onto the picture.
  if ((GetTickCount() / 250) & 1) {
    const char* text = "SEARCHING";
    HGDIOBJ font = SelectObject(mem, BigDisplayFont);
    SIZE size;
    GetTextExtentPoint32A(mem, text, 9, &size);
    int bw = size.cx + 10, bh = size.cy + 10;
    HBITMAP sign = CreateCompatibleBitmap(item->hDC, bw, bh);
    SelectObject(mem, sign);
    RECT box = {0, 0, bw, bh};
    FillSolid(mem, &box, kSignColour);
    SetTextColor(mem, RGB(255, 255, 255));
    SetBkMode(mem, TRANSPARENT);
    DrawTextA(mem, text, 9, &box, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
    BLENDFUNCTION blend = {AC_SRC_OVER, 0, 140, 0};
    AlphaBlend(item->hDC, rc.left + (w - bw) / 2, rc.top + (h - bh) / 2, bw, bh, mem, 0, 0, bw, bh,
               blend);
    SelectObject(mem, font);
    SelectObject(mem, old);
    DeleteObject(sign);
  }
  DeleteDC(mem);
}

void draw_bar(const DRAWITEMSTRUCT* item, const MemScan* s) {
  RECT rc = item->rcItem;
  FillSolid(item->hDC, &rc, RGB(255, 255, 255));
  RECT in = {rc.left + 1, rc.top + 1, rc.right - 1, rc.bottom - 1};
  int width = in.right - in.left;
  int share = s->direction > 0 ? s->percent : s->direction < 0 ? 100 - s->percent : 0;
  if (share > 0) {
    RECT bar = {in.left, in.top, in.left + share * width / 100, in.bottom};
    FillSolid(item->hDC, &bar, kBarColour);
  }
  const ModuleRecord* m = vt_find_module(s->position);
  char text[300];
  snprintf(text, sizeof text, "%s %X (%X)", m && m->name ? m->name : "heap", s->region_start,
           (uint32_t)region_size(s));
  HGDIOBJ font = SelectObject(item->hDC, GetStockObject(SYSTEM_FONT));
  SetTextColor(item->hDC, RGB(0, 0, 0));
  SetBkMode(item->hDC, TRANSPARENT);
  DrawTextA(item->hDC, text, -1, &rc, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
  SelectObject(item->hDC, font);
}

INT_PTR CALLBACK dialog_proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  MemScan* s = (MemScan*)GetWindowLongPtrA(hwnd, DWLP_USER);
  switch (msg) {
    case WM_INITDIALOG:
      SetWindowLongPtrA(hwnd, DWLP_USER, lp);
      SetWindowTextA(hwnd, ((MemScan*)lp)->caption);
      return TRUE;
    case WM_COMMAND:
      if (LOWORD(wp) == IDCANCEL && s) s->cancelled = 1;  // Cancel and the close box
      return FALSE;
    case WM_DRAWITEM: {
      const DRAWITEMSTRUCT* item = (const DRAWITEMSTRUCT*)lp;
      if (!s) return FALSE;
      if (item->CtlID == IDC_ScanPicture) draw_picture(item, s);
      if (item->CtlID == IDC_ScanProgress) draw_bar(item, s);
      return TRUE;
    }
  }
  return FALSE;
}

BOOL CALLBACK first_main(HWND hwnd, LPARAM lp) {
  // The panels' holders are unowned pop-ups too, but without a caption.
  if (!IsWindowVisible(hwnd) || GetWindow(hwnd, GW_OWNER) ||
      (GetWindowLongA(hwnd, GWL_STYLE) & WS_CAPTION) != WS_CAPTION)
    return TRUE;
  *(HWND*)lp = hwnd;
  return FALSE;
}

// The active window; when the debugger is not the active program, its first visible top-level
// window with a caption and no owner (the main window).
HWND owner_window() {
  HWND owner = GetActiveWindow();
  if (!owner) EnumThreadWindows(GetCurrentThreadId(), first_main, (LPARAM)&owner);
  return owner;
}

void* open(MemScan* s) {
  HWND owner = owner_window();
  // The owner takes no input while the scan runs: no second command starts inside this one.
  // Disabled before the window shows, as a modal dialog's owner is.
  bool disabled = owner && !EnableWindow(owner, FALSE);
  HWND dialog = CreateDialogParamA(AppInstance, MAKEINTRESOURCEA(DLG_MemoryScan), owner,
                                   dialog_proc, (LPARAM)s);
  if (!dialog && disabled) EnableWindow(owner, TRUE);
  return dialog;
}

void progress(MemScan* s) {
  uint64_t size = region_size(s);
  int32_t percent =
      size ? (int32_t)(((uint64_t)(s->position - s->region_start) * 100 + size / 2) / size) : 0;
  if (percent == s->percent) return;
  s->percent = percent;
  HWND dialog = (HWND)s->dialog;
  if (!dialog) return;
  InvalidateRect(GetDlgItem(dialog, IDC_ScanPicture), nullptr, TRUE);
  InvalidateRect(GetDlgItem(dialog, IDC_ScanProgress), nullptr, TRUE);
}

void pump(MemScan* s) {
  HWND dialog = (HWND)s->dialog;
  MSG msg;
  while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
    if (msg.message == WM_QUIT) {
      // Quitting during a search quits: the main loop must see it again, and the search ends.
      PostQuitMessage((int)msg.wParam);
      s->cancelled = 1;
      return;
    }
    if (msg.message == WM_KEYDOWN && msg.wParam == VK_ESCAPE && dialog &&
        TopLevelAncestor(msg.hwnd) == dialog) {
      s->cancelled = 1;
      continue;
    }
    TranslateMessage(&msg);
    DispatchMessageA(&msg);
  }
  // The window went with its owner (the main window closed during the search).
  if (dialog && !IsWindow(dialog)) s->cancelled = 1;
}

void close(MemScan* s) {
  HWND dialog = (HWND)s->dialog;
  if (!dialog || !IsWindow(dialog)) return;
  HWND owner = GetWindow(dialog, GW_OWNER);
  // The owner is enabled before the window goes, so that it gets the activation back.
  if (owner) EnableWindow(owner, TRUE);
  DestroyWindow(dialog);
  s->dialog = nullptr;
}
}  // namespace

void MemScanWin_Install() {
  const MemScanUi ui = {open, progress, pump, close};
  MemScan_SetUi(&ui);
}

void MemScanWin_Uninstall() { MemScan_SetUi(nullptr); }
