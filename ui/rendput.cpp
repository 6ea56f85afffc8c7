// Building documents: the element buffer, the lines measured as they are put, mark-up, and the
// image cache.
//
//   Rend_Put*            append to the pending text; Rend_Flush turns it into elements
//   Rend_Open* / Close*  elements with the put-time stacks and the per-line counters
//   Rend_PutMarkup       the tag reader
//   image cache          names to bitmaps through the loader
#include <strings.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/fatal.h"
#include "core/zone.h"
#include "ui/colour.h"
#include "ui/rendint.h"

// Builds a document as one flat byte buffer of elements and measures each line while it is being
// written. Text first gathers in a pending buffer; calls that write other elements flush it first,
// so elements keep call order and text is measured in the font that was selected when it was put.
// The running x and height of the open line live in the document and are copied into its line
// record at a newline or by Rend_Flush, which must run before the lines are read. The metrics
// table and the image cache are shared by all documents.
uint32_t RendLinesScanned;

namespace {

// Until a real device is installed every measure is 0 and every font the same.
void* null_open() { return nullptr; }
void null_close(void*) {}
uint32_t null_select(void*, uint32_t) { return 0; }
void null_extent(void*, const char*, int, int* w, int* h) { *w = *h = 0; }
int null_fit(void*, const char*, int n, int) { return n; }
bool null_bitmap(uint32_t, int* w, int* h) {
  *w = *h = 0;
  return false;
}
uint32_t null_stock(RendStockFont) { return 0; }
uint32_t null_face() { return 0xC0C0C0; }
void null_delete(uint32_t) {}
const RendMetrics kNullMetrics = {null_open,   null_close, null_select, null_extent, null_fit,
                                  null_bitmap, null_stock, null_face,   null_delete};

// Never NULL, because Rend_SetMetrics turns NULL into the null table; the calls through it
// therefore need no check.
const RendMetrics* metrics = &kNullMetrics;

struct CachedImage {
  char* name;
  uint32_t bitmap;
};
CachedImage* images;  // the image cache, in the order the names were first used
int32_t imagenum, imagecap;
RendImageLoader image_loader;

// Growing by half plus 16 keeps repeated appends cheap: a capacity of 0 becomes 16, then 40. The
// array may move, so references to its items must be taken after the call, as begin_line does.
template <typename T>
void grow_array(T** a, int32_t* cap, int32_t need) {
  if (need <= *cap) return;
  int32_t n = *cap * 3 / 2 + 16;
  if (n < need) n = need;
  *a = (T*)zone_realloc(*a, (size_t)n * sizeof(T));
  *cap = n;
}

// The put_byte family writes without checking, so room for a whole element is reserved first. The
// sum is done in 64 bits so that it cannot wrap before the assert sees it. The buffer may move
// here.
void reserve(RenderDoc* d, uint32_t extra) {
  uint64_t need = (uint64_t)d->len + extra + 1;  // the NUL after the elements
  if (need <= d->cap) return;
  uint64_t n = (uint64_t)d->cap * 3 / 2 + 256;
  if (n < need) n = need;
  QK_ASSERT(n < 0xFFFFFFF0u);
  d->data = (uint8_t*)zone_realloc(d->data, (size_t)n);
  d->cap = (uint32_t)n;
}

void put_byte(RenderDoc* d, uint8_t b) { d->data[d->len++] = b; }
void put_u16(RenderDoc* d, uint16_t v) {
  put_byte(d, (uint8_t)v);
  put_byte(d, (uint8_t)(v >> 8));
}
// Low byte first, which is what rend_u32 reads back: 0x01020304 is stored as 04 03 02 01.
void put_u32(RenderDoc* d, uint32_t v) {
  for (int i = 0; i < 4; i++) put_byte(d, (uint8_t)(v >> (8 * i)));
}
// The NUL is not counted in len, so the next element overwrites it; reserve keeps the extra byte
// for it.
void end_data(RenderDoc* d) { d->data[d->len] = 0; }

void put_kind(RenderDoc* d, uint8_t kind) {
  reserve(d, 1);
  put_byte(d, kind);
  end_data(d);
}
void put_kind_u32(RenderDoc* d, uint8_t kind, uint32_t v) {
  reserve(d, 5);
  put_byte(d, kind);
  put_u32(d, v);
  end_data(d);
}
void put_kind_i16(RenderDoc* d, uint8_t kind, int16_t v) {
  reserve(d, 3);
  put_byte(d, kind);
  put_u16(d, (uint16_t)v);
  end_data(d);
}

int16_t clamp16(int v) { return (int16_t)(v < -32768 ? -32768 : v > 32767 ? 32767 : v); }

// The open line's metrics from the line state, when elements were added since.
void refresh_line(RenderDoc* d) {
  RenderLine& l = d->lines[d->linenum - 1];
  // A new line has end set to REND_OPEN, so its first refresh gets past this test; after that only
  // added bytes cause work.
  if (l.end == d->len) return;
  l.width = d->x;
  l.height = d->line_height;
  l.end = d->len;
  // LNF_PARAM is set from outside and must survive; the other flags are worked out afresh from the
  // per-line counters. A tag opened and closed on the same line counts back to 0 and leaves no
  // flag.
  l.flags = (uint8_t)((l.flags & LNF_PARAM) | (d->tagcount ? LNF_TAGS : 0) |
                      (d->fontnum ? LNF_FONTS : 0) | (d->colornum ? LNF_COLORS : 0));
  if (l.width > d->max_width) d->max_width = l.width;
  if (l.y + l.height > d->total_height) d->total_height = l.y + l.height;
}

// The line before must have been refreshed already: its flags decide whether it enters the flagged
// list, and total_height, which becomes the new line's y, must include it. The list stays in
// ascending order and does not hold the open line. The counters restart at 0 here, but the font,
// tag and colour stacks carry on across lines.
void begin_line(RenderDoc* d) {
  if (d->linenum > 0 && (d->lines[d->linenum - 1].flags & (LNF_TAGS | LNF_FONTS | LNF_COLORS))) {
    grow_array(&d->flagged, &d->flaggedcap, d->flaggednum + 1);
    d->flagged[d->flaggednum++] = d->linenum - 1;
  }
  d->x = d->line_height = d->tab_origin = 0;
  d->fontnum = d->colornum = d->tagcount = 0;
  grow_array(&d->lines, &d->linecap, d->linenum + 1);
  RenderLine& l = d->lines[d->linenum++];
  l.x = 0;
  l.y = d->total_height;
  l.width = l.height = 0;
  l.start = d->len;
  l.end = REND_OPEN;
  l.flags = 0;
  l.param = 0;
}

// A counter that has gone negative stays there until the next line. Closing a tag from an earlier
// line gives -1, and opening another leaves -1, so the line is still flagged although opens and
// closes are equal in number.
void count_up(int16_t* c) {
  if (*c >= 0 && *c < 32767) (*c)++;
}
void count_down(int16_t* c) {
  if (*c >= 0) (*c)--;
}

void measure(RenderDoc* d, const char* text, int n) {
  int w = 0, h = 0;
  metrics->extent(d->mc, text, n, &w, &h);
  d->x += w;
  if (h > d->line_height) d->line_height = h;
}

void put_text_run(RenderDoc* d, const uint8_t* p, uint32_t n) {
  reserve(d, 5 + n);
  put_byte(d, RK_TEXT_d);
  put_u32(d, n);
  memcpy(d->data + d->len, p, n);
  d->len += n;
  end_data(d);
  measure(d, (const char*)p, (int)n);
}

// Cuts the pending bytes into runs at tabs, returns and newlines: "ab\tc\n" becomes a text of 2,
// RK_TAB, a text of 1 and RK_EOL. A return is kept as RK_SPECIAL and takes no width.
void flush_pending(RenderDoc* d) {
  if (!d->pendinglen) return;
  const uint8_t* p = d->pending;
  uint32_t n = d->pendinglen;
  // Elements may be written while the pending bytes are read: keep them apart.
  d->pendinglen = 0;
  uint32_t i = 0;
  while (i < n) {
    uint32_t j = i;
    while (j < n && p[j] != '\t' && p[j] != '\r' && p[j] != '\n') j++;
    if (j > i) put_text_run(d, p + i, j - i);
    if (j < n) {
      uint8_t c = p[j];
      if (c == '\t') {
        put_kind(d, RK_TAB);
        // The stop is always beyond x: with a space of 5 pixels and origin 0, x = 13 goes to 40
        // and x = 40 goes to 80.
        d->x = rend_next_tab(d->x, d->tab_origin, rend_space_width(d));
      } else if (c == '\n') {
        int w = 0, h = 0;
        // The height of a space is counted so that an empty line still takes up room in the
        // current font.
        metrics->extent(d->mc, " ", 1, &w, &h);
        if (h > d->line_height) d->line_height = h;
        // RK_EOL goes in before the refresh, so it lies inside the line it ends and the next line
        // starts just after it.
        put_kind(d, RK_EOL);
        refresh_line(d);
        begin_line(d);
      } else {
        reserve(d, 2);
        put_byte(d, RK_SPECIAL);
        put_byte(d, c);
        end_data(d);
      }
      j++;
    }
    i = j;
  }
}

// Nothing is measured or split here, so neighbouring puts join into one text element when they are
// flushed.
void append_pending(RenderDoc* d, const char* text, size_t n) {
  if (!n) return;
  uint64_t need = (uint64_t)d->pendinglen + n;
  QK_ASSERT(need < 0xFFFFFFF0u);
  if (need > d->pendingcap) {
    uint64_t c = (uint64_t)d->pendingcap * 3 / 2 + 128;
    if (c < need) c = need;
    d->pending = (uint8_t*)zone_realloc(d->pending, (size_t)c);
    d->pendingcap = (uint32_t)c;
  }
  memcpy(d->pending + d->pendinglen, text, n);
  d->pendinglen += (uint32_t)n;
}

// cur_font must always name the font selected in the context, since Rend_OpenFont saves it as the
// one to return to; change the font only through here once the document is set up.
void select_mc_font(RenderDoc* d, uint32_t font) {
  metrics->select_font(d->mc, font);
  d->cur_font = font;
}

// Puts the measuring context back to the font it had before the document opened any.
void reset_fonts(RenderDoc* d) {
  if (d->cur_font != d->base_font) select_mc_font(d, d->base_font);
  d->fontstack_n = 0;
}

bool same_word(const char* a, const char* b) { return strcasecmp(a, b) == 0; }

// One word of a tag: blanks skipped, up to a blank, '>' or the end; at most 259 characters are
// kept, the rest of a longer word is read past.
const char* read_word(const char* p, char* out) {
  while (*p == ' ' || *p == '\t') p++;
  // The out buffer must hold 260 bytes. A missing word gives an empty string, and the '>' is left
  // for the caller to step over.
  size_t n = 0;
  while (*p && *p != ' ' && *p != '\t' && *p != '>') {
    if (n < 259) out[n++] = *p;
    p++;
  }
  out[n] = 0;
  return p;
}

// "#RRGGBB" is turned round so that red lands in the low byte: #FF8000 gives 0x0080FF. A plain
// number is taken in stored order, with C prefixes for hex and octal, and text that is no number
// gives 0.
uint32_t markup_colour(const char* v) {
  if (v[0] == '#') {
    uint32_t rgb = (uint32_t)strtoul(v + 1, nullptr, 16);
    return ((rgb >> 16) & 0xFF) | (rgb & 0xFF00) | ((rgb & 0xFF) << 16);
  }
  if (same_word(v, "bgcolor")) return metrics->face_colour();
  return (uint32_t)strtoul(v, nullptr, 0) & 0xFFFFFF;
}

bool markup_font(const char* v, uint32_t* font) {
  static const struct {
    const char* name;
    RendStockFont which;
  } kFonts[] = {{"GUI", RSF_GUI},
                {"SYSTEM", RSF_SYSTEM},
                {"VAR", RSF_VAR},
                {"BIG", RSF_BIG},
                {"SMALL", RSF_SMALL}};
  for (const auto& f : kFonts)
    if (same_word(v, f.name)) {
      *font = metrics->stock_font(f.which);
      return true;
    }
  return false;
}

}  // namespace

