/*
 * Checks blending and scaling of packed colours against literal results, worked out for each 8-bit
 * channel.
 */
#include "ui/colour.h"

#include <gtest/gtest.h>

TEST(Colour, BlendWeightsAreShareOfFirst) {
  struct Case {
    // Share of a in 255ths: 0 gives b, 255 gives a.
    int w;
    uint32_t a, b, want;
  } cases[] = {
      {0, 0x00FFFFFF, 0x00123456, 0x00123456},   {255, 0x00FFFFFF, 0x00123456, 0x00FFFFFF},
      {128, 0x00FF0000, 0x00000000, 0x00800000},  // 255*128/255 = 128
      {60, 0x00FFC800, 0x00000000, 0x003C2F00},   // 200*60/255 = 47 (integer division)
      {255, 0xFF00FF00, 0x00000000, 0x0000FF00},  // the high byte never survives
  };
  for (const Case& c : cases) EXPECT_EQ(Colour_Blend(c.w, c.a, c.b), c.want) << c.w;
}

TEST(Colour, ScaleCapsEachChannel) {
  EXPECT_EQ(Colour_Scale(0x00FFFFFF, 100), 0x00FFFFFFu);
  // The factor is a percentage: 255*150/100 = 382 is held at 255.
  EXPECT_EQ(Colour_Scale(0x00FFFFFF, 150), 0x00FFFFFFu);
  EXPECT_EQ(Colour_Scale(0x00FFFFFF, 0), 0u);
  // 128*150/100 = 192 = 0xC0; likewise 0x40 gives 0x60 and 0x20 gives 0x30.
  EXPECT_EQ(Colour_Scale(0x00804020, 150), 0x00C06030u);
  EXPECT_EQ(Colour_Scale(0x00010101, 50), 0x00010101u);  // 0.5 rounds up as MulDiv does
}
