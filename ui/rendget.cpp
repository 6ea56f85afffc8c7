// Reading documents: alignment, drawing, hit tests, tag rectangles, hover, plain text.
//
//   Rend_Draw       halving search for the first visible line; before it only the lines that
//                   carry a font, colour or tag across their end (the flagged index) and the
//                   selection's lines are followed; after the last visible line nothing
//   Rend_HitOffset  halving search for the line under the point; the font stack from the
//                   flagged lines before it
//   Rend_HitTag     the last tag starting at or before the offset, then up through the tags
//                   around it (tags nest, so the first that holds the offset is the innermost)
#include <cstring>

#include "core/fatal.h"
#include "core/zone.h"
#include "ui/rendint.h"

namespace {

// Red: the colour value has blue in its high byte and red in its low one.
constexpr uint32_t kHotColour = 0x0000FF;

// Run by the readers before they use lines, data or heights. The helpers below do not call it and
// rely on their caller having done so.
void query(RenderDoc* d) { Rend_Flush(d); }

// The last line whose y (document coordinates) is not above py; -1 when every line is below it.
int32_t last_line_at_or_above(const RenderDoc* d, int32_t py) {
  if (d->ys_dirty) {
    int32_t found = -1;
    for (int32_t i = 0; i < d->linenum; i++)
      if (rend_line_y(d, i) <= py) found = i;
    return found;
  }
  int32_t lo = 0, hi = d->linenum - 1, found = -1;
  while (lo <= hi) {
    int32_t mid = lo + (hi - lo) / 2;
    if (rend_line_y(d, mid) <= py) {
      found = mid;
      lo = mid + 1;
    } else {
      hi = mid - 1;
    }
  }
  return found;
}

// The first line whose bottom lies below top (its y + height > top).
int32_t first_line_reaching(const RenderDoc* d, int32_t top) {
  if (d->ys_dirty) return 0;
  int32_t lo = 0, hi = d->linenum;
  while (lo < hi) {
    int32_t mid = lo + (hi - lo) / 2;
    if (rend_line_y(d, mid) + d->lines[mid].height > top)
      hi = mid;
    else
      lo = mid + 1;
  }
  return lo;
}

// The line whose element range holds the offset (the open last line holds all after its start).
int32_t line_holding(const RenderDoc* d, uint32_t offset) {
  int32_t lo = 0, hi = d->linenum - 1;
  // mid stays below hi, so the last line's end is not read. An offset past all the data therefore
  // gives the last line.
  while (lo < hi) {
    int32_t mid = lo + (hi - lo) / 2;
    if (d->lines[mid].end > offset)
      hi = mid;
    else
      lo = mid + 1;
  }
  return lo;
}

// The measuring context's fonts while a line is measured after the document was built.
struct MeasureFonts {
  RenderDoc* d;
  // The fonts that were replaced, not those opened: closing selects the top entry again.
  uint32_t stack[STACK_LEN];
  // excess counts the opens that found the stack full. Their closes are used up first, so the
  // stacked fonts still pair with the right closes.
  int n, excess;
};

// Starts from the document's base font, the state at offset 0, before any font change is followed.
void mf_begin(MeasureFonts* m, RenderDoc* d) {
  m->d = d;
  m->n = m->excess = 0;
  Rend_Metrics()->select_font(d->mc, d->base_font);
}
void mf_open(MeasureFonts* m, uint32_t font) {
  if (m->n >= STACK_LEN) {
    m->excess++;
    return;
  }
  m->stack[m->n++] = Rend_Metrics()->select_font(m->d->mc, font);
}
void mf_close(MeasureFonts* m) {
  if (m->excess) {
    m->excess--;
    return;
  }
  if (m->n) Rend_Metrics()->select_font(m->d->mc, m->stack[--m->n]);
}
// The measuring context belongs to the document, so it must go back to the font current at the
// document's end. Leaving a reader's font selected would make later measuring go wrong.
void mf_end(MeasureFonts* m) { Rend_Metrics()->select_font(m->d->mc, m->d->cur_font); }

// Follows the font changes of the flagged lines before `line`.
void mf_follow_to(MeasureFonts* m, int32_t line) {
  const RenderDoc* d = m->d;
  // Relies on the flagged list ascending: the loop ends at the first entry that is not before the
  // line.
  for (int32_t k = 0; k < d->flaggednum && d->flagged[k] < line; k++) {
    const RenderLine& l = d->lines[d->flagged[k]];
    if (!(l.flags & LNF_FONTS)) continue;
    RendLinesScanned++;
    for (uint32_t off = l.start; off < l.end;) {
      const uint8_t* p = d->data + off;
      uint32_t size = rend_elem_size(p);
      // An element of size 0 would keep the walk at the same offset forever, so it ends the line.
      // The other element walks here do the same.
      if (!size) break;
      if (p[0] == RK_OPEN_FONT_h) mf_open(m, rend_u32(p + 1));
      if (p[0] == RK_CLOSE_FONT) mf_close(m);
      off += size;
    }
  }
}

int32_t mc_width(RenderDoc* d, const char* text, int n) {
  int w = 0, h = 0;
  Rend_Metrics()->extent(d->mc, text, n, &w, &h);
  return w;
}

int32_t bitmap_width(uint32_t bitmap, int32_t* height) {
  int w = 0, h = 0;
  Rend_Metrics()->bitmap_size(bitmap, &w, &h);
  if (height) *height = h;
  return w;
}

// Walks the elements of one line in the measuring context. `on_element` sees each element with
// the x before it and after it; returning false stops the walk.
template <typename F>
void measure_line(RenderDoc* d, MeasureFonts* m, int32_t line, F on_element) {
  const RenderLine& l = d->lines[line];
  // origin is the point tabs are measured from. It starts at the line's left edge, and RK_TAB_d
  // moves it.
  int32_t x = rend_line_x(d, line), origin = x;
  RendLinesScanned++;
  for (uint32_t off = l.start; off < l.end;) {
    const uint8_t* p = d->data + off;
    uint32_t size = rend_elem_size(p);
    if (!size) break;
    int32_t nx = x;
    switch (p[0]) {
      case RK_TEXT_d:
        // A text element is one kind byte, a 4-byte length and then the characters, which is why
        // the text begins 5 bytes in.
        nx = x + mc_width(d, (const char*)p + 5, (int)rend_u32(p + 1));
        break;
      case RK_TAB:
        nx = rend_next_tab(x, origin, rend_space_width(d));
        break;
      case RK_TAB_d:
        // Steps add up along the line, and x is not moved back. From a line at x 10, a step of 100
        // puts the origin at 110: x 60 jumps to 110, while x 130 stays. A following step of 50
        // makes the origin 160.
        origin += rend_i16(p + 1);
        if (nx < origin) nx = origin;
        break;
      case RK_SKIP_w:
        nx = x + rend_i16(p + 1);
        break;
      case RK_IMAGE_h:
        nx = x + bitmap_width(rend_u32(p + 1), nullptr);
        break;
      case RK_OPEN_FONT_h:
        mf_open(m, rend_u32(p + 1));
        break;
      case RK_CLOSE_FONT:
        mf_close(m);
        break;
    }
    // Font changes have been applied by now, so the callback can measure with the context as it
    // stands. Stopping here also skips the closing call below.
    if (!on_element(off, p, x, nx)) return;
    x = nx;
    off += size;
  }
  on_element(l.end, (const uint8_t*)"", x, x);  // the end of the line, as a NULL
}

// ---- drawing ----

struct Overlay {
  // An image with a position of its own, noted while the lines are drawn and painted after them so
  // that it lies on top.
  int32_t x, y;
  uint32_t bitmap;
};

// What a walk through the lines carries from one to the next. The stacks hold the values that were
// replaced, and the excess counters match closes to opens that found their stack full. colour and
// paper follow the document even while selection colours hide them, so they are ready when the
// selection ends.
struct DrawState {
  RenderDoc* d;
  const RendTarget* t;
  uint32_t colour;  // the current text colour
  int32_t paper;    // the current paper, -1 transparent
  // The paper the target has now; it differs from paper while depth is above 0.
  int32_t applied_paper;
  // depth counts the reasons to show selection colours: the selected range and each open tag
  // flagged as selected. hot counts the open elements of the hot tag.
  int32_t depth, hot;
  int32_t tags[STACK_LEN], fonts_n, tags_n, papers_n, colours_n;
  uint32_t fonts[STACK_LEN], colours[STACK_LEN];
  int32_t papers[STACK_LEN];
  int32_t excess_tags, excess_fonts, excess_papers, excess_colours;
  Overlay* overlays;
  int32_t overlaynum, overlaycap;
};

void apply_paper(DrawState* s, int32_t paper) {
  s->applied_paper = paper;
  s->t->ops->set_paper(s->t->dc, paper);
}

// Only the step from 0 to 1 changes colours. If the selected range starts inside a selected tag,
// depth goes to 2 and back to 1 without touching the target, and the normal colours return at 0.
void depth_up(DrawState* s) {
  if (++s->depth == 1) {
    s->t->ops->set_text_colour(s->t->dc, s->d->sel_text_colour);
    apply_paper(s, (int32_t)s->d->sel_back_colour);
  }
}

void depth_down(DrawState* s) {
  // A selection end met without its start is ignored, so depth cannot go negative.
  if (s->depth == 0) return;
  if (--s->depth == 0) {
    s->t->ops->set_text_colour(s->t->dc, s->colour);
    apply_paper(s, s->paper);
  }
}

// Text brings its own background, but tabs and skips draw nothing. This fills them so that paper
// and selection run through without holes.
void fill_gap(DrawState* s, int32_t x0, int32_t x1, int32_t top, int32_t bottom) {
  if (s->applied_paper < 0 || x1 <= x0) return;
  s->t->ops->fill(s->t->dc, {x0, top, x1, bottom}, (uint32_t)s->applied_paper);
}

void underline(DrawState* s, int32_t x0, int32_t x1, int32_t baseline) {
  if (s->hot > 0 && x1 > x0) s->t->ops->line(s->t->dc, x0, baseline - 1, x1, baseline - 1);
}

// Text stands on the bottom of the line: baseline is the line's top plus its height, and the
// text's own height is taken off that. A length of 0 occurs when a cut falls on the text's first
// or last boundary, and leaves x as it was.
int32_t draw_text(DrawState* s, int32_t x, int32_t baseline, const char* text, int n) {
  if (n <= 0) return x;
  int w = 0, h = 0;
  s->t->ops->extent(s->t->dc, text, n, &w, &h);
  s->t->ops->text(s->t->dc, x, baseline - h, text, n);
  underline(s, x, x + w, baseline);
  return x + w;
}

int32_t target_space(DrawState* s) {
  int w = 0, h = 0;
  s->t->ops->extent(s->t->dc, " ", 1, &w, &h);
  // At least 1, so the tab step stays positive even if measuring fails.
  return w > 0 ? w : 1;
}

// One line element by element; `visible` decides whether anything is drawn.
void draw_line(DrawState* s, int32_t line, bool visible) {
  RenderDoc* d = s->d;
  const RenderLine& l = d->lines[line];
  const RendTargetOps* ops = s->t->ops;
  void* dc = s->t->dc;
  int32_t x = rend_line_x(d, line), origin = x;
  int32_t top = rend_line_y(d, line), baseline = top + l.height;
  bool has_start = l.start <= d->sel_start && d->sel_start < l.end;
  bool has_end = l.start <= d->sel_end && d->sel_end < l.end;
  RendLinesScanned++;
  for (uint32_t off = l.start; off < l.end;) {
    const uint8_t* p = d->data + off;
    uint32_t size = rend_elem_size(p);
    if (!size) break;
    // Handles selection ends that fall on the start of an element; those inside text are handled
    // in the text case, from off + 5 on, so none is counted twice. Start goes before end: for an
    // empty selection the other order would ignore the end at depth 0 and leave depth at 1.
    if (has_start && off == d->sel_start) depth_up(s);
    if (has_end && off == d->sel_end) depth_down(s);
    switch (p[0]) {
      case RK_TEXT_d: {
        uint32_t n = rend_u32(p + 1), ts = off + 5, te = ts + n;
        if (!visible) {
          // Only the selection's colours matter on a line that is not drawn.
          if (has_start && d->sel_start >= ts && d->sel_start < te) depth_up(s);
          if (has_end && d->sel_end >= ts && d->sel_end < te) depth_down(s);
          break;
        }
        const char* text = (const char*)p + 5;
        uint32_t at = ts;
        // Offsets where the text is split because the colours change. For text from 105 to 115 and
        // a selection from 108 to 112, three characters are drawn normally, four selected and
        // three normally.
        uint32_t cuts[2];
        int ncut = 0;
        bool start_in = has_start && d->sel_start >= ts && d->sel_start < te;
        bool end_in = has_end && d->sel_end >= ts && d->sel_end < te;
        if (start_in) cuts[ncut++] = d->sel_start;
        if (end_in) cuts[ncut++] = d->sel_end;
        // The runs below are drawn left to right, each starting where the last stopped, so the
        // cuts must ascend.
        if (ncut == 2 && cuts[1] < cuts[0]) {
          uint32_t c = cuts[0];
          cuts[0] = cuts[1];
          cuts[1] = c;
        }
        for (int c = 0; c < ncut; c++) {
          x = draw_text(s, x, baseline, text + (at - ts), (int)(cuts[c] - at));
          at = cuts[c];
          if (start_in && cuts[c] == d->sel_start) {
            depth_up(s);
            // Clearing the flag lets a second cut at the same offset be taken as the end.
            start_in = false;
          } else if (end_in && cuts[c] == d->sel_end) {
            depth_down(s);
            end_in = false;
          }
        }
        x = draw_text(s, x, baseline, text + (at - ts), (int)(te - at));
        break;
      }
      case RK_TAB: {
        int32_t nx = rend_next_tab(x, origin, target_space(s));
        if (visible) {
          fill_gap(s, x, nx, top, baseline);
          underline(s, x, nx, baseline);
        }
        x = nx;
        break;
      }
      case RK_TAB_d: {
        origin += rend_i16(p + 1);
        int32_t nx = x < origin ? origin : x;
        if (visible) fill_gap(s, x, nx, top, baseline);
        x = nx;
        break;
      }
      case RK_SKIP_w: {
        int32_t nx = x + rend_i16(p + 1);
        if (visible) fill_gap(s, x, nx, top, baseline);
        x = nx;
        break;
      }
      case RK_IMAGE_h: {
        uint32_t bmp = rend_u32(p + 1);
        int32_t h = 0, w = bitmap_width(bmp, &h);
        if (visible) {
          ops->image(dc, x, baseline - h, bmp);
          underline(s, x, x + w, baseline);
        }
        x += w;
        break;
      }
      case RK_IMAGE_hww: {
        if (s->overlaynum >= s->overlaycap) {
          // Capacity grows 8, 24, 56 and so on.
          s->overlaycap = s->overlaycap * 2 + 8;
          s->overlays =
              (Overlay*)zone_realloc(s->overlays, (size_t)s->overlaycap * sizeof(Overlay));
        }
        // The offsets in the element count from the current x and the top of the line, not from
        // its baseline.
        s->overlays[s->overlaynum++] = {x + rend_i16(p + 5), top + rend_i16(p + 7),
                                        rend_u32(p + 1)};
        break;
      }
      case RK_OPEN_TAG_d: {
        int32_t tag = (int32_t)rend_u32(p + 1);
        if (s->tags_n >= STACK_LEN || tag < 0 || tag >= d->tagnum) {
          // With the stack full the open is only counted; its close then lowers the count instead
          // of popping an outer tag.
          s->excess_tags++;
          break;
        }
        s->tags[s->tags_n++] = tag;
        if (d->tags[tag].flags & RTF_SELECTED) depth_up(s);
        if (tag == d->hot_tag) {
          s->hot++;
          // Selection colours win over the hot colour, so it is set only outside a selection.
          if (s->depth == 0) ops->set_text_colour(dc, kHotColour);
        }
        break;
      }
      case RK_CLOSE_TAG: {
        if (s->excess_tags) {
          s->excess_tags--;
          break;
        }
        if (!s->tags_n) break;
        int32_t tag = s->tags[--s->tags_n];
        // Mirrors the opening in reverse: hot first, then the selected state. When the tag is
        // selected, depth is still above 0 here, and depth_down brings the text colour back.
        if (tag == d->hot_tag) {
          if (s->hot) s->hot--;
          if (s->depth == 0) ops->set_text_colour(dc, s->colour);
        }
        if (d->tags[tag].flags & RTF_SELECTED) depth_down(s);
        break;
      }
      case RK_OPEN_FONT_h:
        if (s->fonts_n >= STACK_LEN) {
          s->excess_fonts++;
          break;
        }
        // select_font returns the replaced font, which is what closing needs.
        s->fonts[s->fonts_n++] = ops->select_font(dc, rend_u32(p + 1));
        break;
      case RK_CLOSE_FONT:
        if (s->excess_fonts) {
          s->excess_fonts--;
          break;
        }
        if (s->fonts_n) ops->select_font(dc, s->fonts[--s->fonts_n]);
        break;
      case RK_OPEN_PAPER_d:
        if (s->papers_n >= STACK_LEN) {
          s->excess_papers++;
          break;
        }
        s->papers[s->papers_n++] = s->paper;
        // The mask keeps the colour from being negative, since -1 stands for transparent.
        s->paper = (int32_t)(rend_u32(p + 1) & 0xFFFFFF);
        // Inside a selection the new paper is only remembered; depth_down applies it later.
        if (s->depth == 0) apply_paper(s, s->paper);
        break;
      case RK_CLOSE_PAPER:
        if (s->excess_papers) {
          s->excess_papers--;
          break;
        }
        if (!s->papers_n) break;
        s->paper = s->papers[--s->papers_n];
        if (s->depth == 0) apply_paper(s, s->paper);
        break;
      case RK_OPEN_COLOR_d:
        if (s->colours_n >= STACK_LEN) {
          s->excess_colours++;
          break;
        }
        s->colours[s->colours_n++] = s->colour;
        s->colour = rend_u32(p + 1);
        if (s->depth == 0) ops->set_text_colour(dc, s->colour);
        break;
      case RK_CLOSE_COLOR:
        if (s->excess_colours) {
          s->excess_colours--;
          break;
        }
        if (!s->colours_n) break;
        s->colour = s->colours[--s->colours_n];
        if (s->depth == 0) ops->set_text_colour(dc, s->colour);
        break;
    }
    off += size;
  }
}

// A line that is neither drawn nor carries anything across its end: only the selection.
void follow_selection(DrawState* s, int32_t line) {
  const RenderLine& l = s->d->lines[line];
  // Start before end, so a line that holds the whole selection leaves depth as it found it.
  if (l.start <= s->d->sel_start && s->d->sel_start < l.end) depth_up(s);
  if (l.start <= s->d->sel_end && s->d->sel_end < l.end) depth_down(s);
}

}  // namespace

