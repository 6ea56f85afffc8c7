// The key help balloon's geometry: the size from the measured texts, the place beside the window
// it describes, the wedge that points at it, and the entry under a point. Platform-free; the
// window itself is ui/balloon_win32.
#pragma once
#include <cstdint>

#include "ui/keyb.h"
#include "ui/rendev.h"

constexpr int BALLOON_HEADER = 76;  // height of the header band
constexpr int BALLOON_MARGIN = 64;  // left and right edge of the rows

struct BalloonItem {
  KeyHelp key;
  int32_t kw, kh;  // the key name in its group's font
  int32_t lw, lh;  // the label in the GUI font
  int32_t w, h, top;
};

struct BalloonPoint {
  int32_t x, y;
};

// Heights and tops of the items below a title of th pixels; the balloon's size.
void Balloon_Measure(int32_t tw, int32_t th, BalloonItem* items, int n, int32_t* W, int32_t* H);
// The balloon's top-left corner for a W x H balloon beside the target's screen rectangle T on the
// desktop D; with a caret, its height follows the caret's screen y.
BalloonPoint Balloon_Position(int32_t W, int32_t H, RendRect D, RendRect T, bool caret,
                              int32_t caret_y);
// The wedge from the centre c of R (both in client coordinates) toward a target lying d away:
// a tip 1000 pixels out, clipped to R along the line from c, and two base points k either side.
void Balloon_Wedge(RendRect R, BalloonPoint c, BalloonPoint d, int32_t k, BalloonPoint out[3]);
// The item under a client point: rows span the client width less 50 on either side; -1 none.
int Balloon_EntryAt(const BalloonItem* items, int n, int32_t client_w, int32_t px, int32_t py);
// a * b / c with a 64-bit product, rounded half away from zero; -1 when c is 0.
int32_t Balloon_MulDiv(int32_t a, int32_t b, int32_t c);
