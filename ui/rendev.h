// The renderer's view of the device: a measuring interface (the document's own measuring
// context, fonts, bitmaps) and a draw target (a device context being painted). Fonts and bitmaps
// are 32-bit references: GDI handles in the Win32 build, small numbers in the fake.
#pragma once
#include <cstdint>

struct RendRect {
  int32_t left, top, right, bottom;
};

enum RendStockFont : int { RSF_GUI, RSF_SYSTEM, RSF_VAR, RSF_BIG, RSF_SMALL };

struct RendMetrics {
  void* (*open)();  // a measuring context compatible with the screen
  void (*close)(void* mc);
  uint32_t (*select_font)(void* mc, uint32_t font);  // returns the font it replaces
  void (*extent)(void* mc, const char* text, int n, int* w, int* h);
  int (*fit)(void* mc, const char* text, int n, int max_w);  // characters that fit whole
  bool (*bitmap_size)(uint32_t bitmap, int* w, int* h);
  uint32_t (*stock_font)(RendStockFont which);
  uint32_t (*face_colour)();
  void (*delete_bitmap)(uint32_t bitmap);
};

struct RendTargetOps {
  void (*save)(void* dc);
  void (*restore)(void* dc);
  void (*set_origin)(void* dc, int x, int y);
  RendRect (*clip_box)(void* dc);  // in the coordinates after set_origin
  uint32_t (*text_colour)(void* dc);
  void (*set_text_colour)(void* dc, uint32_t colour);
  void (*set_paper)(void* dc, int32_t colour);  // -1: transparent background
  uint32_t (*select_font)(void* dc, uint32_t font);
  void (*extent)(void* dc, const char* text, int n, int* w, int* h);
  void (*text)(void* dc, int x, int y, const char* text, int n);
  void (*fill)(void* dc, RendRect r, uint32_t colour);
  void (*line)(void* dc, int x0, int y0, int x1, int y1);  // the target's own pen
  // The whole bitmap with its top-left corner at (x, y), its top-left pixel's colour transparent.
  void (*image)(void* dc, int x, int y, uint32_t bitmap);
};

struct RendTarget {
  void* dc;
  const RendTargetOps* ops;
};