// The lower bound of 1 also protects rend_next_tab, which takes a remainder by 8 times this width.
int32_t rend_space_width(RenderDoc* d) {
  int w = 0, h = 0;
  metrics->extent(d->mc, " ", 1, &w, &h);
  // A font without a visible space still gets tab stops: every 8 pixels.
  return w > 0 ? w : 1;
}

int32_t rend_line_index(const RenderDoc* dd, int32_t index) {
  // With 5 lines, -1 becomes 4, the open line, while -6 becomes -1 and fails the check below.
  if (index < 0) index += dd->linenum;
  if (index < 0 || index >= dd->linenum)
    qk_assert_failed(__FILE__, __LINE__, "index < dd->linenum");
  return index;
}

// A document gets its context from the table in force at Rend_Create, but later calls use the
// current table, so install the device before creating documents.
void Rend_SetMetrics(const RendMetrics* m) { metrics = m ? m : &kNullMetrics; }
const RendMetrics* Rend_Metrics() { return metrics; }

RenderDoc* Rend_Create() {
  RenderDoc* d = (RenderDoc*)zone_alloc(sizeof(RenderDoc));
  // Zeroed pointers and capacities are the empty state that reserve and grow_array start from.
  memset(d, 0, sizeof *d);
  d->mc = metrics->open();
  // What the context starts with, so hit tests can measure from the document's first font.
  d->base_font = metrics->select_font(d->mc, metrics->stock_font(RSF_SYSTEM));
  metrics->select_font(d->mc, d->base_font);
  d->cur_font = d->base_font;
  d->sel_text_colour = 0xFFFFFF;
  d->sel_back_colour = 0x0000FF;
  reserve(d, 0);
  end_data(d);
  Rend_Clear(d);
  return d;
}