int32_t Rend_LineCount(RenderDoc* d) {
  query(d);
  return d->linenum;
}
uint32_t Rend_DataLength(RenderDoc* d) {
  query(d);
  return d->len;
}
int32_t Rend_MaxWidth(RenderDoc* d) {
  query(d);
  return d->max_width;
}
int32_t Rend_TotalHeight(RenderDoc* d) {
  query(d);
  return d->total_height;
}

RendRect Rend_LineRect(RenderDoc* d, int32_t line) {
  query(d);
  // The rectangle returned is in window coordinates, as the scroll position is taken off; lines
  // are stored in document coordinates.
  int32_t i = rend_line_index(d, line);
  int32_t x = rend_line_x(d, i) - d->scroll_x, y = rend_line_y(d, i) - d->scroll_y;
  return {x, y, x + d->lines[i].width, y + d->lines[i].height};
}

int32_t Rend_LineY(RenderDoc* d, int32_t line) {
  query(d);
  return rend_line_y(d, rend_line_index(d, line)) - d->scroll_y;
}

int32_t Rend_LineOfOffset(RenderDoc* d, uint32_t offset) {
  query(d);
  return line_holding(d, offset);
}

uint32_t Rend_LineStart(RenderDoc* d, int32_t line) {
  query(d);
  return d->lines[rend_line_index(d, line)].start;
}

