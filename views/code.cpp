// The code panel's model. The listing is rebuilt as a whole on every change: decoding 2 KB is
// cheap, and a whole rebuild keeps the instruction starts the same wherever the window starts,
// because the anchors (EIP, region starts, visited addresses, symbols, source lines, and the
// address the window is built around) cut any instruction decoded across them.
#include "views/code.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "core/log.h"
#include "core/umisc.h"
#include "core/zone.h"
#include "views/memscan.h"
#include "x86/asmencode.h"
#include "x86/disasm.h"

const char CODE_SEPARATOR[] = ";--------------------------------------------";

namespace {

constexpr uint32_t PAGE = 4096;
// The highest address. It also serves as a limit in 64-bit sums, so that a range near the top does
// not wrap to 0.
constexpr uint32_t TOP = 0xFFFFFFFFu;

// The decoder with both text switches as the caller wants them, put back afterwards.
uint32_t decode(const uint8_t* bytes, uint32_t n, uint32_t address, InstrRecord* r, uint32_t level,
                bool symbols, bool align) {
  // The switches are globals that the decoder reads, so they are saved and restored around the
  // call and other users see no change.
  bool old_sym = SymbolicOperands, old_align = AlignOperands;
  SymbolicOperands = symbols;
  AlignOperands = align;
  // With no bytes or an undecodable start the result is 0, and callers must not rely on the record
  // then.
  uint32_t len = n ? DecodeInstruction(bytes, n, address, r, level) : 0;
  SymbolicOperands = old_sym;
  AlignOperands = old_align;
  return len;
}

// Bytes from `address` to the next anchor, at most `length` and never past the top address.
uint32_t anchor_step(const CodePanel* p, uint32_t address, uint32_t length) {
  uint64_t end = (uint64_t)address + length;
  // At 0xFFFFFFFE a 5-byte instruction gets a step of 1, and at the top address the step is 0,
  // which ends the loop in BuildCodeLines.
  if (end > TOP) end = TOP;
  uint32_t step = (uint32_t)(end - address);
  if (p->src && p->src->anchor_distance) step = p->src->anchor_distance(address, step);
  // The window's own anchor and a go-to target stay instruction starts as well.
  for (uint32_t a : {p->anchor, p->pin})
    if (a > address && a - address < step) step = a - address;
  return step;
}

// The groups point into the pool and the code lines point at the groups, so the lines have to be
// rebuilt or dropped right after this.
void free_groups(CodePanel* p) {
  zone_free(p->groups);
  zone_free(p->group_pool);
  p->groups = nullptr;
  p->group_pool = nullptr;
  p->group_count = 0;
}

// Shorter spans sort first, because the nesting pass in build_arrows compares a group only with
// those before it. The further keys make the order definite, as qsort does not keep equal items in
// place.
int compare_groups(const void* a, const void* b) {
  const ArrowGroup* x = (const ArrowGroup*)a;
  const ArrowGroup* y = (const ArrowGroup*)b;
  int sx = x->highest - x->lowest, sy = y->highest - y->lowest;
  if (sx != sy) return sx < sy ? -1 : 1;
  if (x->lowest != y->lowest) return x->lowest < y->lowest ? -1 : 1;
  return x->target < y->target ? -1 : x->target > y->target;
}

// Groups the jumps by target line: a first pass counts targets and sources, a second fills one
// shared pool, then the groups are sorted and nested. The lines must already be complete and in
// address order, because targets are found by binary search. Jumps to an address that is no line
// start, or too many lines away, get no arrow.
void build_arrows(CodePanel* p) {
  int32_t n = p->count;
  if (n <= 0) return;
  int32_t* target_of = (int32_t*)zone_alloc(sizeof(int32_t) * n);
  int32_t* per_target = (int32_t*)zone_alloc(sizeof(int32_t) * n);
  memset(per_target, 0, sizeof(int32_t) * n);
  int32_t sources = 0, groups = 0;
  for (int32_t i = 0; i < n; i++) {
    target_of[i] = -1;
    const CodeLine& l = p->lines[i];
    if (l.cls != CMD_JUMP && l.cls != CMD_JCC) continue;
    int32_t t = CodeLineAt(p, l.jump_target);
    if (t < 0 || abs(i - t) > CODE_ARROW_REACH) continue;
    target_of[i] = t;
    // The first jump to a target opens its group, later ones only raise the count.
    if (!per_target[t]++) groups++;
    sources++;
  }
  if (groups) {
    p->groups = (ArrowGroup*)zone_alloc(sizeof(ArrowGroup) * groups);
    p->group_pool = (uint16_t*)zone_alloc(sizeof(uint16_t) * (groups + sources));
    // Groups in ascending target order, each with room for its target and its sources.
    uint16_t* pool = p->group_pool;
    int32_t g = 0;
    for (int32_t t = 0; t < n; t++) {
      if (!per_target[t]) continue;
      ArrowGroup* grp = &p->groups[g];
      grp->target = grp->lowest = grp->highest = (int16_t)t;
      grp->count = 1;
      grp->lines = pool;
      grp->lines[0] = (uint16_t)t;
      grp->offset = 0;
      pool += per_target[t] + 1;
      // Overwriting the count is possible because the loop has already passed t and used the count
      // to advance the pool.
      per_target[t] = g++;  // from now on: the group of target t
    }
    p->group_count = groups;
    for (int32_t i = 0; i < n; i++) {
      if (target_of[i] < 0) continue;
      ArrowGroup* grp = &p->groups[per_target[target_of[i]]];
      int32_t k = grp->count;
      // Sources arrive in ascending order, so only the target entry can be larger and has to move
      // up. A jump to its own line lands behind the target entry, which leaves that line in the
      // list twice.
      while (k > 0 && grp->lines[k - 1] > i) {
        grp->lines[k] = grp->lines[k - 1];
        k--;
      }
      grp->lines[k] = (uint16_t)i;
      grp->count++;
      if (i < grp->lowest) grp->lowest = (int16_t)i;
      if (i > grp->highest) grp->highest = (int16_t)i;
    }
    // Sorting moves the groups but not the pool, so their `lines` pointers stay valid. Pointers to
    // the groups themselves may be taken only after this.
    qsort(p->groups, groups, sizeof(ArrowGroup), compare_groups);
    // Nesting: each group sits one level outside every shorter group it overlaps.
    int32_t* depth = target_of;  // reused: the source links are set again below
    int32_t* group_of_target = per_target;
    for (int32_t k = 0; k < groups; k++) {
      ArrowGroup* a = &p->groups[k];
      int32_t d = 0;
      for (int32_t j = 0; j < k; j++) {
        const ArrowGroup* b = &p->groups[j];
        // The earlier group is no longer than this one, so testing whether one of its ends falls
        // inside is enough. Ranges that merely touch end to end do not overlap and can share a
        // level.
        bool overlaps = (b->lowest >= a->lowest && b->lowest < a->highest) ||
                        (b->highest > a->lowest && b->highest <= a->highest);
        if (overlaps && depth[j] > d) d = depth[j];
      }
      depth[k] = d + 1;
      // Ten pixels a level, with a gap of one more level after each third: depths 1, 2, 3 and 4
      // give 10, 20, 40 and 50.
      a->offset = (int16_t)(10 * (depth[k] + depth[k] / 3));
    }
    for (int32_t k = 0; k < groups; k++) group_of_target[p->groups[k].target] = k;
    for (int32_t k = 0; k < groups; k++) {
      ArrowGroup* a = &p->groups[k];
      p->lines[a->target].target_group = a;
      for (int32_t j = 0; j < a->count; j++) {
        CodeLine& l = p->lines[a->lines[j]];
        // The target line is passed over here: if it jumps elsewhere, the group of that other
        // target lists it as a source and sets the link.
        if ((l.cls == CMD_JUMP || l.cls == CMD_JCC) && &l != &p->lines[a->target])
          l.source_group = a;
      }
    }
    // A jump to its own line is both the target and a source of its group.
    for (int32_t k = 0; k < groups; k++) {
      ArrowGroup* a = &p->groups[k];
      CodeLine& t = p->lines[a->target];
      if ((t.cls == CMD_JUMP || t.cls == CMD_JCC) && t.jump_target == t.address) t.source_group = a;
    }
  }
  zone_free(target_of);
  zone_free(per_target);
}

// Program and user text shown on one line: control characters would break the line or the
// columns, so they show as spaces.
void put_plain_line(RenderDoc* doc, const char* text) {
  char buf[CODE_COMMENT_SIZE + 4];
  size_t n = 0;
  // The cast keeps bytes from 0x80 up from counting as negative and turning into spaces. Text
  // longer than the buffer is cut.
  for (; text[n] && n + 1 < sizeof buf; n++) buf[n] = (unsigned char)text[n] < 0x20 ? ' ' : text[n];
  buf[n] = 0;
  Rend_PutText(doc, buf);
}

// Gives the part after the last slash of either kind: "C:\a\b.exe" gives "b.exe", and a path
// without one comes back whole.
const char* file_part(const char* path) {
  const char* name = path;
  for (const char* s = path; *s; s++)
    if (*s == '\\' || *s == '/') name = s + 1;
  return name;
}

void put_instruction(const CodePanel* p, const char* text) {
  CodeToken tokens[64];
  int32_t n = CodeTokenize(p->src, text, tokens, 64);
  RenderDoc* doc = p->doc;
  for (int32_t i = 0; i < n; i++) {
    const CodeToken& t = tokens[i];
    const char* s = text + t.start;
    if (t.kind == CTK_PLAIN) {
      Rend_PutTextN(doc, s, t.length);
    } else if (t.kind == CTK_NUMBER) {
      Rend_OpenColor(doc, CODE_DARK_RED);
      Rend_PutTextN(doc, s, t.length);
      Rend_CloseColor(doc);
    } else {
      // The tag carries the address a click leads to. It encloses the colour, so the closes below
      // run in the reverse order.
      Rend_OpenTag(doc, t.address, true);
      Rend_OpenColor(doc, CODE_DARK_BLUE);
      Rend_PutTextN(doc, s, t.length);
      Rend_CloseColor(doc);
      Rend_CloseTag(doc);
    }
  }
}

// Writes one code line as one or more document lines: module heading, region and label if present,
// the instruction, and a separator after code that does not run on. They end up with the same line
// parameter, the index, so CodeHitLine can map a click on one of them back to this line.
void render_line(CodePanel* p, int32_t index) {
  RenderDoc* doc = p->doc;
  const CodeSource* src = p->src;
  const RendMetrics* m = Rend_Metrics();
  CodeLine& line = p->lines[index];
  uint32_t a = line.address;
  uint8_t bytes[16];
  // The bytes are read and decoded again in full, so a line cut by an anchor still shows its whole
  // instruction.
  uint32_t n = CodeRead(src, a, bytes, sizeof bytes);
  InstrRecord r;
  uint32_t len = decode(bytes, n, a, &r, DECODE_SYMBOLIC, true, true);
  const char* text = len ? r.text : "db ?";
  const char* hex = len ? r.hex : "";
  if (!len) {
    len = 1;
    // The failed decode left the record unusable, and `immediate` is tested further down.
    r.immediate = 0;
  }
  // The document's last line is the open one, so this is where the output below begins, headings
  // included.
  line.rendered = Rend_LineCount(doc) - 1;
  char buf[CODE_COMMENT_SIZE + 4];

  if (src && src->module_start && src->module_start(a, buf, sizeof buf)) {
    Rend_OpenColor(doc, 0);
    Rend_OpenFont(doc, m->stock_font(RSF_BIG));
    Rend_PutChar(doc, ' ');
    Rend_ImageByName(doc, "app.gif");
    Rend_PutChar(doc, '\t');
    put_plain_line(doc, file_part(buf));
    Rend_CloseFont(doc);
    Rend_Skip(doc, 40);
    put_plain_line(doc, buf);
    Rend_CloseColor(doc);
    Rend_PutChar(doc, '\n');
  }
  buf[0] = 0;
  if (src && src->region_start && src->region_start(a, buf)) {
    Rend_OpenColor(doc, 0);
    Rend_OpenPaper(doc, CODE_YELLOW);
    Rend_PutChar(doc, ' ');
    // The callback is given no size, so the terminator is forced before the text is used.
    buf[CODE_COMMENT_SIZE - 1] = 0;
    Rend_PutText(doc, buf);  // the region text's own tab is its column
    Rend_TabTo(doc, 1000);
    Rend_ClosePaper(doc);
    Rend_CloseColor(doc);
    Rend_PutChar(doc, '\n');
  }
  if (src && src->label_at && src->label_at(a, buf, sizeof buf)) {
    Rend_OpenColor(doc, CODE_RED);
    Rend_PutChar(doc, ' ');
    put_plain_line(doc, buf);
    Rend_CloseColor(doc);
    Rend_PutChar(doc, '\n');
  }
  if (p->images.source && src && src->source_line_at && src->source_line_at(a))
    Rend_Overlay(doc, 4, 0, p->images.source);
  if (p->images.breakpoint && src && src->breakpoint_at && src->breakpoint_at(a))
    Rend_Overlay(doc, 4, 0, p->images.breakpoint);
  Rend_TabTo(doc, 20);
  if (line.cut) Rend_SetBlend(doc, CODE_CUT_ALPHA, CODE_CUT_TINT);
  char address[12];
  snprintf(address, sizeof address, "%08X", a);
  Rend_OpenFont(doc, m->stock_font(RSF_GUI));
  Rend_OpenColor(doc, CODE_DARK_RED);
  Rend_PutText(doc, address);
  Rend_CloseColor(doc);
  Rend_CloseFont(doc);
  Rend_TabTo(doc, 64);
  if (p->view_bytes) {
    Rend_OpenColor(doc, CODE_GREY);
    Rend_PutText(doc, hex);
    Rend_CloseColor(doc);
    // Keeps a gap before the instruction when long byte text has already run past the next tab.
    Rend_Skip(doc, 8);
    Rend_TabTo(doc, 110);
  }
  Rend_OpenColor(doc, 0);
  put_instruction(p, text);
  Rend_CloseColor(doc);

  // A comment takes the column. Without one, the bytes at the address in the immediate are shown
  // there as text.
  bool comment = src && src->comment_at && src->comment_at(a, len, buf, CODE_COMMENT_SIZE);
  if (comment) {
    buf[CODE_COMMENT_SIZE - 1] = 0;
    Rend_TabTo(doc, 320);
    Rend_OpenColor(doc, CODE_GREEN);
    put_plain_line(doc, buf);
    Rend_CloseColor(doc);
  } else if (r.immediate) {
    uint32_t got = CodeRead(src, r.immediate, buf, CODE_STRING_MAX);
    if (got) {
      // The read may have stopped short at a page end, so the terminator goes after the bytes
      // received; put_plain_line stops at an earlier NUL.
      buf[got] = 0;
      Rend_TabTo(doc, 320);
      Rend_OpenFont(doc, m->stock_font(RSF_GUI));
      Rend_OpenColor(doc, CODE_GREEN);
      put_plain_line(doc, buf);
      Rend_CloseColor(doc);
      Rend_CloseFont(doc);
    }
  }
  // Ends the tint of a cut line before the separator and the lines that follow.
  Rend_SetBlend(doc, 0, 0);
  Rend_PutChar(doc, '\n');
  // Only returns and unconditional jumps end a block. After a conditional jump execution may fall
  // through, so no separator follows.
  if (line.cls == CMD_RET || line.cls == CMD_JUMP) {
    Rend_OpenColor(doc, CODE_SEP_GREEN);
    Rend_PutText(doc, CODE_SEPARATOR);
    Rend_CloseColor(doc);
    Rend_PutChar(doc, '\n');
  }
  // Runs last, when the output above is closed: it fills the lines that have no parameter yet and
  // leaves out the open one, which belongs to the next code line.
  Rend_FillLineParams(doc, (uint32_t)index);
}

// Needs at least one line, since an empty list has no index to return. BuildCodeLines yields at
// least one, and callers that do not build first check the count.
int32_t clamp_line(const CodePanel* p, int32_t i) {
  if (i < 0) return 0;
  if (i >= p->count) return p->count - 1;
  return i;
}

// Turns the selected address range into document offsets, which only the lines from `top` to
// `last` have; a range reaching beyond them is cut to the document's start or end. With lines at
// 401000, 401002 and 401005, selecting 401003 to 401005 marks the whole middle line, because the
// start is rounded down to its instruction.
void mark_selection(CodePanel* p) {
  uint32_t lo, hi;
  Rend_SetSelection(p->doc, REND_OPEN, REND_OPEN);
  if (!CodeSelection(p, &lo, &hi) || p->top < 0) return;
  int32_t first = CodeLineAtOrBefore(p, lo);
  if (first < 0) first = 0;
  int32_t after = first;
  while (after < p->count && p->lines[after].address < hi) after++;
  if (after <= p->top || first > p->last) return;
  uint32_t a = first >= p->top ? Rend_LineStart(p->doc, p->lines[first].rendered) : 0;
  uint32_t b =
      after <= p->last ? Rend_LineStart(p->doc, p->lines[after].rendered) : Rend_DataLength(p->doc);
  if (b > a) Rend_SetSelection(p->doc, a, b);
}

}  // namespace

