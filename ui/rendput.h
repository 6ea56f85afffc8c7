// The mark-up text renderer: every panel's page is a RenderDoc, a flat buffer of elements (text
// runs, tabs, images, fonts, colours, papers and clickable tags) with an index of lines and tags.
//
//   rendput   building: plain text, mark-up, elements, the image cache
//   rendget   queries: alignment, drawing onto a target, hit tests, tag rectangles, hover,
//             plain text for the clipboard, page steps
//
// Measuring goes through RendMetrics (the document's own measuring context) and drawing through a
// RendTarget, so the whole renderer runs without a window system; ui/rendgdi supplies both for
// GDI and ui/rendrec a fake with fixed metrics and a target that records what it is asked to draw.
//
// Text from user data (comments, symbol names, target memory) goes in only through Rend_PutText,
// never as mark-up. Unmatched or excess opens and closes are ignored, so no document, however it
// was put, can upset the drawing stacks.
#pragma once
#include <cstdarg>
#include <cstddef>
#include <cstdint>

#include "ui/rendev.h"

// Element kinds: one kind byte, then the operand (little-endian, unaligned).
enum RendKind : uint8_t {
  RK_NULL = 0,           // not produced; ends a scan
  RK_EOL = 1,            // end of line
  RK_SPECIAL = 2,        // 1 byte: a carriage return from the text, never drawn
  RK_TEXT_d = 3,         // 4-byte length n, then n bytes without tab, CR or LF
  RK_TAB = 4,            // to the next tab stop
  RK_TAB_d = 5,          // 2-byte signed w: the tab origin moves by w, x to at least it
  RK_SKIP_w = 6,         // 2-byte signed w: blank space of w pixels
  RK_IMAGE_h = 7,        // 4-byte bitmap: inline image
  RK_IMAGE_hww = 8,      // 4-byte bitmap, 2-byte dx, 2-byte dy: overlay drawn after all text
  RK_OPEN_TAG_d = 9,     // 4-byte tag index
  RK_OPEN_FONT_h = 10,   // 4-byte font
  RK_OPEN_PAPER_d = 11,  // 4-byte colour
  RK_OPEN_COLOR_d = 12,  // 4-byte colour
  RK_CLOSE_TAG = 13,
  RK_CLOSE_FONT = 14,
  RK_CLOSE_PAPER = 15,
  RK_CLOSE_COLOR = 16,
};

constexpr int STACK_LEN = 10;  // nesting of fonts, colours, papers and tags

// Line flags: the line leaves open, or closes from earlier lines, tags (bit 0), fonts (bit 1),
// colours or papers (bit 2); bit 3 marks a caller parameter.
enum : uint8_t { LNF_TAGS = 1, LNF_FONTS = 2, LNF_COLORS = 4, LNF_PARAM = 8 };
enum : uint8_t { RTF_CLICKABLE = 1, RTF_SELECTED = 2 };

// Positions are 32-bit: a log page of 100,000 lines is far taller than 32767 pixels.
struct RenderLine {
  int32_t x, y, width, height;  // y as built; the alignment's vertical shift is kept apart
  uint32_t start;               // offset of the first element
  uint32_t end;                 // offset after the EOL; 0xFFFFFFFF while the line is open
  uint8_t flags;
  uint32_t param;
};

struct RenderTag {
  uint32_t start;  // offset; pending text at the open counts as part of the tag
  uint32_t end;    // offset after CLOSE_TAG; 0xFFFFFFFF while open
  uint8_t flags;
  uint32_t param;
};

constexpr uint32_t REND_OPEN = 0xFFFFFFFF;

struct RenderDoc {
  int32_t tagnum, tagcap;
  RenderTag* tags;
  int32_t* tag_parent;  // the tag open around each tag at its start (-1 none): hit tests walk up
  int32_t linenum, linecap;
  RenderLine* lines;
  int32_t flaggednum, flaggedcap;
  int32_t* flagged;  // closed lines with flag bits 0-2, in order: the lines a skip must scan
  uint32_t len, cap;
  uint8_t* data;  // elements, always followed by a NUL byte

  // Alignment: lines keep their built x and y; a vertical shift and the horizontal rule apply
  // when a position is read, so aligning a long document costs nothing per line.
  int32_t halign, valign;
  int32_t align_left, align_right, align_y0;
  int32_t scroll_x, scroll_y;
  int32_t max_width, total_height;
  bool ys_dirty;  // y values no longer the running sum of the heights (Rend_EqualLineHeights)

  void* mc;                     // the measuring context
  uint32_t base_font;           // its font before the document opened any
  uint32_t cur_font;            // its font now
  uint32_t sel_start, sel_end;  // offsets, REND_OPEN for none
  int32_t hot_tag;
  uint32_t sel_text_colour, sel_back_colour;
  int32_t blend_alpha;
  uint32_t blend_colour;

  // The line under construction.
  int32_t x, line_height, tab_origin;
  int16_t fontnum, colornum, tagcount;  // per-line counters, frozen once negative

  uint8_t* pending;  // text put but not yet turned into elements
  uint32_t pendinglen, pendingcap;

  // Put-time stacks: the fonts replaced in the measuring context and the open tags; opens past
  // STACK_LEN are dropped and so are the closes that match them (the excess counters).
  int32_t fontstack_n, tagstack_n, colours_n, papers_n;
  uint32_t fontstack[STACK_LEN];
  int32_t tagstack[STACK_LEN];
  int32_t excess_fonts, excess_tags, excess_colours, excess_papers;
};

// The measuring interface documents are built with, and the image loader of the cache. Both
// stay until changed; the native build starts with the fake metrics of ui/rendrec.
void Rend_SetMetrics(const RendMetrics* metrics);
const RendMetrics* Rend_Metrics();

