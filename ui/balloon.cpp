/*
 * Lays out a balloon with plain integer geometry: it stacks the entries, places the box beside a
 * target, shapes the wedge and maps a point back to an entry. Balloon_Measure must run before
 * Balloon_EntryAt, because it fills the top and h that the hit test reads.
 */
#include "ui/balloon.h"

#include <cmath>

void Balloon_Measure(int32_t tw, int32_t th, BalloonItem* items, int n, int32_t* W, int32_t* H) {
  int32_t h = th + 68, maxw = tw + 10;
  for (int i = 0; i < n; i++) {
    BalloonItem& it = items[i];
    it.w = it.kw + it.lw;
    it.h = it.kh > it.lh ? it.kh : it.lh;
    // With th 20 and two entries 16 high, the tops are 88 and 108 and *H is 188.
    it.top = h;
    if (it.w > maxw) maxw = it.w;
    h += it.h + 4;
  }
  *H = h + 60;
  *W = maxw + 140;
}

BalloonPoint Balloon_Position(int32_t W, int32_t H, RendRect D, RendRect T, bool caret,
                              int32_t caret_y) {
  RendRect G = {T.left - 18, T.top - 18, T.right + 18, T.bottom + 18};
  int32_t left = G.left - D.left, top = G.top - D.top;
  int32_t right = D.right - G.right, bottom = D.bottom - G.bottom;
  BalloonPoint p = {G.left + (G.right - G.left - W) / 2, G.top + (G.bottom - G.top - H) / 2};
  if (caret) {
    p.y = caret_y - H / 2;
    if (p.y + H + 2 > D.bottom) p.y = D.bottom - 2 - H;
    // Checked after the bottom edge, so a box too tall for D keeps its top visible.
    if (p.y - 2 < D.top) p.y = D.top + 2;
  }
  // The first side with room wins: left, right, above, below; if none has, the box stays over the
  // target.
  if (W < left)
    p.x = G.left - W;
  else if (W < right)
    p.x = G.right;
  else if (H < top)
    p.y = G.top - H;
  else if (H < bottom)
    p.y = G.bottom;
  return p;
}

int32_t Balloon_MulDiv(int32_t a, int32_t b, int32_t c) {
  if (c == 0) return -1;
  int64_t p = (int64_t)a * b;
  bool negative = (p < 0) != (c < 0);
  int64_t ap = p < 0 ? -p : p, ac = c < 0 ? -(int64_t)c : c;
  // Adding half the divisor rounds halves away from zero: 7 * 1 / 2 gives 4, -7 gives -4.
  int64_t q = (ap + ac / 2) / ac;
  return (int32_t)(negative ? -q : q);
}

void Balloon_Wedge(RendRect R, BalloonPoint c, BalloonPoint d, int32_t k, BalloonPoint out[3]) {
  float a = atan2f((float)-d.y, (float)d.x);
  float ca = cosf(a), sa = sinf(a);
  const int32_t base[3][2] = {{1000, 0}, {0, k}, {0, -k}};
  for (int i = 0; i < 3; i++) {
    float px = (float)base[i][0], py = (float)base[i][1];
    out[i].x = (int32_t)(c.x + ca * px + sa * py);
    out[i].y = (int32_t)(c.y + ca * py - sa * px);
  }
  BalloonPoint& tip = out[0];
  if (tip.x > R.right) {
    // y moves first because the ratio needs the old tip.x: from c (100,100), tip (900,700) cut at
    // right 500 becomes (500,400).
    tip.y = c.y + Balloon_MulDiv(tip.y - c.y, R.right - c.x, tip.x - c.x);
    tip.x = R.right;
  }
  if (tip.y > R.bottom) {
    tip.x = c.x + Balloon_MulDiv(tip.x - c.x, R.bottom - c.y, tip.y - c.y);
    tip.y = R.bottom;
  }
  if (tip.x < R.left) {
    tip.y = c.y + Balloon_MulDiv(tip.y - c.y, R.left - c.x, tip.x - c.x);
    tip.x = R.left;
  }
  if (tip.y < R.top) {
    tip.x = c.x + Balloon_MulDiv(tip.x - c.x, R.top - c.y, tip.y - c.y);
    tip.y = R.top;
  }
}

int Balloon_EntryAt(const BalloonItem* items, int n, int32_t client_w, int32_t px, int32_t py) {
  int32_t left = 50, right = client_w - 50;
  for (int i = n - 1; i >= 0; i--)
    if (px >= left && px < right && py >= items[i].top && py < items[i].top + items[i].h) return i;
  return -1;
}