// Overwrites the panel without freeing anything, so a panel in use has to go through CodeFree
// first. An index of -1 stands for no line.
void CodeInit(CodePanel* p, const CodeSource* src) {
  memset(p, 0, sizeof *p);
  p->src = src;
  p->doc = Rend_Create();
  p->hint = Rend_Create();
  p->view_bytes = true;
  p->cursor = p->top = p->last = p->prev_first = -1;
}

void CodeFree(CodePanel* p) {
  free_groups(p);
  zone_free(p->lines);
  zone_free(p->cache);
  if (p->doc) Rend_Destroy(p->doc);
  if (p->hint) Rend_Destroy(p->hint);
  memset(p, 0, sizeof *p);
  p->cursor = p->top = p->last = p->prev_first = -1;
}

// Reads the full count or, if that fails, just the part up to the end of the first page. With 16
// bytes wanted at 0x401FF8 and the next page unreadable, the result is 8. Anything less counts as
// a failure and gives 0.
uint32_t CodeRead(const CodeSource* src, uint32_t address, void* dst, uint32_t count) {
  if (!src || !src->read || !count) return 0;
  // Cuts a read that would pass the top address: 16 bytes at 0xFFFFFFFC become 4.
  if ((uint64_t)address + count - 1 > TOP) count = TOP - address + 1;
  if (src->read(address, dst, count) == count) return count;
  uint32_t to_page_end = PAGE - (address & (PAGE - 1));
  if (to_page_end < count && src->read(address, dst, to_page_end) == to_page_end)
    return to_page_end;
  return 0;
}

