/*
 * Measures text by arithmetic and records draw calls in a list. Font and bitmap handles index two
 * shared tables, so RecReset has to fill the fonts and install the metrics before a document is
 * measured. The measuring context and the draw target each keep their own current font but share
 * extent_in, so layout and drawing agree on widths. A caller then sets up a target with
 * RecTargetInit, passes it to Rend_Draw and reads the recorded operations.
 */
#include "ui/rendrec.h"

#include "ui/rendput.h"

namespace {

struct FontMetrics {
  int char_w, space_w, height;
};
std::vector<FontMetrics> fonts;
struct Size {
  int w, h;
};
std::vector<Size> bitmaps;
// Bitmap handles start here, so 0 or a small font index fails the range check in bitmap_size.
constexpr uint32_t kBitmapBase = 0x10000;

// An unknown handle falls back to font 0, which must exist: the table is empty until RecReset or
// RecFont has run.
const FontMetrics& font_of(uint32_t f) { return fonts[f < fonts.size() ? f : 0]; }

void extent_in(uint32_t font, const char* text, int n, int* w, int* h) {
  const FontMetrics& m = font_of(font);
  int x = 0;
  for (int i = 0; i < n; i++) x += text[i] == ' ' ? m.space_w : m.char_w;
  *w = x;
  *h = m.height;
}

struct Mc {
  uint32_t font;
};
void* mc_open() { return new Mc{0}; }
void mc_close(void* mc) { delete (Mc*)mc; }
uint32_t mc_select(void* mc, uint32_t font) {
  uint32_t old = ((Mc*)mc)->font;
  ((Mc*)mc)->font = font;
  return old;
}
void mc_extent(void* mc, const char* text, int n, int* w, int* h) {
  extent_in(((Mc*)mc)->font, text, n, w, h);
}
// Counts the leading characters that fit in max_w. In font 0 "ab c" reaches 7, 14, 20 and 27
// pixels, so a max_w of 20 gives 3.
int mc_fit(void* mc, const char* text, int n, int max_w) {
  const FontMetrics& m = font_of(((Mc*)mc)->font);
  int x = 0;
  for (int i = 0; i < n; i++) {
    x += text[i] == ' ' ? m.space_w : m.char_w;
    if (x > max_w) return i;
  }
  return n;
}
bool bitmap_size(uint32_t b, int* w, int* h) {
  if (b < kBitmapBase || b - kBitmapBase >= bitmaps.size()) {
    *w = *h = 0;
    return false;
  }
  *w = bitmaps[b - kBitmapBase].w;
  *h = bitmaps[b - kBitmapBase].h;
  return true;
}
// The stock fonts follow font 0 in the order of RendStockFont, so the table in RecReset has to
// keep that order.
uint32_t stock(RendStockFont which) { return 1 + (uint32_t)which; }
uint32_t face() { return REC_FACE_COLOUR; }
void delete_bitmap(uint32_t) {}

const RendMetrics kMetrics = {mc_open,     mc_close, mc_select, mc_extent,    mc_fit,
                              bitmap_size, stock,    face,      delete_bitmap};

RecTarget* rt(void* dc) { return (RecTarget*)dc; }
void t_save(void* dc) {
  RecTarget* t = rt(dc);
  t->stack.push_back({t->ox, t->oy, t->colour, t->paper, t->font});
  t->saves++;
}
void t_restore(void* dc) {
  RecTarget* t = rt(dc);
  // A restore without a save changes nothing, which keeps `saves` equal to the depth of the stack.
  if (t->stack.empty()) return;
  RecTarget::Saved s = t->stack.back();
  t->stack.pop_back();
  t->ox = s.ox;
  t->oy = s.oy;
  t->colour = s.colour;
  t->paper = s.paper;
  t->font = s.font;
  t->saves--;
}
void t_origin(void* dc, int x, int y) {
  rt(dc)->ox = x;
  rt(dc)->oy = y;
}
RendRect t_clip(void* dc) {
  RecTarget* t = rt(dc);
  // The clip is kept in device coordinates and returned in the caller's: with an origin of y 100,
  // a clip from 0 to 50 comes back as 100 to 150.
  return {t->clip.left + t->ox, t->clip.top + t->oy, t->clip.right + t->ox, t->clip.bottom + t->oy};
}
uint32_t t_colour(void* dc) { return rt(dc)->colour; }
void t_set_colour(void* dc, uint32_t c) { rt(dc)->colour = c; }
void t_paper(void* dc, int32_t c) { rt(dc)->paper = c; }
uint32_t t_font(void* dc, uint32_t f) {
  uint32_t old = rt(dc)->font;
  rt(dc)->font = f;
  return old;
}
void t_extent(void* dc, const char* text, int n, int* w, int* h) {
  extent_in(rt(dc)->font, text, n, w, h);
}
// Positions are recorded in device coordinates, as a screen would show them.
void t_text(void* dc, int x, int y, const char* text, int n) {
  RecTarget* t = rt(dc);
  // Subtracting the origin undoes the scroll: text put at y 130 under an origin of 100 is recorded
  // at 30.
  RecOp op{RecOp::Text, x - t->ox, y - t->oy, 0, 0, std::string(text, (size_t)n),
           t->colour,   t->paper,  t->font,   0};
  t->ops.push_back(op);
}
void t_fill(void* dc, RendRect r, uint32_t c) {
  RecTarget* t = rt(dc);
  t->ops.push_back({RecOp::Fill, r.left - t->ox, r.top - t->oy, r.right - t->ox, r.bottom - t->oy,
                    "", c, -1, 0, 0});
}
void t_line(void* dc, int x0, int y0, int x1, int y1) {
  RecTarget* t = rt(dc);
  t->ops.push_back({RecOp::Line, x0 - t->ox, y0 - t->oy, x1 - t->ox, y1 - t->oy, "", 0, -1, 0, 0});
}
void t_image(void* dc, int x, int y, uint32_t b) {
  RecTarget* t = rt(dc);
  t->ops.push_back({RecOp::Image, x - t->ox, y - t->oy, 0, 0, "", 0, -1, 0, b});
}

const RendTargetOps kOps = {t_save, t_restore, t_origin, t_clip, t_colour, t_set_colour, t_paper,
                            t_font, t_extent,  t_text,   t_fill, t_line,   t_image};

}  // namespace