// Building.
RenderDoc* Rend_Create();
void Rend_Destroy(RenderDoc* doc);
void Rend_Clear(RenderDoc* doc);
void Rend_PutChar(RenderDoc* doc, char ch);
void Rend_PutText(RenderDoc* doc, const char* text);
void Rend_PutTextN(RenderDoc* doc, const char* text, size_t n);
// Mark-up: <font GUI|SYSTEM|VAR|BIG|SMALL>, <color v>, <paper v>, <image name> and their closes.
// False (and the rest dropped) for an unknown font or an image that cannot be loaded.
bool Rend_PutMarkup(RenderDoc* doc, const char* text);
// Formats, then reads the result as mark-up; any length (formats only, never user data, may
// carry mark-up).
bool Rend_Printf(RenderDoc* doc, const char* format, ...) __attribute__((format(printf, 2, 3)));
int32_t Rend_OpenTag(RenderDoc* doc, uint32_t param, bool clickable);
void Rend_CloseTag(RenderDoc* doc);
void Rend_OpenFont(RenderDoc* doc, uint32_t font);
void Rend_CloseFont(RenderDoc* doc);
void Rend_OpenColor(RenderDoc* doc, uint32_t colour);
void Rend_CloseColor(RenderDoc* doc);
void Rend_OpenPaper(RenderDoc* doc, uint32_t colour);
void Rend_ClosePaper(RenderDoc* doc);
void Rend_Image(RenderDoc* doc, uint32_t bitmap);
bool Rend_ImageByName(RenderDoc* doc, const char* name);
void Rend_Overlay(RenderDoc* doc, int dx, int dy, uint32_t bitmap);
void Rend_TabTo(RenderDoc* doc, int w);
void Rend_Skip(RenderDoc* doc, int w);
void Rend_SetBlend(RenderDoc* doc, int alpha, uint32_t colour);
void Rend_SetTagSelected(RenderDoc* doc, int32_t tag, bool on);
void Rend_ClearTagSelection(RenderDoc* doc);
void Rend_SetLineParam(RenderDoc* doc, int32_t line, uint32_t param);
// Every line but the last that has no parameter yet gets this one.
void Rend_FillLineParams(RenderDoc* doc, uint32_t param);

// Image cache: names to bitmaps, loaded on first use through the loader; emptied (each bitmap
// given to the metrics' delete) by Rend_CacheDone.
using RendImageLoader = uint32_t (*)(const char* name);
void Rend_SetImageLoader(RendImageLoader loader);
// Puts a bitmap under a name, as if it had been loaded (pictures made by the program itself).
void Rend_CacheImage(const char* name, uint32_t bitmap);
void Rend_CacheInit();
void Rend_CacheDone();

// Turns pending text into elements and brings the open line's metrics up to date.
void Rend_Flush(RenderDoc* doc);

// Queries (rendget).
int32_t Rend_LineCount(RenderDoc* doc);
uint32_t Rend_DataLength(RenderDoc* doc);
int32_t Rend_MaxWidth(RenderDoc* doc);
int32_t Rend_TotalHeight(RenderDoc* doc);
RendRect Rend_LineRect(RenderDoc* doc, int32_t line);
int32_t Rend_LineY(RenderDoc* doc, int32_t line);
int32_t Rend_LineOfOffset(RenderDoc* doc, uint32_t offset);
uint32_t Rend_LineStart(RenderDoc* doc, int32_t line);
uint32_t Rend_GetLineParam(RenderDoc* doc, int32_t line);
bool Rend_HasLineParam(RenderDoc* doc, int32_t line);
uint32_t Rend_TagParam(RenderDoc* doc, int32_t tag);
int32_t Rend_TagLineY(RenderDoc* doc, int32_t tag);
void Rend_SetScroll(RenderDoc* doc, int32_t x, int32_t y);
void Rend_GetScroll(RenderDoc* doc, int32_t* x, int32_t* y);
void Rend_SetSelection(RenderDoc* doc, uint32_t a, uint32_t b);
void Rend_Align(RenderDoc* doc, int left, int top, int right, int bottom, int horizontal,
                int vertical);
void Rend_Draw(RenderDoc* doc, const RendTarget* target);
int32_t Rend_HitLine(RenderDoc* doc, int x, int y, bool loose);
int32_t Rend_HitOffset(RenderDoc* doc, int x, int y, bool nearest);
int32_t Rend_HitTag(RenderDoc* doc, int x, int y, bool nearest);
bool Rend_TagRect(RenderDoc* doc, int32_t tag, RendRect* out);
// The platform-free half of Rend_Hover (ui/rendgdi): the new hot tag and the rectangles that
// need repainting (old and new hot tag, each only when there is one).
struct RendHoverChange {
  bool changed;
  bool has_old, has_new;
  RendRect old_rect, new_rect;
};
int32_t Rend_HoverAt(RenderDoc* doc, int x, int y, RendHoverChange* change);
// A zone block the caller frees with zone_free.
char* Rend_GetText(RenderDoc* doc, uint32_t a, uint32_t b);
uint32_t Rend_CharToOffset(RenderDoc* doc, uint32_t pos);
uint32_t Rend_OffsetToChar(RenderDoc* doc, uint32_t offset);
int32_t Rend_PageStep(RenderDoc* doc, int32_t line, int dy);
void Rend_EqualLineHeights(RenderDoc* doc1, RenderDoc* doc2);

// Lines the last Rend_Draw and hit test scanned element by element (for the benchmarks).
extern uint32_t RendLinesScanned;