void Rend_Destroy(RenderDoc* d) {
  if (!d) return;
  reset_fonts(d);
  metrics->close(d->mc);
  zone_free(d->tags);
  zone_free(d->tag_parent);
  zone_free(d->lines);
  zone_free(d->flagged);
  zone_free(d->data);
  zone_free(d->pending);
  zone_free(d);
}

// Keeps the allocated buffers for reuse, along with the blend and selection colours. begin_line
// comes last because it reads the length, line count and height reset above; it also ensures that
// a document has at least one line, which refresh_line relies on.
void Rend_Clear(RenderDoc* d) {
  reset_fonts(d);
  d->tagnum = d->linenum = d->flaggednum = 0;
  d->len = 0;
  end_data(d);
  d->pendinglen = 0;
  d->max_width = d->total_height = 0;
  d->ys_dirty = false;
  d->sel_start = d->sel_end = REND_OPEN;
  d->hot_tag = -1;
  d->tagstack_n = d->colours_n = d->papers_n = 0;
  d->excess_fonts = d->excess_tags = d->excess_colours = d->excess_papers = 0;
  begin_line(d);
}

void Rend_Flush(RenderDoc* d) {
  flush_pending(d);
  refresh_line(d);
}

void Rend_PutChar(RenderDoc* d, char ch) { append_pending(d, &ch, 1); }
void Rend_PutText(RenderDoc* d, const char* text) {
  if (text) append_pending(d, text, strlen(text));
}
void Rend_PutTextN(RenderDoc* d, const char* text, size_t n) {
  if (text) append_pending(d, text, n);
}