// Decodes from `window` bytes below the anchor to `window` bytes above it and replaces the lines
// and arrows. The start may fall inside an instruction; the anchors bring the decoding back in
// step. Line indexes held from before are meaningless afterwards, so callers keep addresses
// instead.
void BuildCodeLines(CodePanel* p, uint32_t anchor, uint32_t window) {
  free_groups(p);
  p->anchor = anchor;
  // Both ends are clamped instead of wrapping: anchor 0x100 with window 0x400 starts at 0.
  uint32_t start = anchor >= window ? anchor - window : 0;
  uint32_t end = anchor <= TOP - window ? anchor + window : TOP;
  p->count = 0;
  uint64_t x = start;
  while (x <= end) {
    uint8_t bytes[16];
    uint32_t n = CodeRead(p->src, (uint32_t)x, bytes, sizeof bytes);
    InstrRecord r;
    // Only the class and the jump target are wanted here, so symbol text is left to render_line.
    uint32_t len = decode(bytes, n, (uint32_t)x, &r, DECODE_ANALYSE, false, false);
    uint8_t cls = 0;
    uint32_t target = 0;
    if (len) {
      cls = (uint8_t)(r.kind & CMD_CLASS_MASK);
      target = r.jump_target;
    } else {
      // An undecodable or unreadable byte becomes a line of its own, so the loop still moves on.
      len = 1;
    }
    uint32_t step = anchor_step(p, (uint32_t)x, len);
    if (p->count == p->cap) {
      // The first size covers the worst case of one line per byte, 2 * window + 1 lines. Growth is
      // needed only when a later call uses a larger window.
      p->cap = p->cap ? p->cap * 2 : 2 * window + 32;
      p->lines = (CodeLine*)zone_realloc(p->lines, sizeof(CodeLine) * p->cap);
    }
    p->lines[p->count++] = {(uint32_t)x, cls, target, nullptr, nullptr, -1, (uint8_t)(step < len)};
    // The top address has been stored by now; a zero step there would repeat it for ever.
    if (!step) break;
    x += step;
  }
  // Has to wait for the last line, since a jump may lead forward.
  build_arrows(p);
}