// Only for lines that carry a parameter; a line without one fails the assertion. Rend_HasLineParam
// tells which is the case.
uint32_t Rend_GetLineParam(RenderDoc* dd, int32_t line) {
  query(dd);
  int32_t index = rend_line_index(dd, line);
  if (!(dd->lines[index].flags & LNF_PARAM))
    qk_assert_failed(__FILE__, __LINE__, "dd->lines [index].flags & LNF_PARAM");
  return dd->lines[index].param;
}

bool Rend_HasLineParam(RenderDoc* d, int32_t line) {
  query(d);
  return (d->lines[rend_line_index(d, line)].flags & LNF_PARAM) != 0;
}

uint32_t Rend_TagParam(RenderDoc* d, int32_t tag) {
  if (tag < 0 || tag >= d->tagnum) return 0;
  return d->tags[tag].param;
}

int32_t Rend_TagLineY(RenderDoc* d, int32_t tag) {
  query(d);
  if (tag < 0 || tag >= d->tagnum) return 0;
  return rend_line_y(d, line_holding(d, d->tags[tag].start)) - d->scroll_y;
}

void Rend_SetScroll(RenderDoc* d, int32_t x, int32_t y) {
  d->scroll_x = x;
  d->scroll_y = y;
}
void Rend_GetScroll(RenderDoc* d, int32_t* x, int32_t* y) {
  *x = d->scroll_x;
  *y = d->scroll_y;
}