int32_t Rend_OpenTag(RenderDoc* d, uint32_t param, bool clickable) {
  // Opens beyond the stack are only counted, so that the same number of closes can be swallowed
  // and the remaining closes still match their own tags. The -1 returned is ignored by
  // Rend_SetTagSelected.
  if (d->tagstack_n >= STACK_LEN) {
    d->excess_tags++;
    return -1;
  }
  uint32_t start = d->len;  // pending text belongs to the tag
  flush_pending(d);
  int32_t index = d->tagnum;
  // Both tag arrays share one capacity. The first call updates tagcap, so the second needs the old
  // value to grow as well.
  int32_t cap = d->tagcap;
  grow_array(&d->tags, &d->tagcap, d->tagnum + 1);
  grow_array(&d->tag_parent, &cap, d->tagnum + 1);
  d->tags[index] = {start, REND_OPEN, (uint8_t)(clickable ? RTF_CLICKABLE : 0), param};
  d->tag_parent[index] = d->tagstack_n ? d->tagstack[d->tagstack_n - 1] : -1;
  d->tagnum++;
  put_kind_u32(d, RK_OPEN_TAG_d, (uint32_t)index);
  d->tagstack[d->tagstack_n++] = index;
  // Counted after the flush, since a newline in the pending text would have reset the counter.
  count_up(&d->tagcount);
  return index;
}