// Binary search for the last line that starts at or below the address. Returns -1 for an address
// before the first line or an empty list.
int32_t CodeLineAtOrBefore(const CodePanel* p, uint32_t address) {
  int32_t lo = 0, hi = p->count - 1, found = -1;
  while (lo <= hi) {
    int32_t mid = (lo + hi) / 2;
    if (p->lines[mid].address <= address) {
      found = mid;
      lo = mid + 1;
    } else {
      hi = mid - 1;
    }
  }
  return found;
}

int32_t CodeLineAt(const CodePanel* p, uint32_t address) {
  int32_t i = CodeLineAtOrBefore(p, address);
  return i >= 0 && p->lines[i].address == address ? i : -1;
}

// Clears the document and renders from `first` in steps of 1 or -1 until the height is filled, so
// the last line may be partly hidden. Returns the last index rendered, or first - step when there
// was none. Upward runs put the lines in reverse order and serve only to find how many fit.
int32_t RenderCodeLines(CodePanel* p, int32_t first, int32_t step, int32_t height) {
  RenderDoc* doc = p->doc;
  Rend_Clear(doc);
  // The document offsets of the previous run are gone, so a line not rendered this time must say
  // so.
  for (int32_t i = 0; i < p->count; i++) p->lines[i].rendered = -1;
  Rend_OpenFont(doc, Rend_Metrics()->stock_font(RSF_SYSTEM));
  Rend_OpenColor(doc, 0);
  int32_t last = first - step;
  for (int32_t i = first; i >= 0 && i < p->count && Rend_TotalHeight(doc) < height; i += step) {
    render_line(p, i);
    last = i;
  }
  Rend_CloseColor(doc);
  Rend_CloseFont(doc);
  Rend_Flush(doc);
  return last;
}

// Fits the view to the current lines: `top` is the line at or before the anchor, and `prev_first`
// is how far a page up would reach. The upward run comes first because both share the document and
// the downward one has to remain in it for drawing, hit tests and the selection.
void CodeLayout(CodePanel* p) {
  if (p->count <= 0) {
    Rend_Clear(p->doc);
    p->top = p->last = p->prev_first = p->cursor = -1;
    return;
  }
  p->top = clamp_line(p, CodeLineAtOrBefore(p, p->anchor));
  // An anchor inside an instruction is moved to its start, so the next rebuild keeps this line on
  // top.
  p->anchor = p->lines[p->top].address;
  p->prev_first = RenderCodeLines(p, p->top - 1, -1, p->height);
  if (p->prev_first > p->top) p->prev_first = p->top;
  p->last = RenderCodeLines(p, p->top, 1, p->height);
  Rend_SetScroll(p->doc, p->hscroll, 0);
  mark_selection(p);
}

// Steps back one line when the last is cut off at the bottom, but never above `top`, so a single
// tall line still counts.
int32_t CodeLastFullLine(CodePanel* p) {
  if (p->last < 0) return -1;
  RendRect r;
  if (p->last > p->top && CodeLineRect(p, p->last, &r) && r.bottom > p->height) return p->last - 1;
  return p->last;
}

uint32_t CodeCursorAddress(const CodePanel* p) {
  return p->cursor >= 0 && p->cursor < p->count ? p->lines[p->cursor].address : 0;
}

