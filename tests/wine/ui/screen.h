// Reading back what a window shows: a capture of a screen rectangle, pixel tests on it, and the
// capture kept as a BMP file.
#pragma once
#include <windows.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

struct Shot {
  RECT at{};  // the screen rectangle
  int w = 0, h = 0;
  std::vector<uint32_t> px;  // 0x00RRGGBB, top row first
  uint32_t pixel(int x, int y) const { return px[(size_t)y * w + x]; }
};

Shot capture(RECT screen_rect);
bool save_bmp(const Shot& shot, const std::string& path);
// Pixels of the shot inside r (screen coordinates, clipped to the shot) that pass the test.
int count_pixels(const Shot& shot, RECT r, const std::function<bool(int r, int g, int b)>& test);
inline int red(uint32_t p) { return (p >> 16) & 0xFF; }
inline int green(uint32_t p) { return (p >> 8) & 0xFF; }
inline int blue(uint32_t p) { return p & 0xFF; }
// Runs the thread's messages (through `filter` first when given) until `done` or `ms` pass.
bool pump_until(const std::function<bool()>& done, DWORD ms,
                const std::function<bool(const MSG*)>& filter = nullptr);
// One key event to the desktop's input.
void send_key(WORD vk, bool up);