void Rend_CloseTag(RenderDoc* d) {
  if (d->excess_tags) {
    d->excess_tags--;
    return;
  }
  if (!d->tagstack_n) return;
  flush_pending(d);
  put_kind(d, RK_CLOSE_TAG);
  // The end lies past RK_CLOSE_TAG, so the tag's range includes its own closing element.
  d->tags[d->tagstack[--d->tagstack_n]].end = d->len;
  count_down(&d->tagcount);
}

void Rend_OpenFont(RenderDoc* d, uint32_t font) {
  if (d->fontstack_n >= STACK_LEN) {
    d->excess_fonts++;
    return;
  }
  flush_pending(d);
  put_kind_u32(d, RK_OPEN_FONT_h, font);
  d->fontstack[d->fontstack_n++] = d->cur_font;
  select_mc_font(d, font);
  count_up(&d->fontnum);
}

void Rend_CloseFont(RenderDoc* d) {
  if (d->excess_fonts) {
    d->excess_fonts--;
    return;
  }
  if (!d->fontstack_n) return;
  flush_pending(d);
  put_kind(d, RK_CLOSE_FONT);
  select_mc_font(d, d->fontstack[--d->fontstack_n]);
  count_down(&d->fontnum);
}

// The blend is applied as the colour is written, so a later Rend_SetBlend does not touch elements
// already in the buffer. Text and paper colours have separate depths but share the line counter
// colornum.
static void open_colour(RenderDoc* d, uint8_t kind, int32_t* depth, int32_t* excess,
                        uint32_t colour) {
  if (*depth >= STACK_LEN) {
    (*excess)++;
    return;
  }
  flush_pending(d);
  put_kind_u32(d, kind, Colour_Blend(d->blend_alpha, d->blend_colour, colour));
  (*depth)++;
  count_up(&d->colornum);
}

static void close_colour(RenderDoc* d, uint8_t kind, int32_t* depth, int32_t* excess) {
  if (*excess) {
    (*excess)--;
    return;
  }
  if (!*depth) return;
  flush_pending(d);
  put_kind(d, kind);
  (*depth)--;
  count_down(&d->colornum);
}