// The start of the next line is the end, which also holds for a cut line. Only the last line has
// to be decoded for its length, and an undecodable byte counts as 1.
uint32_t CodeLineEnd(const CodePanel* p, int32_t line) {
  if (line < 0 || line >= p->count) return 0;
  if (line + 1 < p->count) return p->lines[line + 1].address;
  uint8_t bytes[16];
  InstrRecord r;
  uint32_t a = p->lines[line].address;
  uint32_t len = decode(bytes, CodeRead(p->src, a, bytes, 16), a, &r, DECODE_LENGTH, false, false);
  return a + (len ? len : 1);
}

// The two ends may come in either order: anchor 401010 and moving end 401000 give 401000 to 401010
// and a length of 0x10. The higher end is exclusive, so 0 means no selection.
uint32_t CodeSelection(const CodePanel* p, uint32_t* lower, uint32_t* higher) {
  uint32_t a = p->sel_anchor, b = p->sel_moving;
  *lower = a < b ? a : b;
  *higher = a < b ? b : a;
  return *higher - *lower;
}

int32_t CodeHitLine(CodePanel* p, int x, int y) {
  int32_t line = Rend_HitLine(p->doc, x, y, true);
  // The open last line has no parameter and belongs to no code line.
  if (line < 0 || !Rend_HasLineParam(p->doc, line)) return -1;
  int32_t i = (int32_t)Rend_GetLineParam(p->doc, line);
  return i >= 0 && i < p->count ? i : -1;
}

// Joins the rows of one code line into a rectangle as wide as the panel by walking down while the
// line parameter stays the same. False when the line is not on screen.
bool CodeLineRect(CodePanel* p, int32_t line, RendRect* out) {
  if (line < 0 || line >= p->count || p->lines[line].rendered < 0) return false;
  int32_t first = p->lines[line].rendered;
  *out = Rend_LineRect(p->doc, first);
  int32_t n = Rend_LineCount(p->doc);
  for (int32_t i = first + 1;
       i < n && Rend_HasLineParam(p->doc, i) && Rend_GetLineParam(p->doc, i) == (uint32_t)line; i++)
    out->bottom = Rend_LineRect(p->doc, i).bottom;
  out->left = 0;
  out->right = p->width;
  return true;
}

// Decodes the instruction, evaluates its operands one by one and returns the address to follow, 0
// for none. When several operands evaluate, the last one decides. `hint` may be null if only the
// address is wanted.
uint32_t CodeBuildHint(const CodeSource* src, RenderDoc* hint, uint32_t address) {
  if (hint) Rend_Clear(hint);
  uint8_t bytes[16];
  InstrRecord r;
  uint32_t len =
      decode(bytes, CodeRead(src, address, bytes, 16), address, &r, DECODE_SYMBOLIC, true, false);
  if (!len) return 0;
  uint32_t follow = 0;
  if (!src || !src->evaluate) {
    // Without the expression language: a jump's or call's target, or a constant in a module.
    uint32_t cls = r.kind & CMD_CLASS_MASK;
    if ((cls == CMD_JUMP || cls == CMD_JCC || cls == CMD_CALL) && r.jump_target)
      return r.jump_target;
    if (r.immediate && src && src->in_module && src->in_module(r.immediate)) return r.immediate;
    return 0;
  }
  const char* ops = r.text;
  while (*ops == ' ') ops++;
  while (*ops && *ops != ' ') ops++;  // the mnemonic
  if (hint) Rend_OpenFont(hint, Rend_Metrics()->stock_font(RSF_SYSTEM));
  char operand[INSTR_TEXT_SIZE], line[CODE_COMMENT_SIZE + 32];
  for (const char* p = ops; *p;) {
    while (*p == ' ') p++;
    // Operands are split at commas: "mov eax, [ebx+4]" gives "eax" and "[ebx+4]". The step past
    // the comma is left out at the end of the text, so the pointer stops on the NUL.
    size_t n = strcspn(p, ",");
    snprintf(operand, sizeof operand, "%.*s", (int)n, p);
    p += n + (p[n] == ',');
    CodeOperand v{};
    // An operand that cannot be evaluated adds no line and leaves the earlier follow address
    // alone.
    if (!operand[0] || !src->evaluate(operand, &v)) continue;
    char where[CODE_COMMENT_SIZE + 16] = "";
    bool named = false;
    if (v.address && !v.register_ref && src->symbol_text)
      named = src->symbol_text(v.address, where, sizeof where);
    if (!named) snprintf(where, sizeof where, "0x%X", v.address);
    if (hint) {
      Rend_OpenColor(hint, 0x64FFFF);
      Rend_PutText(hint, operand);
      Rend_CloseColor(hint);
    }
    bool show_value;
    if (v.memory) {
      snprintf(line, sizeof line, " = [%s]", where);
      show_value = v.formats;
      // For memory the stored value is followed, not its location: a slot at 403000 that holds
      // 401000 leads to 401000.
      follow = (uint32_t)v.value;
    } else {
      line[0] = 0;
      if (v.address) snprintf(line, sizeof line, " = %s", where);
      // The value is left out when it would only repeat the operand's own text.
      show_value = v.formats && v.printable && !text_equal_nocase(v.text, operand);
      follow = v.address ? v.address : (uint32_t)v.value;
    }
    if (hint) {
      Rend_PutText(hint, line);
      if (show_value) {
        Rend_OpenColor(hint, 0x7878FF);
        Rend_PutText(hint, " = ");
        Rend_PutText(hint, v.text);  // the program's value: plain text
        Rend_CloseColor(hint);
      }
      Rend_PutChar(hint, '\n');
    }
  }
  if (hint) {
    Rend_CloseFont(hint);
    Rend_Flush(hint);
  }
  return follow;
}

// Selects a line, clamped to the list, and refreshes the hint and the follow address with it.
// CodeCursorAddress gives 0 for no cursor, so the hint is cleared in that case.
void CodeSetCursor(CodePanel* p, int32_t line) {
  p->cursor = p->count ? clamp_line(p, line) : -1;
  p->follow = 0;
  uint32_t a = CodeCursorAddress(p);
  if (a)
    p->follow = CodeBuildHint(p->src, p->hint, a);
  else if (p->hint)
    Rend_Clear(p->hint);
}