// Stores the ends in ascending order whichever way the selection was made. It neither repaints nor
// looks at the lines.
void Rend_SetSelection(RenderDoc* d, uint32_t a, uint32_t b) {
  d->sel_start = a < b ? a : b;
  d->sel_end = a < b ? b : a;
}

void Rend_Align(RenderDoc* d, int left, int top, int right, int bottom, int horizontal,
                int vertical) {
  query(d);
  // This must run before halign changes, because the x of a line is read under the old alignment.
  if (horizontal < 0 || horizontal > 2) {
    // "Keep the previous line's x": the lines first take the positions they had.
    for (int32_t i = 0; i < d->linenum; i++) d->lines[i].x = rend_line_x(d, i);
    for (int32_t i = 1; i < d->linenum; i++) d->lines[i].x = d->lines[i - 1].x;
  }
  d->halign = horizontal;
  d->valign = vertical;
  d->align_left = left;
  d->align_right = right;
  // Stacks the lines again from their heights. With the y values ascending, the halving searches
  // may be used once more.
  if (d->ys_dirty) {
    int32_t y = 0;
    for (int32_t i = 0; i < d->linenum; i++) {
      d->lines[i].y = y;
      y += d->lines[i].height;
    }
    d->ys_dirty = false;
  }
  switch (vertical) {
    case 0:
      d->align_y0 = top;
      break;
    case 1:
      // With top 0, bottom 300 and a total height of 100 this gives 150 - 50 = 100; bottom
      // alignment would give 200.
      d->align_y0 = (top + bottom) / 2 - d->total_height / 2;
      break;
    case 2:
      d->align_y0 = bottom - d->total_height;
      break;
    default:
      d->align_y0 = 0;
      break;
  }
}