uint32_t RecFont(int char_w, int space_w, int height) {
  fonts.push_back({char_w, space_w, height});
  return (uint32_t)fonts.size() - 1;
}

uint32_t RecBitmap(int w, int h) {
  bitmaps.push_back({w, h});
  // The first bitmap after RecReset gets 0x10000, the next 0x10001.
  return kBitmapBase + (uint32_t)bitmaps.size() - 1;
}

void RecReset() {
  fonts = {{7, 6, 13}, {6, 4, 11}, {8, 8, 16}, {7, 5, 14}, {20, 12, 42}, {4, 3, 8}};
  bitmaps.clear();
  Rend_SetMetrics(&kMetrics);
}

const RendMetrics* RecMetrics() { return &kMetrics; }

void RecTargetInit(RecTarget* t, RendRect clip, uint32_t colour) {
  // The target holds a pointer to its own RecTarget, so a copied or moved one has to be
  // initialised again.
  t->target = {t, &kOps};
  t->clip = clip;
  t->ox = t->oy = 0;
  t->colour = colour;
  t->paper = -1;
  t->font = 0;
  t->saves = 0;
  t->stack.clear();
  t->ops.clear();
}

std::string RecTexts(const RecTarget& t) {
  std::string out;
  for (const RecOp& op : t.ops)
    if (op.kind == RecOp::Text) {
      if (!out.empty()) out += " ";
      out += op.text + "@" + std::to_string(op.x) + "," + std::to_string(op.y);
    }
  return out;
}