// Moves the view by n lines, as far as the current list reaches, and rebuilds around the new top.
// The rebuild renumbers the lines, so the cursor is kept by its height on screen: the line now at
// the middle of the old cursor row gets it, or the top line if there is none.
void CodeScroll(CodePanel* p, int32_t n) {
  if (p->count <= 0 || p->top < 0) return;
  RendRect r;
  bool had = CodeLineRect(p, p->cursor, &r);
  int32_t t = clamp_line(p, p->top + n);
  BuildCodeLines(p, p->lines[t].address);
  CodeLayout(p);
  int32_t c = had ? CodeHitLine(p, 1, (r.top + r.bottom) / 2) : -1;
  CodeSetCursor(p, c >= 0 ? c : p->top);
}

void CodeMoveCursor(CodePanel* p, int32_t n) {
  if (p->count <= 0) return;
  int32_t c = p->cursor + n;
  // The last line may be only partly visible, so a move onto it scrolls instead.
  if (p->cursor >= 0 && c >= p->top && c < p->last)
    CodeSetCursor(p, c);
  else
    CodeScroll(p, n);
}

// An address that already starts a visible line only takes the cursor. Otherwise the listing is
// built around it, measured upward for a third of the height and rebuilt from there, which puts
// the target about a third of the way down.
void CodeGoto(CodePanel* p, uint32_t address) {
  for (int32_t i = p->top; i >= 0 && i <= p->last && i < p->count; i++)
    if (p->lines[i].address == address) {
      CodeSetCursor(p, i);
      return;
    }
  // Keeps the target an instruction start in later rebuilds, when the anchor has moved to the top
  // line.
  p->pin = address;
  BuildCodeLines(p, address, CODE_GOTO_WINDOW);
  int32_t at = clamp_line(p, CodeLineAtOrBefore(p, address));
  int32_t from = RenderCodeLines(p, at, -1, p->height / 3);
  BuildCodeLines(p, p->lines[clamp_line(p, from)].address);
  CodeLayout(p);
  // The second build renumbered the lines, so the target is looked up again by address.
  CodeSetCursor(p, CodeLineAtOrBefore(p, address));
}

// Splits an instruction into plain text, numbers and links whose spans follow one another without
// gaps, so the caller can print the text back from them. Needs room for at least one token; when
// the room runs out, the last token turns plain and takes the rest.
int32_t CodeTokenize(const CodeSource* src, const char* text, CodeToken* tokens, int32_t max) {
  auto name_char = [](char c) { return c == '@' || c == ':' || c == '~' || c == '?' || c == '_'; };
  auto word_char = [&](char c) { return isalnum((unsigned char)c) || name_char(c); };
  int32_t n = 0;
  auto emit = [&](CodeTokenKind kind, size_t start, size_t end, uint32_t address) {
    if (end <= start) return;
    // Neighbouring plain pieces grow into one token, so spaces and punctuation do not use up the
    // room.
    if (n > 0 && (kind == CTK_PLAIN || n == max) && tokens[n - 1].kind == CTK_PLAIN &&
        tokens[n - 1].start + tokens[n - 1].length == start) {
      tokens[n - 1].length = (uint16_t)(end - tokens[n - 1].start);
      return;
    }
    if (n == max) {  // no room: the rest goes out plain with the last token
      tokens[n - 1].kind = CTK_PLAIN;
      tokens[n - 1].length = (uint16_t)(end - tokens[n - 1].start);
      return;
    }
    tokens[n++] = {kind, (uint16_t)start, (uint16_t)(end - start), address};
  };
  if (max <= 0) return 0;
  size_t len = strnlen(text, INSTR_TEXT_SIZE);
  size_t i = 0;
  while (i < len && text[i] == ' ') i++;
  while (i < len && (isalnum((unsigned char)text[i]) || text[i] == '_')) i++;
  // The mnemonic goes out as plain text without a lookup, so a symbol of the same name cannot turn
  // it into a link.
  emit(CTK_PLAIN, 0, i, 0);
  while (i < len) {
    char c = text[i];
    size_t j = i;
    if (isdigit((unsigned char)c)) {
      uint64_t value = 0;
      bool number = false;
      if (c == '0' && (text[i + 1] == 'x' || text[i + 1] == 'X') &&
          isxdigit((unsigned char)text[i + 2])) {
        for (j = i + 2; j < len && isxdigit((unsigned char)text[j]); j++)
          value = value * 16 + (uint64_t)(isdigit((unsigned char)text[j])
                                              ? text[j] - '0'
                                              : (text[j] | 0x20) - 'a' + 10);
        number = true;
      } else {
        for (j = i; j < len && isxdigit((unsigned char)text[j]); j++)
          value = value * 16 + (uint64_t)(isdigit((unsigned char)text[j])
                                              ? text[j] - '0'
                                              : (text[j] | 0x20) - 'a' + 10);
        // Digits count as hexadecimal only with the trailing h: "10h" is 16.
        if (j < len && (text[j] == 'h' || text[j] == 'H')) {
          j++;
          number = true;
        } else {
          // Without the h the run is scanned again, so that something like "1.5" stays one token.
          // `number` remains false and the value is not used.
          for (j = i; j < len && (isalnum((unsigned char)text[j]) || text[j] == '.'); j++) {
          }
        }
      }
      // A constant becomes a link only if it fits 32 bits and lies in a module; otherwise it is
      // just coloured.
      bool link = number && value <= TOP && (j - i) <= 20 && src && src->in_module &&
                  src->in_module((uint32_t)value);
      emit(link ? CTK_LINK : CTK_NUMBER, i, j, link ? (uint32_t)value : 0);
      i = j;
    } else if (!isalpha((unsigned char)c) && !name_char(c)) {
      emit(CTK_PLAIN, i, i + 1, 0);
      i++;
    } else {
      while (j < len && word_char(text[j])) j++;
      // A sign followed by a slash belongs to the name: "foo+/4" is looked up whole, while "foo+4"
      // ends at "foo" and leaves the 4 as a number.
      while (j + 1 < len && (text[j] == '+' || text[j] == '-') && text[j + 1] == '/') {
        j += 2;
        while (j < len && word_char(text[j])) j++;
      }
      char word[INSTR_TEXT_SIZE];
      memcpy(word, text + i, j - i);
      word[j - i] = 0;
      uint32_t address = 0;
      bool found = src && src->symbol_named && src->symbol_named(word, &address);
      emit(found ? CTK_LINK : CTK_PLAIN, i, j, address);
      i = j;
    }
  }
  return n;
}