void Rend_Draw(RenderDoc* d, const RendTarget* t) {
  query(d);
  // Starts the count of lines walked, which draw_line raises for this one draw.
  RendLinesScanned = 0;
  if (d->len == 0) return;
  const RendTargetOps* ops = t->ops;
  ops->save(t->dc);
  // From here on drawing and the clip box use document coordinates, so line positions need no
  // scroll correction.
  ops->set_origin(t->dc, d->scroll_x, d->scroll_y);
  RendRect clip = ops->clip_box(t->dc);
  DrawState s;
  memset(&s, 0, sizeof s);
  s.d = d;
  s.t = t;
  // The target's own text colour is the base that comes back once all coloured ranges are closed.
  s.colour = ops->text_colour(t->dc);
  s.paper = -1;
  apply_paper(&s, -1);

  int32_t first = first_line_reaching(d, clip.top);
  // Before the first visible line: the flagged lines and the selection's lines, in order.
  int32_t sel_a = d->sel_start == REND_OPEN ? -1 : line_holding(d, d->sel_start);
  // An open selection end belongs to no line, and -1 keeps it out of the merge below.
  int32_t sel_b = d->sel_end == REND_OPEN ? -1 : line_holding(d, d->sel_end);
  int32_t k = 0;
  int32_t done = -1;  // the last line followed
  auto follow = [&](int32_t line) {
    // A line can be both flagged and a selection line; following it twice would apply its opens
    // and closes twice.
    if (line <= done) return;
    done = line;
    if (d->lines[line].flags & (LNF_TAGS | LNF_FONTS | LNF_COLORS))
      draw_line(&s, line, false);
    else
      follow_selection(&s, line);
  };
  while (true) {
    int32_t next = first;
    if (k < d->flaggednum && d->flagged[k] < next) next = d->flagged[k];
    if (sel_a > done && sel_a < next) next = sel_a;
    if (sel_b > done && sel_b < next) next = sel_b;
    if (next >= first) break;
    if (k < d->flaggednum && d->flagged[k] == next) k++;
    follow(next);
  }
  for (int32_t i = first; i < d->linenum; i++) {
    int32_t y = rend_line_y(d, i);
    // Later lines lie further down only while the y values ascend; with ys_dirty set the loop has
    // to look at all of them.
    if (y >= clip.bottom && !d->ys_dirty) break;
    bool visible = y < clip.bottom && y + d->lines[i].height > clip.top;
    if (visible || (d->lines[i].flags & (LNF_TAGS | LNF_FONTS | LNF_COLORS)))
      draw_line(&s, i, visible);
    else
      follow_selection(&s, i);
  }
  // After the last line, so that later text or paper cannot cover these images.
  for (int32_t i = 0; i < s.overlaynum; i++)
    ops->image(t->dc, s.overlays[i].x, s.overlays[i].y, s.overlays[i].bitmap);
  zone_free(s.overlays);
  // Also undoes fonts, colours and paper still open where the drawing stopped.
  ops->restore(t->dc);
}

