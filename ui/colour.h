// Colour arithmetic shared by every drawing module: COLORREF values (0x00BBGGRR, red in the low
// byte) blended and scaled per channel. Platform-free so the renderer and the layout painter are
// tested natively.
#pragma once
#include <cstdint>

// Per channel (a * w + b * (255 - w)) / 255 with integer division; w is the share of a (0..255).
// The result has no high byte.
uint32_t Colour_Blend(int w, uint32_t a, uint32_t b);
// Per channel channel * percent / 100 (rounded as MulDiv does), capped at 255.
uint32_t Colour_Scale(uint32_t c, int percent);