// Returns a zone block the caller frees, an empty string for an empty range. Decoding runs
// straight on from `lower` without the panel's anchors, and the last instruction may reach past
// `higher`.
char* CodeCopyText(const CodeSource* src, uint32_t lower, uint32_t higher) {
  BUFFER b;
  buf_init(&b);
  uint64_t x = lower;
  while (x < higher) {
    uint8_t bytes[16];
    InstrRecord r;
    uint32_t n = CodeRead(src, (uint32_t)x, bytes, sizeof bytes);
    uint32_t len = decode(bytes, n, (uint32_t)x, &r, DECODE_SYMBOLIC, true, true);
    char line[INSTR_TEXT_SIZE + 32];
    int w = snprintf(line, sizeof line, "%X\t\t%s\r\n", (uint32_t)x, len ? r.text : "db ?");
    if (w < 0) break;
    // snprintf returns the length it wanted, so a cut line is reduced to what the buffer holds.
    if ((size_t)w >= sizeof line) w = sizeof line - 1;
    // Stops before the line that would pass the limit, so the text ends on a whole line.
    if (buf_length(&b) + (uint32_t)w > CODE_COPY_MAX) break;
    buf_append(&b, line, (uint32_t)w);
    x += len ? len : 1;  // an undecodable byte still moves on
  }
  char* out = (char*)zone_alloc(buf_length(&b) + 1);
  if (buf_length(&b)) memcpy(out, buf_data(&b), buf_length(&b));
  out[buf_length(&b)] = 0;
  buf_free(&b);
  return out;
}

// Fills the range with one-byte NOPs in blocks of up to 4096: 401000 to 402800 takes a write of
// 4096 and one of 2048. A short write ends the loop, and the result counts what was written.
uint32_t CodeErase(const CodeSource* src, uint32_t lower, uint32_t higher) {
  if (higher <= lower || !src || !src->write) return 0;
  uint8_t nops[PAGE];
  memset(nops, 0x90, sizeof nops);
  uint32_t done = 0;
  for (uint64_t x = lower; x < higher;) {
    uint32_t n = (uint32_t)((higher - x) < PAGE ? higher - x : PAGE);
    uint32_t w = src->write((uint32_t)x, nops, n);
    done += w;
    if (w != n) break;
    x += n;
  }
  return done;
}

// An undecodable address gives an empty text and the length 0, so the caller chooses how far to
// step.
uint32_t CodeInstructionText(const CodeSource* src, uint32_t address, char* text, size_t size) {
  uint8_t bytes[16];
  InstrRecord r;
  uint32_t len =
      decode(bytes, CodeRead(src, address, bytes, 16), address, &r, DECODE_SYMBOLIC, true, false);
  snprintf(text, size, "%s", len ? r.text : "");
  return len;
}

// Builds the patch without touching the target; CodeWritePatch does the writing. On false `error`
// holds the message and `count` is 0, which CodeWritePatch refuses.
bool CodePrepareAssemble(const CodeSource* src, uint32_t address, const char* text,
                         CodePatch* patch) {
  memset(patch, 0, sizeof *patch);
  uint8_t bytes[16];
  InstrRecord r;
  uint32_t old =
      decode(bytes, CodeRead(src, address, bytes, 16), address, &r, DECODE_LENGTH, false, false);
  patch->old_length = old ? old : 1;
  AsmCode code;
  char error[ASM_ERROR_SIZE];
  // The address is needed because relative jumps and calls are encoded by their distance from it.
  int32_t got = AssembleShortest(text, address, &code, error);
  if (got < 0) {
    snprintf(patch->error, sizeof patch->error, "%s", error);
    return false;
  }
  uint32_t count = got > 0 ? (uint32_t)got : 0;
  // Shorter code is filled up with NOPs so that no tail of the old instruction remains: 2 bytes
  // over 5 get 3 NOPs. A result of 0 bytes turns the whole old instruction into NOPs.
  memcpy(patch->bytes, code.bytes, count);
  while (count < patch->old_length) patch->bytes[count++] = 0x90;
  patch->count = count;
  return true;
}

uint32_t CodeWritePatch(const CodeSource* src, uint32_t address, const CodePatch* patch) {
  if (!patch->count || !src || !src->write) return 0;
  // The instructions a longer patch runs into, as they were before it.
  struct Over {
    uint32_t address;
    char text[INSTR_TEXT_SIZE];
  } over[16];
  int n = 0;
  // Has to run before the write, which destroys these instructions. A 5-byte patch over 2 bytes at
  // 401000 covers 401002 to 401004, so what starts there is noted for the log.
  for (uint64_t x = (uint64_t)address + patch->old_length;
       x < (uint64_t)address + patch->count && n < 16; n++) {
    uint32_t len = CodeInstructionText(src, (uint32_t)x, over[n].text, INSTR_TEXT_SIZE);
    over[n].address = (uint32_t)x;
    x += len ? len : 1;
  }
  uint32_t written = src->write(address, patch->bytes, patch->count);
  // After a partial write nothing is logged, and the caller sees the shortfall in the count.
  if (written != patch->count) return written;
  for (int i = 0; i < n; i++)
    log_printf("Assemble at %08X: %u bytes over %u overwrote %08X %s\n", address, patch->count,
               patch->old_length, over[i].address, over[i].text);
  return written;
}

// Looks for the needle in the symbolic text, so symbol names can be found as well. Case and
// spacing have to match.
bool CodeSearchMatch(const uint8_t* bytes, uint32_t available, uint32_t address,
                     const char* needle) {
  InstrRecord r;
  if (!decode(bytes, available, address, &r, DECODE_SYMBOLIC, true, false)) return false;
  return strstr(r.text, needle) != nullptr;
}