int32_t Rend_HitLine(RenderDoc* d, int x, int y, bool loose) {
  query(d);
  int32_t px = x + d->scroll_x, py = y + d->scroll_y;
  int32_t i = last_line_at_or_above(d, py);
  // A loose hit ignores x and accepts a point below the last line as being on it. A point above
  // the first line gives -1 either way.
  if (i < 0 || loose) return i;
  int32_t lx = rend_line_x(d, i), ly = rend_line_y(d, i);
  const RenderLine& l = d->lines[i];
  if (py < ly + l.height && px >= lx && px < lx + l.width) return i;
  return -1;
}

int32_t Rend_HitOffset(RenderDoc* d, int x, int y, bool nearest) {
  query(d);
  RendLinesScanned = 0;
  if (d->len == 0) return -1;
  // A point above the window's top gives offset 0 whether or not nearest is set, and regardless of
  // scrolling.
  if (y < 0) return 0;
  int32_t px = x + d->scroll_x, py = y + d->scroll_y;
  int32_t line = last_line_at_or_above(d, py);
  bool holds = line >= 0 && py < rend_line_y(d, line) + d->lines[line].height;
  if (!holds) {
    if (!nearest) return -1;
    // Above the first line or below the last: the nearer end line stands for the point.
    line = line < 0 ? 0 : d->linenum - 1;
  }
  MeasureFonts m;
  mf_begin(&m, d);
  // The line must be measured in the fonts open at its start, which earlier lines may have set.
  mf_follow_to(&m, line);
  int32_t result = -1;
  measure_line(d, &m, line, [&](uint32_t off, const uint8_t* p, int32_t x0, int32_t x1) {
    // The point lies right of everything on the line. Only a nearest hit accepts that, with the
    // offset of the line's end.
    if (p[0] == RK_EOL || p[0] == RK_NULL) {
      if (nearest) result = (int32_t)off;
      return false;
    }
    if (px >= x1) return true;
    if (p[0] == RK_TEXT_d) {
      // Left of the text means its first character. Otherwise the whole characters before the
      // point are counted: with 10-pixel characters from x 20 and a point at 45, two fit in 25
      // pixels, and the offset is that of the third, the one under the point.
      int fit = px <= x0
                    ? 0
                    : Rend_Metrics()->fit(d->mc, (const char*)p + 5, (int)rend_u32(p + 1), px - x0);
      result = (int32_t)(off + 5 + (uint32_t)fit);
      return false;
    }
    if (p[0] == RK_TAB || p[0] == RK_TAB_d || p[0] == RK_SKIP_w || p[0] == RK_IMAGE_h) {
      result = (int32_t)off;
      return false;
    }
    // Elements without width of their own, such as tag and font changes, are passed over even when
    // the point lies left of them.
    return true;
  });
  mf_end(&m);
  return result;
}

