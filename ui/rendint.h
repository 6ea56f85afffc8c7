// What the two halves of the renderer share: reading the element buffer, positions of aligned
// lines, and the checked line index.
#pragma once
#include <cstring>

#include "ui/rendput.h"

inline uint16_t rend_u16(const uint8_t* p) { return (uint16_t)(p[0] | (p[1] << 8)); }
inline int16_t rend_i16(const uint8_t* p) { return (int16_t)rend_u16(p); }
inline uint32_t rend_u32(const uint8_t* p) {
  return (uint32_t)p[0] | ((uint32_t)p[1] << 8) | ((uint32_t)p[2] << 16) | ((uint32_t)p[3] << 24);
}

// Bytes of the element at p (kind and operand); 0 for NULL or a kind that is not one.
inline uint32_t rend_elem_size(const uint8_t* p) {
  switch (p[0]) {
    case RK_EOL:
    case RK_TAB:
    case RK_CLOSE_TAG:
    case RK_CLOSE_FONT:
    case RK_CLOSE_PAPER:
    case RK_CLOSE_COLOR:
      return 1;
    case RK_SPECIAL:
      return 2;
    case RK_TAB_d:
    case RK_SKIP_w:
      return 3;
    case RK_TEXT_d:
      return 5 + rend_u32(p + 1);
    case RK_IMAGE_h:
    case RK_OPEN_TAG_d:
    case RK_OPEN_FONT_h:
    case RK_OPEN_PAPER_d:
    case RK_OPEN_COLOR_d:
      return 5;
    case RK_IMAGE_hww:
      return 9;
    default:
      return 0;
  }
}

// Where a line stands after the last Rend_Align, in document coordinates.
inline int32_t rend_line_x(const RenderDoc* d, int32_t i) {
  const RenderLine& l = d->lines[i];
  switch (d->halign) {
    case 0:
      return d->align_left;
    case 1:
      return (d->align_left + d->align_right) / 2 - l.width / 2;
    case 2:
      return d->align_right - l.width;
    default:
      return l.x;
  }
}
inline int32_t rend_line_y(const RenderDoc* d, int32_t i) { return d->lines[i].y + d->align_y0; }

// A line index from a caller, negative counting from the end; out of range stops the program.
int32_t rend_line_index(const RenderDoc* dd, int32_t index);

// Width of one space in the measuring context's font, never 0: tab stops are multiples of it.
int32_t rend_space_width(RenderDoc* d);
inline int32_t rend_next_tab(int32_t x, int32_t origin, int32_t space) {
  int32_t step = 8 * space;
  int32_t into = (x - origin) % step;
  if (into < 0) into += step;
  return x + step - into;
}
