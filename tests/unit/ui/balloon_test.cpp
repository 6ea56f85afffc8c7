// The balloon's geometry: size, placement beside the target, the wedge, the entry under a point.
#include "ui/balloon.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

TEST(BalloonGeometry, MeasureStacksTheEntriesBelowTheTitle) {
  BalloonItem items[2] = {};
  items[0].kw = 8, items[0].kh = 16, items[0].lw = 40, items[0].lh = 13;
  items[1].kw = 30, items[1].kh = 8, items[1].lw = 200, items[1].lh = 13;
  int32_t W, H;
  Balloon_Measure(50, 16, items, 2, &W, &H);
  EXPECT_EQ(items[0].top, 16 + 68);
  EXPECT_EQ(items[0].h, 16);
  EXPECT_EQ(items[1].top, 16 + 68 + 16 + 4);
  EXPECT_EQ(items[1].w, 230);
  EXPECT_EQ(H, 16 + 68 + 20 + 17 + 60);
  EXPECT_EQ(W, 230 + 140);
  Balloon_Measure(50, 16, items, 0, &W, &H);
  EXPECT_EQ(W, 60 + 140);  // the title alone
  EXPECT_EQ(H, 16 + 68 + 60);
}

TEST(BalloonGeometry, PlacementBesideTheTarget) {
  const RendRect desk = {0, 0, 1280, 1024};
  struct Case {
    const char* what;
    RendRect target;
    int32_t W, H;
    bool caret;
    int32_t caret_y;
    int32_t x, y;
  } cases[] = {
      // Room on the left: left of the grown rectangle, vertically centred on it.
      {"left", {600, 300, 800, 500}, 300, 200, false, 0, 582 - 300, 282 + (236 - 200) / 2},
      {"right", {100, 300, 300, 500}, 300, 200, false, 0, 318, 282 + 18},
      // No room at either side: above, centred horizontally.
      {"above", {100, 400, 1180, 600}, 300, 200, false, 0, 82 + (1116 - 300) / 2, 382 - 200},
      {"below", {100, 50, 1180, 250}, 300, 200, false, 0, 490, 268},
      // Wider than the space beside and taller than the space above and below: centred.
      {"centred", {40, 40, 1240, 984}, 1300, 1100, false, 0, 22 + (1236 - 1300) / 2,
       22 + (980 - 1100) / 2},
      // The caret decides the height, clamped 2 pixels inside the desktop.
      {"caret", {600, 300, 800, 500}, 300, 200, true, 700, 282, 600},
      {"caret low", {600, 300, 800, 500}, 300, 200, true, 1000, 282, 1024 - 2 - 200},
      {"caret high", {600, 300, 800, 500}, 300, 200, true, 10, 282, 2},
  };
  for (const Case& c : cases) {
    BalloonPoint p = Balloon_Position(c.W, c.H, desk, c.target, c.caret, c.caret_y);
    EXPECT_EQ(p.x, c.x) << c.what;
    EXPECT_EQ(p.y, c.y) << c.what;
  }
}

TEST(BalloonGeometry, WedgeTipStaysOnTheWindowRectangle) {
  const RendRect R = {-1, -1, 299, 199};
  const BalloonPoint c = {149, 99};
  struct Case {
    BalloonPoint d;
    BalloonPoint tip;
  } cases[] = {
      {{1000, 0}, {299, 99}},   // straight right
      {{-1000, 0}, {-1, 99}},   // left
      {{0, 1000}, {149, 199}},  // down (screen y grows downward)
      {{0, -1000}, {149, -1}},  // up
      {{500, 500}, {249, 199}},  // down-right: the bottom edge is met first
  };
  for (const Case& k : cases) {
    BalloonPoint w[3];
    Balloon_Wedge(R, c, k.d, 25, w);
    EXPECT_EQ(w[0].x, k.tip.x) << k.d.x << "," << k.d.y;
    EXPECT_EQ(w[0].y, k.tip.y) << k.d.x << "," << k.d.y;
    EXPECT_GE(w[0].x, R.left);
    EXPECT_LE(w[0].x, R.right);
    EXPECT_GE(w[0].y, R.top);
    EXPECT_LE(w[0].y, R.bottom);
    // The base points lie k either side of the centre, across the direction of the tip.
    EXPECT_NEAR(std::hypot(w[1].x - c.x, w[1].y - c.y), 25, 1.5);
    EXPECT_NEAR(std::hypot(w[2].x - c.x, w[2].y - c.y), 25, 1.5);
  }
  EXPECT_EQ(Balloon_MulDiv(7, 3, 2), 11);    // 10.5 rounds away from zero
  EXPECT_EQ(Balloon_MulDiv(-7, 3, 2), -11);
  EXPECT_EQ(Balloon_MulDiv(1 << 30, 8, 16), 1 << 29);  // 64-bit product
  EXPECT_EQ(Balloon_MulDiv(5, 5, 0), -1);
}

TEST(BalloonGeometry, EntryAtAPoint) {
  BalloonItem items[2] = {};
  items[0].top = 84, items[0].h = 16;
  items[1].top = 104, items[1].h = 13;
  struct Case {
    int32_t x, y;
    int want;
  } cases[] = {{50, 84, 0},  {249, 99, 0}, {250, 90, -1}, {49, 90, -1},
               {100, 100, -1}, {100, 104, 1}, {100, 117, -1}, {100, 83, -1}};
  for (const Case& c : cases)
    EXPECT_EQ(Balloon_EntryAt(items, 2, 300, c.x, c.y), c.want) << c.x << "," << c.y;
}

}  // namespace