int32_t Rend_HitTag(RenderDoc* d, int x, int y, bool nearest) {
  int32_t o = Rend_HitOffset(d, x, y, nearest);
  if (o < 0 || d->tagnum == 0) return -1;
  uint32_t off = (uint32_t)o;
  // The last tag that starts at or before the offset.
  int32_t lo = 0, hi = d->tagnum - 1, j = -1;
  while (lo <= hi) {
    int32_t mid = lo + (hi - lo) / 2;
    if (d->tags[mid].start <= off) {
      j = mid;
      lo = mid + 1;
    } else {
      hi = mid - 1;
    }
  }
  // A tag that starts before the offset may have ended already; its parent can still hold the
  // offset.
  for (int32_t t = j; t >= 0; t = d->tag_parent[t])
    if (d->tags[t].start <= off && off < d->tags[t].end) return t;
  if (!nearest) return -1;
  int32_t best = -1;
  uint64_t best_gap = 0;
  // Outside all tags, the one whose end is closest wins; starts are not considered. On a tie the
  // later tag is taken: with ends at 40 and 60 and offset 50, both gaps are 10 and the second tag
  // is returned.
  for (int32_t t = 0; t < d->tagnum; t++) {
    uint32_t e = d->tags[t].end;
    uint64_t gap = e > off ? (uint64_t)e - off : (uint64_t)off - e;
    if (best < 0 || gap <= best_gap) {
      best = t;
      best_gap = gap;
    }
  }
  return best;
}

bool Rend_TagRect(RenderDoc* d, int32_t tag, RendRect* out) {
  query(d);
  if (tag < 0 || tag >= d->tagnum || d->len == 0) return false;
  const RenderTag& t = d->tags[tag];
  // A tag not closed yet reaches to the end of the data.
  uint32_t end = t.end == REND_OPEN ? d->len : t.end;
  int32_t a = line_holding(d, t.start);
  // Looks up the tag's last byte rather than its end, so a tag that ends exactly where a line
  // starts does not take in that line.
  int32_t b = end > t.start ? line_holding(d, end - 1) : a;
  RendRect r;
  r.top = rend_line_y(d, a);
  r.bottom = rend_line_y(d, b) + d->lines[b].height + 1;
  if (a != b) {
    // Over several lines the result is the box around the whole lines, including text beside the
    // tag on the first and last.
    r.left = rend_line_x(d, a);
    r.right = r.left + d->lines[a].width;
    for (int32_t i = a; i <= b; i++) {
      int32_t lx = rend_line_x(d, i);
      if (lx < r.left) r.left = lx;
      if (lx + d->lines[i].width > r.right) r.right = lx + d->lines[i].width;
    }
  } else {
    // On a single line the exact x range is measured, in the fonts open at the start of that line.
    MeasureFonts m;
    mf_begin(&m, d);
    mf_follow_to(&m, a);
    r.left = r.right = rend_line_x(d, a);
    bool opened = false;
    measure_line(d, &m, a, [&](uint32_t off, const uint8_t* p, int32_t x0, int32_t) {
      // The left edge is where the tag opens. The right edge is the x of the element at end - 1,
      // or the end of the line if the walk gets there first.
      if (p[0] == RK_OPEN_TAG_d && rend_u32(p + 1) == (uint32_t)tag) {
        r.left = r.right = x0;
        opened = true;
      } else if (opened && (off == end - 1 || p[0] == RK_NULL)) {
        r.right = x0;
        return false;
      }
      return true;
    });
    mf_end(&m);
  }
  r.left -= d->scroll_x;
  r.right -= d->scroll_x;
  r.top -= d->scroll_y;
  r.bottom -= d->scroll_y;
  *out = r;
  return true;
}

int32_t Rend_HoverAt(RenderDoc* d, int x, int y, RendHoverChange* change) {
  memset(change, 0, sizeof *change);
  int32_t t = Rend_HitTag(d, x, y, false);
  // Still over the same tag: has_old and has_new stay false, so the caller repaints nothing.
  if (t == d->hot_tag) return d->hot_tag;
  int32_t old = d->hot_tag;
  if (old >= 0) change->has_old = Rend_TagRect(d, old, &change->old_rect);
  // Only clickable tags become hot. Moving from empty space onto a tag that is not clickable gets
  // this far but leaves hot_tag at -1, and changed is then false.
  d->hot_tag = (t >= 0 && (d->tags[t].flags & RTF_CLICKABLE)) ? t : -1;
  if (d->hot_tag >= 0) change->has_new = Rend_TagRect(d, d->hot_tag, &change->new_rect);
  change->changed = d->hot_tag != old;
  return d->hot_tag;
}

char* Rend_GetText(RenderDoc* d, uint32_t a, uint32_t b) {
  query(d);
  uint32_t lo = a < b ? a : b, hi = a < b ? b : a;
  if (hi > d->len) hi = d->len;
  uint32_t cap = 64, n = 0;
  char* out = (char*)zone_alloc(cap);
  auto put = [&](const char* s, uint32_t count) {
    // One byte is kept for the terminator. With 60 bytes used and 10 to add, a capacity of 64 is
    // too small and becomes 71 * 3 / 2 = 106.
    if (n + count + 1 > cap) {
      cap = (n + count + 1) * 3 / 2;
      out = (char*)zone_realloc(out, cap);
    }
    memcpy(out + n, s, count);
    n += count;
  };
  // lo may lie inside an element, and elements can only be read from their start, so the walk
  // begins at the line's start.
  uint32_t off = lo < d->len ? d->lines[line_holding(d, lo)].start : d->len;
  while (off < hi) {
    const uint8_t* p = d->data + off;
    uint32_t size = rend_elem_size(p);
    if (!size) break;
    // Elements that begin before lo are left out whole. Text is clipped instead: from text at 105
    // to 115, the range 108 to 112 yields four characters.
    bool in = off >= lo;
    switch (p[0]) {
      case RK_TEXT_d: {
        uint32_t ts = off + 5, te = ts + rend_u32(p + 1);
        uint32_t s0 = ts > lo ? ts : lo, s1 = te < hi ? te : hi;
        if (s1 > s0) put((const char*)d->data + s0, s1 - s0);
        break;
      }
      case RK_EOL:
        if (in) put("\r\n", 2);
        break;
      case RK_TAB:
        if (in) put("\t", 1);
        break;
      case RK_TAB_d:
        // A step of 19 becomes a space, one of 20 a tab.
        if (in) put(rend_i16(p + 1) < 20 ? " " : "\t", 1);
        break;
      case RK_SKIP_w:
        if (in) put(" ", 1);
        break;
    }
    off += size;
  }
  out[n] = 0;
  return out;
}