void Rend_OpenColor(RenderDoc* d, uint32_t c) {
  open_colour(d, RK_OPEN_COLOR_d, &d->colours_n, &d->excess_colours, c);
}
void Rend_CloseColor(RenderDoc* d) {
  close_colour(d, RK_CLOSE_COLOR, &d->colours_n, &d->excess_colours);
}
void Rend_OpenPaper(RenderDoc* d, uint32_t c) {
  open_colour(d, RK_OPEN_PAPER_d, &d->papers_n, &d->excess_papers, c);
}
void Rend_ClosePaper(RenderDoc* d) {
  close_colour(d, RK_CLOSE_PAPER, &d->papers_n, &d->excess_papers);
}

void Rend_Image(RenderDoc* d, uint32_t bitmap) {
  flush_pending(d);
  put_kind_u32(d, RK_IMAGE_h, bitmap);
  int w = 0, h = 0;
  metrics->bitmap_size(bitmap, &w, &h);
  d->x += w;
  if (h > d->line_height) d->line_height = h;
}

// Neither x nor the line height changes, so an overlay takes no room in the line.
void Rend_Overlay(RenderDoc* d, int dx, int dy, uint32_t bitmap) {
  flush_pending(d);
  reserve(d, 9);
  put_byte(d, RK_IMAGE_hww);
  put_u32(d, bitmap);
  put_u16(d, (uint16_t)clamp16(dx));
  put_u16(d, (uint16_t)clamp16(dy));
  end_data(d);
}

// The distance counts from the previous tab origin, not from x: after TabTo 100, TabTo 50 puts the
// origin at 150. Text already past that point is not pulled back, and later plain tabs count from
// the new origin.
void Rend_TabTo(RenderDoc* d, int w) {
  flush_pending(d);
  int16_t v = clamp16(w);
  put_kind_i16(d, RK_TAB_d, v);
  d->tab_origin += v;
  if (d->x < d->tab_origin) d->x = d->tab_origin;
}

void Rend_Skip(RenderDoc* d, int w) {
  flush_pending(d);
  int16_t v = clamp16(w);
  put_kind_i16(d, RK_SKIP_w, v);
  // Uses the clamped value, so the measure agrees with what the element stores.
  d->x += v;
}

void Rend_SetBlend(RenderDoc* d, int alpha, uint32_t colour) {
  d->blend_alpha = alpha < 0 ? 0 : alpha > 255 ? 255 : alpha;
  d->blend_colour = colour;
}

void Rend_SetTagSelected(RenderDoc* d, int32_t tag, bool on) {
  if (tag < 0 || tag >= d->tagnum) return;
  if (on)
    d->tags[tag].flags |= RTF_SELECTED;
  else
    d->tags[tag].flags &= (uint8_t)~RTF_SELECTED;
}

void Rend_ClearTagSelection(RenderDoc* d) {
  for (int32_t i = 0; i < d->tagnum; i++) d->tags[i].flags &= (uint8_t)~RTF_SELECTED;
}

void Rend_SetLineParam(RenderDoc* d, int32_t line, uint32_t param) {
  // Pending newlines must become lines first, or a negative index would count from the wrong end
  // line.
  Rend_Flush(d);
  int32_t index = rend_line_index(d, line);
  d->lines[index].flags |= LNF_PARAM;
  d->lines[index].param = param;
}

void Rend_FillLineParams(RenderDoc* d, uint32_t param) {
  Rend_Flush(d);
  // Stops before the open line, which is still being filled, and leaves lines that already have a
  // parameter alone.
  for (int32_t i = 0; i + 1 < d->linenum; i++) {
    if (d->lines[i].flags & LNF_PARAM) continue;
    d->lines[i].flags |= LNF_PARAM;
    d->lines[i].param = param;
  }
}

