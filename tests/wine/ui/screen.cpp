/*
 * Lets a test look at the real desktop and act on it: a screen rectangle is copied into memory,
 * where its pixels can be counted or saved as a picture. The copy remembers where it was taken, so
 * counting works in screen coordinates. Keys go in through the system's input queue, so their
 * effect shows only once the thread's messages are run, as the waiting loop does between looks at
 * its condition.
 */
#include "screen.h"

#include <cstdio>

Shot capture(RECT r) {
  Shot s;
  s.at = r;
  s.w = r.right - r.left;
  s.h = r.bottom - r.top;
  if (s.w <= 0 || s.h <= 0) return s;
  HDC screen = GetDC(nullptr);
  HDC mem = CreateCompatibleDC(screen);
  BITMAPINFO bi{};
  bi.bmiHeader.biSize = sizeof bi.bmiHeader;
  bi.bmiHeader.biWidth = s.w;
  // A negative height puts the top row first, the order Shot::pixel counts on.
  bi.bmiHeader.biHeight = -s.h;
  bi.bmiHeader.biPlanes = 1;
  bi.bmiHeader.biBitCount = 32;
  void* bits = nullptr;
  HBITMAP bmp = CreateDIBSection(screen, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
  HGDIOBJ old = SelectObject(mem, bmp);
  BitBlt(mem, 0, 0, s.w, s.h, screen, r.left, r.top, SRCCOPY);
  // GDI may batch the copy; it must be finished before the bits are read directly.
  GdiFlush();
  const uint32_t* p = (const uint32_t*)bits;
  s.px.assign(p, p + (size_t)s.w * s.h);
  for (uint32_t& v : s.px) v &= 0xFFFFFF;
  SelectObject(mem, old);
  DeleteObject(bmp);
  DeleteDC(mem);
  ReleaseDC(nullptr, screen);
  return s;
}

bool save_bmp(const Shot& s, const std::string& path) {
  FILE* f = fopen(path.c_str(), "wb");
  if (!f) return false;
  BITMAPFILEHEADER fh{};
  BITMAPINFOHEADER ih{};
  ih.biSize = sizeof ih;
  ih.biWidth = s.w;
  ih.biHeight = -s.h;
  ih.biPlanes = 1;
  ih.biBitCount = 32;
  fh.bfType = 0x4D42;
  fh.bfOffBits = sizeof fh + sizeof ih;
  fh.bfSize = fh.bfOffBits + (DWORD)(s.px.size() * 4);
  fwrite(&fh, sizeof fh, 1, f);
  fwrite(&ih, sizeof ih, 1, f);
  fwrite(s.px.data(), 4, s.px.size(), f);
  fclose(f);
  return true;
}

int count_pixels(const Shot& s, RECT r, const std::function<bool(int, int, int)>& test) {
  int n = 0;
  for (int y = r.top; y < r.bottom; y++)
    for (int x = r.left; x < r.right; x++) {
      int sx = x - s.at.left, sy = y - s.at.top;
      if (sx < 0 || sy < 0 || sx >= s.w || sy >= s.h) continue;
      uint32_t p = s.pixel(sx, sy);
      if (test(red(p), green(p), blue(p))) n++;
    }
  return n;
}

bool pump_until(const std::function<bool()>& done, DWORD ms,
                const std::function<bool(const MSG*)>& filter) {
  DWORD start = GetTickCount();
  while (true) {
    MSG msg;
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
      if (filter && filter(&msg)) continue;
      TranslateMessage(&msg);
      DispatchMessageA(&msg);
    }
    if (done()) return true;
    // The unsigned difference stays right when the tick count wraps to 0. The condition is tested
    // first, so it gets a look even with ms at 0.
    if (GetTickCount() - start > ms) return false;
    MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
  }
}

void send_key(WORD vk, bool up) {
  INPUT in{};
  in.type = INPUT_KEYBOARD;
  in.ki.wVk = vk;
  in.ki.wScan = (WORD)MapVirtualKeyA(vk, 0);
  in.ki.dwFlags = up ? KEYEVENTF_KEYUP : 0;
  SendInput(1, &in, sizeof in);
}