// Decodes at each position the scan stops on, without regard to the panel's instruction starts, so
// a hit can lie inside a listed instruction. The outputs are set only on a hit.
bool CodeSearchScan(const char* needle, uint32_t start, int32_t direction, uint32_t* found,
                    uint32_t* length) {
  if (!needle || !needle[0]) return false;
  char caption[CODE_COMMENT_SIZE + 16];
  snprintf(caption, sizeof caption, "Search: %s", needle);
  MemScan* scan = MemScan_Open(caption, start);
  bool hit = false;
  while (!hit && MemScan_Step(scan, direction < 0 ? -1 : 1, 16)) {
    uint32_t n = scan->available < 16 ? scan->available : 16;
    if (!n || !CodeSearchMatch(scan->pointer, n, scan->position, needle)) continue;
    InstrRecord r;
    uint32_t len = DecodeInstruction(scan->pointer, n, scan->position, &r, DECODE_LENGTH);
    *found = scan->position;
    *length = len ? len : 1;
    hit = true;
  }
  MemScan_Close(scan);
  return hit;
}

// Reads the window around the anchor again and rebuilds only if its bytes or their readability
// changed. Symbols and comments are not compared, so a change to those needs a rebuild by the
// caller.
bool CodeRefreshIfChanged(CodePanel* p) {
  uint32_t start = p->anchor >= CODE_WINDOW ? p->anchor - CODE_WINDOW : 0;
  uint32_t end = p->anchor <= TOP - CODE_WINDOW ? p->anchor + CODE_WINDOW : TOP;
  uint32_t len = end - start;
  // The bytes, then one readable flag per page piece (at most three pieces).
  uint8_t* now = (uint8_t*)zone_alloc(len + 4);
  // Zeroing gives the skipped bytes and unused flags a fixed value, so two snapshots of the same
  // state compare equal.
  memset(now, 0, len + 4);
  uint32_t pieces = 0;
  for (uint64_t x = start; x < end && pieces < 4; pieces++) {
    // Pieces end at page boundaries, so an unreadable page does not hide a readable one: from
    // 400C00 the first piece is 0x400 bytes.
    uint32_t n = PAGE - (uint32_t)(x & (PAGE - 1));
    if (x + n > end) n = (uint32_t)(end - x);
    now[len + pieces] =
        p->src && p->src->read && p->src->read((uint32_t)x, now + (x - start), n) == n;
    x += n;
  }
  // The lengths are compared before the contents, so memcmp stays inside both blocks.
  bool same =
      p->cache && p->cache_start == start && p->cache_len == len && !memcmp(p->cache, now, len + 4);
  if (same) {
    zone_free(now);
    return false;
  }
  zone_free(p->cache);
  p->cache = now;
  p->cache_start = start;
  p->cache_len = len;
  // The cursor is kept as an address, since the rebuild may number the lines differently.
  uint32_t cursor = CodeCursorAddress(p);
  BuildCodeLines(p, p->anchor);
  CodeLayout(p);
  if (cursor) CodeSetCursor(p, CodeLineAtOrBefore(p, cursor));
  return true;
}

// Appends copy instructions for the arrows to `out` and returns their number; each pairs a
// rectangle in the arrow picture with one in the panel. The line positions come from the last
// CodeLayout.
int32_t CodeArrowPieces(CodePanel* p, BUFFER* out) {
  int32_t n = 0;
  int32_t column = (p->view_bytes ? 420 : 320) - p->hscroll;
  auto y_of = [&](int32_t line) -> int32_t {
    int32_t r = p->lines[line].rendered;
    if (r >= 0) return Rend_LineY(p->doc, r);
    // Lines outside the view have no position, so they count as one panel height above or below
    // and the bar runs off the edge.
    return line < p->top ? -p->height : p->height;
  };
  auto add = [&](int sx, int sy, int sw, int sh, int32_t dx, int32_t dy, int32_t dw, int32_t dh) {
    if (dw <= 0 || dh <= 0) return;
    CodeArrowPiece piece = {(int16_t)sx, (int16_t)sy, (int16_t)sw, (int16_t)sh, dx, dy, dw, dh};
    buf_append(out, &piece, sizeof piece);
    n++;
  };
  // Groups are sorted shortest first, so going backwards puts the outer arrows before the inner
  // ones in the buffer.
  for (int32_t k = p->group_count - 1; k >= 0; k--) {
    const ArrowGroup* g = &p->groups[k];
    int32_t lo = y_of(g->lowest), hi = y_of(g->highest);
    // Both ends beyond the same edge means nothing to show; one end above and one below still
    // leaves a bar across the view.
    if ((lo < 0 && hi < 0) || (lo >= p->height && hi >= p->height)) continue;
    // With the bytes hidden, no horizontal scroll and the innermost offset of 10, the bar stands
    // at 320 + 10 + 60 = 390.
    int32_t bar = column + g->offset + 60;
    if (g->lowest < g->highest) add(30, 164, 10, 16, bar, lo + 16, 10, hi - (lo + 16));
    bool target_seen = false;
    for (int32_t j = 0; j < g->count; j++) {
      int32_t line = g->lines[j];
      int base;
      // A line that jumps to itself is listed twice: the first entry is drawn as the target, the
      // second as a source.
      if (line == g->target && !target_seen) {
        base = 1;
        target_seen = true;
      } else {
        base = p->lines[line].cls == CMD_JCC ? 4 : 7;
      }
      // The picture has three rows each for targets, conditional jumps and other jumps: top end,
      // middle, bottom end. A conditional jump at the bottom uses row 4 + 2 = 6, at y 96. This
      // relies on the lines of a group being sorted.
      int row = base + (j == 0 ? 0 : j == g->count - 1 ? 2 : 1);
      int32_t y = y_of(line);
      add(0, 16 * row, 10, 16, column, y, 10, 16);
      // Stretches the horizontal stroke from the arrow column to the bar, so outer groups get
      // longer ones.
      add(10, 16 * row, 20, 16, column + 10, y, bar - (column + 10), 16);
      add(30, 16 * row, 10, 16, bar, y, 10, 16);
    }
  }
  return n;
}
