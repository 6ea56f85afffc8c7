// A device for the renderer without a window system: fonts with fixed character widths, bitmaps
// of a given size, and a draw target that records every operation with the colours, paper and
// font in force. The native tests, the fuzz target and the benchmarks draw through it.
#pragma once
#include <string>
#include <vector>

#include "ui/rendev.h"

// Every character of a font is char_w wide except the space (space_w); all are `height` high.
// Font 0 is the measuring context's own (7, 6, 13); the stock fonts are fonts 1 to 5:
// GUI (6, 4, 11), SYSTEM (8, 8, 16), VAR (7, 5, 14), BIG (20, 12, 42), SMALL (4, 3, 8).
uint32_t RecFont(int char_w, int space_w, int height);
// A bitmap of the given size.
uint32_t RecBitmap(int w, int h);
// Forgets the fonts and bitmaps made since the start and installs the fake metrics.
void RecReset();
const RendMetrics* RecMetrics();
constexpr uint32_t REC_FACE_COLOUR = 0xC8D0D4;

struct RecOp {
  enum Kind { Text, Fill, Line, Image } kind;
  int x, y, x1, y1;  // Text and Image: position; Fill: rectangle; Line: end points
  std::string text;  // Text
  uint32_t colour;   // Text: the text colour; Fill: the colour
  int32_t paper;     // Text: the background, -1 transparent
  uint32_t font;     // Text
  uint32_t bitmap;   // Image
};

struct RecTarget {
  RendTarget target;   // give &target to Rend_Draw
  RendRect clip;       // in device coordinates
  int ox = 0, oy = 0;  // window origin
  uint32_t colour = 0;
  int32_t paper = -1;
  uint32_t font = 0;
  int saves = 0;  // SaveDC depth: must be back at 0 after a draw
  struct Saved {
    int ox, oy;
    uint32_t colour;
    int32_t paper;
    uint32_t font;
  };
  std::vector<Saved> stack;
  std::vector<RecOp> ops;
};

// A target whose clip box is `clip`, starting with text colour `colour` and font 0.
void RecTargetInit(RecTarget* t, RendRect clip, uint32_t colour = 0);
// The text operations only, joined: "text@x,y" for quick comparisons.
std::string RecTexts(const RecTarget& t);