namespace {
// Character positions as the two functions below count them. They are not indexes into
// Rend_GetText's result, where a line end takes two characters; images, tags and font or colour
// changes count as 0.
uint32_t char_count(const uint8_t* p) {
  switch (p[0]) {
    case RK_EOL:
    case RK_SPECIAL:
    case RK_TAB:
    case RK_SKIP_w:
      return 1;
    case RK_TEXT_d:
      return rend_u32(p + 1);
    default:
      return 0;
  }
}
}  // namespace

uint32_t Rend_CharToOffset(RenderDoc* d, uint32_t pos) {
  query(d);
  uint32_t count = 0;
  for (uint32_t off = 0; off < d->len;) {
    const uint8_t* p = d->data + off;
    uint32_t size = rend_elem_size(p);
    if (!size) break;
    uint32_t c = char_count(p);
    // For "abc" at offset 0 and a line end at offset 8, position 1 gives 0 + 5 + 1 = 6 and
    // position 3 gives 8. Elements that count 0 are stepped over, and a position past the end
    // gives the data length.
    if (c && pos < count + c) return p[0] == RK_TEXT_d ? off + 5 + (pos - count) : off;
    count += c;
    off += size;
  }
  return d->len;
}

uint32_t Rend_OffsetToChar(RenderDoc* d, uint32_t offset) {
  query(d);
  uint32_t count = 0;
  for (uint32_t off = 0; off < d->len && off < offset;) {
    const uint8_t* p = d->data + off;
    uint32_t size = rend_elem_size(p);
    if (!size) break;
    // The reverse of the above: offset 6 in the same data gives 1. An offset within the 5 bytes
    // ahead of the text counts none of its characters.
    if (p[0] == RK_TEXT_d && offset < off + size) {
      if (offset > off + 5) count += offset - (off + 5);
      return count;
    }
    count += char_count(p);
    off += size;
  }
  return count;
}

int32_t Rend_PageStep(RenderDoc* d, int32_t line, int dy) {
  query(d);
  // A negative line counts from the end, so -1 is the last.
  if (line < 0) line += d->linenum;
  if (line < 0 || line >= d->linenum) return -1;
  int32_t y = rend_line_y(d, line), h = d->lines[line].height;
  int32_t result = line;
  if (dy >= 0) {
    for (int32_t k = line; k < d->linenum; k++) {
      if (!(rend_line_y(d, k) + d->lines[k].height < y + dy)) break;
      result = k;
    }
  } else {
    for (int32_t k = line; k >= 0; k--) {
      if (!(rend_line_y(d, k) >= y + h + dy)) break;
      result = k;
    }
  }
  return result;
}

void Rend_EqualLineHeights(RenderDoc* d1, RenderDoc* d2) {
  query(d1);
  query(d2);
  // Only lines present in both documents are paired; the rest keep their heights.
  int32_t n = d1->linenum < d2->linenum ? d1->linenum : d2->linenum;
  int32_t y = 0;
  for (int32_t i = 0; i < n; i++) {
    int32_t h =
        d1->lines[i].height > d2->lines[i].height ? d1->lines[i].height : d2->lines[i].height;
    d1->lines[i].height = d2->lines[i].height = h;
    // d1 is stacked again at once, including its unpaired lines below, so its y values match the
    // new heights.
    d1->lines[i].y = y;
    y += h;
  }
  for (int32_t i = n; i < d1->linenum; i++) {
    d1->lines[i].y = y;
    y += d1->lines[i].height;
  }
  d1->total_height = y;
  for (int32_t i = 0; i < d2->linenum; i++) {
    int32_t bottom = d2->lines[i].y + d2->lines[i].height;
    if (bottom > d2->total_height) d2->total_height = bottom;
    // d2 keeps its y values. If a line no longer starts where the one above ends, ys_dirty makes
    // the searches scan line by line until Rend_Align stacks the lines again.
    if (i > 0 && d2->lines[i].y != d2->lines[i - 1].y + d2->lines[i - 1].height)
      d2->ys_dirty = true;
  }
}