// Tag names are case-sensitive, while font names are not; unknown tags are dropped. An unknown
// font or image stops the reading with false, and whatever was put before it stays in the
// document. There is no escape for '<', so literal text containing it belongs in Rend_PutText.
bool Rend_PutMarkup(RenderDoc* d, const char* text) {
  if (!text) return true;
  const char* p = text;
  char name[260], value[260];
  while (*p) {
    const char* lt = strchr(p, '<');
    if (!lt) {
      Rend_PutText(d, p);
      break;
    }
    if (lt > p) Rend_PutTextN(d, p, (size_t)(lt - p));
    p = lt;
    if (p[1] == '/') {
      p = read_word(p + 2, name);
      if (!strcmp(name, "font"))
        Rend_CloseFont(d);
      else if (!strcmp(name, "paper"))
        Rend_ClosePaper(d);
      else if (!strcmp(name, "color"))
        Rend_CloseColor(d);
      if (*p == '>') p++;
      continue;
    }
    p = read_word(p + 1, name);
    p = read_word(p, value);
    if (!strcmp(name, "image")) {
      if (!Rend_ImageByName(d, value)) return false;
    } else if (!strcmp(name, "font")) {
      uint32_t font;
      if (!markup_font(value, &font)) return false;
      Rend_OpenFont(d, font);
    } else if (!strcmp(name, "paper")) {
      Rend_OpenPaper(d, markup_colour(value));
    } else if (!strcmp(name, "color")) {
      Rend_OpenColor(d, markup_colour(value));
    }
    if (*p == '>') p++;
  }
  return true;
}

// Mark-up is read after formatting, so a '<' that comes from an argument starts a tag too.
bool Rend_Printf(RenderDoc* d, const char* format, ...) {
  char small[260];
  va_list args;
  va_start(args, format);
  int n = vsnprintf(small, sizeof small, format, args);
  va_end(args);
  if (n < 0) return false;
  if ((size_t)n < sizeof small) return Rend_PutMarkup(d, small);
  // Longer results are formatted again into a block of their own size: nothing is cut.
  char* big = (char*)zone_alloc((size_t)n + 1);
  // The first pass used up the argument list, so it has to be started again.
  va_start(args, format);
  vsnprintf(big, (size_t)n + 1, format, args);
  va_end(args);
  bool ok = Rend_PutMarkup(d, big);
  zone_free(big);
  return ok;
}

void Rend_SetImageLoader(RendImageLoader loader) { image_loader = loader; }

// The name is copied, and a name already present just gets the new bitmap, so names stay unique.
void Rend_CacheImage(const char* name, uint32_t bitmap) {
  for (int32_t i = 0; i < imagenum; i++)
    if (!strcmp(images[i].name, name)) {
      images[i].bitmap = bitmap;
      return;
    }
  grow_array(&images, &imagecap, imagenum + 1);
  images[imagenum++] = {zone_strdup(name), bitmap};
}

bool Rend_ImageByName(RenderDoc* d, const char* name) {
  uint32_t bitmap = 0;
  for (int32_t i = 0; i < imagenum && !bitmap; i++)
    if (!strcmp(images[i].name, name)) bitmap = images[i].bitmap;
  // A bitmap of 0 means none. Failed loads are not stored, so the loader is asked again the next
  // time the name is used.
  if (!bitmap && image_loader && name[0]) {
    bitmap = image_loader(name);
    if (bitmap) Rend_CacheImage(name, bitmap);
  }
  if (!bitmap) return false;
  Rend_Image(d, bitmap);
  return true;
}

// Frees nothing, so it belongs before the first image is cached or after Rend_CacheDone.
void Rend_CacheInit() { imagenum = 0; }

// Deletes through the current metrics table, so call it while the device that owns the bitmaps is
// still installed. Documents store the bare handles, which are no longer valid for drawing
// afterwards.
void Rend_CacheDone() {
  for (int32_t i = 0; i < imagenum; i++) {
    metrics->delete_bitmap(images[i].bitmap);
    zone_free(images[i].name);
  }
  zone_free(images);
  images = nullptr;
  imagenum = imagecap = 0;
}
