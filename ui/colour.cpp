/*
 * Blends or scales a packed colour by unpacking each 8-bit channel, computing it alone and packing
 * it again.
 */
#include "ui/colour.h"

namespace {
uint32_t channel(uint32_t c, int shift) { return (c >> shift) & 0xFF; }

// MulDiv(v, num, 100) for non-negative v: the product rounded half away from zero.
int64_t mul_div_100(int64_t v, int64_t num) {
  int64_t p = v * num;
  // 255 at 50 percent is 12750, which gives 128.
  return p >= 0 ? (p + 50) / 100 : -((-p + 50) / 100);
}
}  // namespace

uint32_t Colour_Blend(int w, uint32_t a, uint32_t b) {
  // A negative weight would wrap to a huge value in the unsigned products below.
  if (w < 0) w = 0;
  if (w > 255) w = 255;
  uint32_t out = 0;
  for (int shift = 0; shift <= 16; shift += 8) {
    uint32_t v = (channel(a, shift) * w + channel(b, shift) * (255 - w)) / 255;
    out |= v << shift;
  }
  return out;
}

uint32_t Colour_Scale(uint32_t c, int percent) {
  uint32_t out = 0;
  for (int shift = 0; shift <= 16; shift += 8) {
    int64_t v = mul_div_100(channel(c, shift), percent);
    if (v > 255) v = 255;
    if (v < 0) v = 0;
    out |= static_cast<uint32_t>(v) << shift;
  }
  return out;
}
