// The log panel's model (see logtail.h).
//
//   lines      log_next_line, log_line_start, log_prev_line, log_goto_line
//   levels     log_parse_keywords, log_line_level
//   names      log_expand_filename
//   page       append_line, the fills, log_refresh and the moves
//   search     log_search, the navigator scan
#include "views/logtail.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/zone.h"
#include "ui/rendput.h"

namespace {

bool is_letter(uint8_t c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool is_digit(uint8_t c) { return c >= '0' && c <= '9'; }
bool is_word(uint8_t c) { return is_letter(c) || is_digit(c) || c == '_'; }

// The count is capped at n, so a reader that reports more than it was asked for cannot push a
// caller's loop past its buffer. A missing reader function reads as 0 bytes, the same as the end
// of the file.
uint32_t read_at(const LogReader* r, uint64_t offset, void* buf, uint32_t n) {
  if (!r->read || n == 0) return 0;
  uint32_t got = r->read(r->user, offset, buf, n);
  return got > n ? n : got;
}

}  // namespace

// ---- lines ----

uint64_t log_next_line(const LogReader* r, uint64_t pos, uint64_t end) {
  uint8_t buf[LOG_CHUNK];
  uint64_t p = pos;
  while (p < end) {
    // The last chunk is trimmed to end, so bytes appended to the file after its size was taken are
    // not looked at.
    uint32_t n = end - p < LOG_CHUNK ? uint32_t(end - p) : LOG_CHUNK;
    uint32_t got = read_at(r, p, buf, n);
    if (got == 0) return p;  // the file shrank or failed: the line ends where the bytes do
    for (uint32_t i = 0; i < got; i++)
      if (buf[i] == '\n') return p + i + 1;
    // Advancing by got rather than n lets a short read continue from the first byte not yet seen.
    p += got;
  }
  return p;
}

// Scans backwards for the newline before pos; the byte at pos itself is not examined. With
// "ab\ncd", both pos 3 and pos 4 give 3, so a position already at a line start maps to itself.
uint64_t log_line_start(const LogReader* r, uint64_t pos) {
  uint8_t buf[LOG_CHUNK];
  uint64_t p = pos;
  while (p > 0) {
    // Each chunk ends where the last one began and never starts before offset 0, and only the
    // bytes it read are looked at.
    uint64_t start = p >= LOG_CHUNK ? p - LOG_CHUNK : 0;
    uint32_t n = uint32_t(p - start);
    uint32_t got = read_at(r, start, buf, n);
    // A short read leaves a gap just below p, so the search stops at the nearest position known to
    // be readable, which need not follow a newline.
    if (got < n) return p;
    for (uint32_t i = n; i-- > 0;)
      if (buf[i] == '\n') return start + i + 1;
    p = start;
  }
  return 0;
}

// Stepping to s - 1 leaves the newline that ends the previous line out of the next scan; without
// it the scan would return s again. The first line has no predecessor and gives 0.
uint64_t log_prev_line(const LogReader* r, uint64_t pos) {
  uint64_t s = log_line_start(r, pos);
  return s == 0 ? 0 : log_line_start(r, s - 1);
}

// Walks n - 1 lines from offset 0, so the cost grows with n. Both 0 and 1 give offset 0.
uint64_t log_goto_line(const LogReader* r, uint64_t n, uint64_t end) {
  uint64_t p = 0;
  for (uint64_t i = 1; i < n && p < end; i++) {
    uint64_t q = log_next_line(r, p, end);
    if (q <= p) break;
    p = q;
  }
  return p;
}

// Example: size 250 at 50 percent is 2 * 50 + 50 * 50 / 100 = 125.
uint64_t log_percent_offset(uint64_t size, uint64_t percent) {
  if (percent > 100) percent = 100;
  // size / 100 and size % 100 apart: no product overflows 64 bits for any size.
  return size / 100 * percent + size % 100 * percent / 100;
}

// ---- levels ----

void log_parse_keywords(LogKeywords* keys, const char* filter) {
  // Keywords are stored as ranges into this private copy, so the filter string need not outlive
  // the call. A filter longer than the buffer is cut, which also keeps each start and length
  // within 16 bits.
  keys->count = 0;
  snprintf(keys->text, sizeof keys->text, "%s", filter ? filter : "");
  const char* t = keys->text;
  size_t len = strlen(t), i = 0;
  // The bound is i <= len because the last keyword ends at the terminator rather than at a comma;
  // after it i becomes len + 1 and the loop ends. Keywords beyond LOG_MAXKEYWORDS are dropped.
  while (i <= len && keys->count < LOG_MAXKEYWORDS) {
    size_t j = i;
    while (j < len && t[j] != ',') j++;
    size_t a = i, b = j;
    while (a < b && (t[a] == ' ' || t[a] == '\t')) a++;
    while (b > a && (t[b - 1] == ' ' || t[b - 1] == '\t')) b--;
    if (b > a) {
      LogKeyword* k = &keys->items[keys->count++];
      k->start = uint16_t(a);
      k->len = uint16_t(b - a);
      // The length is compared first, so "Err" or "Errors" is not taken for "Error" and falls to
      // level 3.
      auto is = [&](const char* w) { return b - a == strlen(w) && !strncasecmp(t + a, w, b - a); };
      k->level = is("Error") ? 0 : is("Warn") ? 1 : is("Info") ? 2 : 3;
    }
    i = j + 1;
  }
}

int log_line_level(const LogKeywords* keys, const char* line, size_t n) {
  // Skips timestamps, brackets and other non-letters. In "12:03 Error: x" the comparison starts at
  // offset 6, and the ':' after the word lets the keyword "Error" match.
  size_t i = 0;
  while (i < n && !is_letter(uint8_t(line[i]))) i++;
  if (i == n) return -1;
  // The first letter may be the line's first byte: what stands before it is the line's start,
  // never a byte outside the line.
  for (int k = 0; k < keys->count; k++) {
    const LogKeyword* kw = &keys->items[k];
    if (n - i < kw->len || memcmp(line + i, keys->text + kw->start, kw->len)) continue;
    // Refuses a keyword that is just the front of a longer word, such as "Info" in "Information".
    // A digit or '_' after it is accepted.
    if (i + kw->len < n && is_letter(uint8_t(line[i + kw->len]))) continue;
    return kw->level;
  }
  return -1;
}

// ---- names ----

bool log_expand_filename(const char* pattern, const char* program_path, char* out, size_t size) {
  if (!size) return false;
  out[0] = 0;
  const char* path = program_path ? program_path : "";
  size_t plen = strlen(path), dir_end = 0;
  for (size_t i = 0; i < plen; i++)
    if (path[i] == '\\' || path[i] == '/') dir_end = i + 1;
  // The base name: the file name without its extension; leading dots are part of the name.
  const char* name = path + dir_end;
  size_t nlen = plen - dir_end, lead = 0, base = nlen;
  while (lead < nlen && name[lead] == '.') lead++;
  // Looks for the last dot after the leading ones: ".a.b" gives ".a", while ".abc" has no
  // extension and is kept whole.
  for (size_t i = nlen; i-- > lead;)
    if (name[i] == '.') {
      base = i;
      break;
    }
  // The tests short-circuit from left to right, so a pattern shorter than three characters is
  // never read past its terminator.
  bool absolute = pattern[0] == '\\' || pattern[0] == '/' ||
                  (is_letter(uint8_t(pattern[0])) && pattern[1] == ':' &&
                   (pattern[2] == '\\' || pattern[2] == '/'));
  size_t o = 0;
  auto put = [&](const char* s, size_t n) {
    // The comparison is >= so that one byte stays free for the terminator written at the end.
    if (o + n >= size) return false;
    memcpy(out + o, s, n);
    o += n;
    return true;
  };
  bool ok = absolute || put(path, dir_end);
  for (const char* p = pattern; ok && *p; p++) ok = *p == '*' ? put(name, base) : put(p, 1);
  if (!ok) {
    out[0] = 0;
    return false;
  }
  out[o] = 0;
  return true;
}

// ---- page ----

namespace {

// Opens the colour and font that page_end closes in reverse order; each fill must call both around
// its lines.
void page_begin(RenderDoc* doc) {
  Rend_Clear(doc);
  Rend_OpenColor(doc, LOG_TEXT_COLOUR);
  Rend_PutMarkup(doc, "<font SYSTEM>");
}

void page_end(RenderDoc* doc) {
  Rend_PutMarkup(doc, "</font>");
  Rend_CloseColor(doc);
  Rend_Flush(doc);
}

// The table doubles from 64 entries and keeps its capacity between refreshes; a fill resets
// startnum alone.
void note_start(LogView* v, uint64_t offset) {
  if (v->startnum == v->startcap) {
    int32_t cap = v->startcap ? v->startcap * 2 : 64;
    v->starts = static_cast<uint64_t*>(zone_realloc(v->starts, cap * sizeof(uint64_t)));
    v->startcap = cap;
  }
  v->starts[v->startnum++] = offset;
}

// Puts one line [a, b) on the page: its paper, overlays, and characters (at most 260 bytes).
void append_line(LogView* v, RenderDoc* doc, uint64_t a, uint64_t b) {
  char buf[LOG_LINE_SHOWN];
  uint64_t want = b - a;
  // Bytes beyond LOG_LINE_SHOWN are not read, so a very long line costs no more than a short one.
  // The cut is marked with the cross overlay.
  bool cut = want > LOG_LINE_SHOWN;
  uint32_t n = read_at(&v->reader, a, buf, cut ? LOG_LINE_SHOWN : uint32_t(want));
  int level = log_line_level(&v->keys, buf, n);
  // Fills into a scratch document must not touch the start table, which describes the page on
  // display.
  if (doc == v->doc) note_start(v, a);
  if (level >= 0) Rend_OpenPaper(doc, LOG_PAPER[level]);
  if (v->dot) Rend_Overlay(doc, 4, 0, v->dot);
  if (cut && v->cross) Rend_Overlay(doc, 4, 0, v->cross);
  // A line that reaches the known size is the last one in the file and gets the arrow.
  if (b == v->size && v->arrow) Rend_Overlay(doc, 4, 0, v->arrow);
  Rend_TabTo(doc, 16);
  // The line parameter holds just the low 32 bits of the offset; the full 64-bit offset is kept in
  // v->starts.
  Rend_SetLineParam(doc, Rend_LineCount(doc) - 1, uint32_t(a));
  uint32_t i = 0;
  while (i < n) {
    uint8_t c = uint8_t(buf[i]);
    if (is_digit(c)) {
      // The run takes letters and '_' as well, so "0x1F" is coloured as one number.
      uint32_t j = i + 1;
      while (j < n && is_word(uint8_t(buf[j]))) j++;
      Rend_OpenColor(doc, LOG_NUMBER_COLOUR);
      Rend_PutTextN(doc, buf + i, j - i);
      Rend_CloseColor(doc);
      i = j;
    } else if (c == '_' || is_letter(c)) {
      // A word is taken whole, so digits inside a name ("Win32") are not a number.
      uint32_t j = i + 1;
      while (j < n && is_word(uint8_t(buf[j]))) j++;
      uint32_t address = 0;
      char name[LOG_LINE_SHOWN + 1];
      bool linked = false;
      // Names that begin with '_' are looked up even with hyperlink off. The length limit leaves
      // room for the terminator in name.
      if ((c == '_' || v->hyperlink) && v->lookup && j - i < LOG_LINE_SHOWN) {
        memcpy(name, buf + i, j - i);
        name[j - i] = 0;
        linked = v->lookup(name, &address);
      }
      if (linked) {
        Rend_OpenTag(doc, address, true);
        Rend_OpenColor(doc, LOG_SYMBOL_COLOUR);
      }
      Rend_PutTextN(doc, buf + i, j - i);
      if (linked) {
        Rend_CloseColor(doc);
        Rend_CloseTag(doc);
      }
      i = j;
    } else {
      uint32_t j = i;
      while (j < n && !is_word(uint8_t(buf[j]))) {
        // Each zero byte is replaced by one visible character, so the text is not ended early and
        // columns still count file bytes, which log_offset_at and log_select depend on.
        if (!buf[j]) buf[j] = '?';
        j++;
      }
      Rend_PutTextN(doc, buf + i, j - i);
      i = j;
    }
  }
  // A cut line, an unreadable one or an unfinished last line has no newline of its own, and the
  // next line would otherwise run on from it.
  if (cut || n == 0 || buf[n - 1] != '\n') Rend_PutChar(doc, '\n');
  if (level >= 0) Rend_ClosePaper(doc);
}

uint32_t scaled(uint64_t value, int shift) { return uint32_t(value >> shift); }

}  // namespace

void log_view_init(LogView* v, LogReader reader, const char* filter) {
  // Clearing everything first matters: log_parse_keywords and Rend_Create fill in fields
  // afterwards, and note_start takes a zero capacity as "no table yet".
  memset(v, 0, sizeof *v);
  v->reader = reader;
  v->doc = Rend_Create();
  log_parse_keywords(&v->keys, filter);
}

void log_view_free(LogView* v) {
  if (v->doc) Rend_Destroy(v->doc);
  zone_free(v->starts);
  v->doc = nullptr;
  v->starts = nullptr;
  v->startnum = v->startcap = 0;
}

void log_open(LogView* v) {
  // Size 0 makes the next log_set_size with a non-empty file count as a change, and that call
  // builds the real page.
  v->size = v->top = v->sel_start = v->sel_end = 0;
  v->follow = false;
  v->hscroll = 0;
  log_refresh(v);
}

// Returns the start of the last line put on the page, so that line opens the next page; it may
// have been partly below the edge. When a single line was put, its end is returned instead, or
// paging would never get past it. With lines at 0, 10 and 20, n = 3 gives 20 and n = 1 gives 10. A
// negative n means no line limit.
uint64_t log_forward_fill(LogView* v, RenderDoc* doc, uint64_t top, int n, int height) {
  page_begin(doc);
  if (doc == v->doc) v->startnum = 0;
  uint64_t p = top, last = top;
  int count = 0;
  while ((n < 0 || count < n) && Rend_TotalHeight(doc) < height) {
    uint64_t q = log_next_line(&v->reader, p, v->size);
    if (q <= p) break;
    append_line(v, doc, p, q);
    last = p;
    count++;
    p = q;
  }
  page_end(doc);
  return count == 1 ? p : last;
}

// Measures how far back a page reaches. Lines are appended in reverse order and their starts added
// to v->starts when doc is v->doc, so that document is unusable until log_forward_fill rebuilds
// it.
uint64_t log_backward_fill(LogView* v, RenderDoc* doc, uint64_t pos, int n, int height) {
  page_begin(doc);
  uint64_t p = pos, before = pos;
  int count = 0;
  // One line more than n is taken, and the result is then the position before that extra step.
  // With lines at 0, 10, 20 and 30, pos 40 and n = 2, the loop reaches 10 and returns 20.
  while ((n < 0 || count < n + 1) && p > 0 && Rend_TotalHeight(doc) < height) {
    uint64_t q = log_line_start(&v->reader, p - 1);
    if (q >= p) break;
    append_line(v, doc, q, p);
    count++;
    before = p;
    p = q;
  }
  page_end(doc);
  // Stopped by the count or by a line that no longer fits: the line reached before the last.
  bool limited = n >= 0 && count == n + 1;
  // The count > 1 test keeps a single line taller than the page; dropping it would leave no move
  // at all.
  uint64_t result = count > 1 && (limited || Rend_TotalHeight(doc) > height) ? before : p;
  // Reached when the height let no line in; stepping back one line still makes progress.
  if (result == pos && pos > 0) result = log_line_start(&v->reader, pos - 1);
  return result;
}

// The order matters: the backward fill finds the top of the last page, the follow flag then
// settles the top, and the forward fill draws the page over the measurement.
void log_refresh(LogView* v) {
  uint64_t end_top = log_backward_fill(v, v->doc, v->size, -1, v->height);
  // Reaching the last page turns following on by itself, so scrolling to the end resumes the tail.
  if (!v->follow && v->top >= end_top) v->follow = true;
  if (v->follow) v->top = end_top;
  v->page_end = log_forward_fill(v, v->doc, v->top, -1, v->height);
  // Finds the smallest shift that brings the size below 4096. A size of 10000 gives shift 2 and
  // range 2500, and a top of 6000 gives position 1500.
  int s = 0;
  while ((v->size >> s) >= 4096) s++;
  v->shift = s;
  v->bar_range = scaled(v->size, s);
  v->bar_pos = scaled(v->top, s);
  v->bar_page = v->page_end > v->top ? scaled(v->page_end - v->top, s) : 0;
  // The fills cleared the document, so the selection is mapped onto the new page from its file
  // offsets.
  log_select(v, v->sel_start, v->sel_end);
}

bool log_set_size(LogView* v, uint64_t size) {
  if (size == v->size) return false;
  v->size = size;
  // The file was truncated below the page, so the top falls back to the start of what is now the
  // last line.
  if (v->top > size) v->top = log_line_start(&v->reader, size);
  if (v->sel_start > size) v->sel_start = size;
  if (v->sel_end > size) v->sel_end = size;
  log_refresh(v);
  return true;
}

namespace {
void move_to(LogView* v, uint64_t top) {
  v->top = top;
  // Cleared before the refresh, which sets it again if the new top lies on the last page.
  v->follow = false;
  log_refresh(v);
}
}  // namespace

void log_goto(LogView* v, uint64_t pos) {
  if (pos > v->size) pos = v->size;
  v->hscroll = 0;
  move_to(v, log_line_start(&v->reader, pos));
}

void log_lines_down(LogView* v, int n) {
  // The scratch document keeps the move's fill off the displayed page, and the huge height leaves
  // n as the limit.
  RenderDoc* scratch = Rend_Create();
  uint64_t t = log_forward_fill(v, scratch, v->top, n, 0x7FFFFFFF);
  Rend_Destroy(scratch);
  move_to(v, t);
}

void log_lines_up(LogView* v, int n) {
  RenderDoc* scratch = Rend_Create();
  uint64_t t = v->top ? log_backward_fill(v, scratch, v->top, n, 0x7FFFFFFF) : 0;
  Rend_Destroy(scratch);
  move_to(v, t);
}

void log_page_down(LogView* v) { move_to(v, v->page_end > v->top ? v->page_end : v->top); }

void log_page_up(LogView* v) {
  RenderDoc* scratch = Rend_Create();
  uint64_t t = v->top ? log_backward_fill(v, scratch, v->top, -1, v->height) : 0;
  Rend_Destroy(scratch);
  move_to(v, t);
}

void log_thumb(LogView* v, uint32_t bar_position) {
  uint64_t pos = uint64_t(bar_position) << v->shift;
  if (pos > v->size) pos = v->size;
  // The shift lost the low bits, so pos can fall inside a line. It is aligned first and then moved
  // one line back, so the line under the thumb is not at the very top.
  move_to(v, log_prev_line(&v->reader, log_line_start(&v->reader, pos)));
}

bool log_goto_text(LogView* v, const char* text) {
  while (*text == ' ') text++;
  bool percent = *text == '%';
  if (percent) text++;
  char* end = nullptr;
  unsigned long long n = strtoull(text, &end, 10);
  // Without digits the view is left as it was. Text after the digits is ignored.
  if (end == text) return false;
  if (percent)
    log_goto(v, log_percent_offset(v->size, n));
  else
    log_goto(v, log_goto_line(&v->reader, n, v->size));
  return true;
}

// Matches within single lines, byte for byte, and does not wrap around at either end. Text beyond
// the first LOG_SEARCH_LEN bytes of a line is not found.
bool log_search(LogView* v, int direction) {
  size_t len = strlen(v->search);
  if (!len) return false;
  uint64_t p = direction > 0 ? log_next_line(&v->reader, v->top, v->size)
                             : (v->top ? log_line_start(&v->reader, v->top - 1) : v->top);
  if (direction < 0 && v->top == 0) return false;
  char buf[LOG_SEARCH_LEN];
  for (;;) {
    uint64_t q = log_next_line(&v->reader, p, v->size);
    if (q <= p) return false;
    uint64_t want = q - p;
    uint32_t n =
        read_at(&v->reader, p, buf, want > LOG_SEARCH_LEN ? LOG_SEARCH_LEN : uint32_t(want));
    // Written as i + len <= n because n - len would wrap when the line is shorter than the search
    // text.
    for (uint32_t i = 0; i + len <= n; i++)
      if (!memcmp(buf + i, v->search, len)) {
        // The selection is set before log_goto, whose refresh then highlights the hit.
        v->sel_start = p + i;
        v->sel_end = p + i + len;
        log_goto(v, p);
        return true;
      }
    if (direction > 0) {
      p = q;
    } else {
      if (p == 0) return false;
      p = log_line_start(&v->reader, p - 1);
    }
  }
}

uint64_t log_offset_at(LogView* v, int x, int y) {
  RenderDoc* d = v->doc;
  int32_t off = Rend_HitOffset(d, x, y, true);
  if (off < 0 || v->startnum == 0) return v->top;
  int32_t line = Rend_LineOfOffset(d, uint32_t(off));
  if (line < 0) return v->top;
  if (line >= v->startnum) return v->page_end > v->size ? v->size : v->starts[v->startnum - 1];
  uint64_t a = v->starts[line];
  uint64_t b = line + 1 < v->startnum ? v->starts[line + 1] : v->page_end;
  // page_end is normally the start of the last line, not its end, so that line's end is looked up
  // in the file.
  if (line + 1 == v->startnum) b = log_next_line(&v->reader, a, v->size);
  uint32_t c0 = Rend_OffsetToChar(d, Rend_LineStart(d, line));
  uint32_t c = Rend_OffsetToChar(d, uint32_t(off));
  uint64_t pos = a + (c > c0 ? c - c0 : 0);
  // The clamp keeps a point on a newline that append_line added from giving an offset in the next
  // line.
  return pos > b ? b : pos;
}

void log_select(LogView* v, uint64_t a, uint64_t b) {
  v->sel_start = a;
  v->sel_end = b;
  RenderDoc* d = v->doc;
  // Maps a file offset to a document offset through the last line that starts at or before it.
  // Offsets above the page give the document's start, and bytes cut from a long line give the end
  // of its shown part.
  auto element = [&](uint64_t o) -> uint32_t {
    if (v->startnum == 0 || o <= v->starts[0]) return 0;
    int32_t i = v->startnum - 1;
    while (i > 0 && v->starts[i] > o) i--;
    uint64_t within = o - v->starts[i];
    if (within > LOG_LINE_SHOWN) within = LOG_LINE_SHOWN;
    uint32_t c0 = Rend_OffsetToChar(d, Rend_LineStart(d, i));
    return Rend_CharToOffset(d, c0 + uint32_t(within));
  };
  if (a == b) {
    Rend_SetSelection(d, REND_OPEN, REND_OPEN);
    return;
  }
  // The stored ends keep the order they were given in; just the document needs them sorted.
  uint64_t lo = a < b ? a : b, hi = a < b ? b : a;
  Rend_SetSelection(d, element(lo), element(hi));
}

char* log_copy(LogView* v) {
  if (v->sel_start == v->sel_end) return nullptr;
  uint64_t lo = v->sel_start < v->sel_end ? v->sel_start : v->sel_end;
  uint64_t hi = v->sel_start < v->sel_end ? v->sel_end : v->sel_start;
  if (hi - lo > 0x100000) hi = lo + 0x100000;  // a clipboard's worth
  char* out = static_cast<char*>(zone_alloc(size_t(hi - lo) + 1));
  uint32_t n = read_at(&v->reader, lo, out, uint32_t(hi - lo));
  // A zero byte in the file would otherwise end the copied string early.
  for (uint32_t i = 0; i < n; i++)
    if (!out[i]) out[i] = '?';
  out[n] = 0;
  return out;
}

// The text handed to item lives in a buffer that the next line overwrites, so a receiver that
// keeps it must copy it.
uint32_t log_navigator_scan(const LogReader* r, const LogKeywords* keys, uint64_t end,
                            LogNavigatorItem item, void* user) {
  char buf[LOG_SEARCH_LEN + 1];
  uint32_t count = 0, number = 0;
  // The number advances in the loop header, so lines without a level are counted too.
  for (uint64_t p = 0; p < end; number++) {
    uint64_t q = log_next_line(r, p, end);
    if (q <= p) break;
    uint64_t want = q - p;
    uint32_t n = read_at(r, p, buf, want > LOG_SEARCH_LEN ? LOG_SEARCH_LEN : uint32_t(want));
    int level = log_line_level(keys, buf, n);
    if (level >= 0) {
      // The line's own newline is blanked as well and shows up as a trailing space.
      for (uint32_t i = 0; i < n; i++)
        if (uint8_t(buf[i]) < 32) buf[i] = ' ';
      buf[n] = 0;
      item(user, level, number, p, buf);
      count++;
    }
    p = q;
  }
  return count;
}
