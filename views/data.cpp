// The data panel's model. The page is rebuilt whole on every change; a line reads its bytes in one
// read (byte by byte only when that fails), so a page costs a read per line through the engine's
// page cache, not two reads per byte.
#include "views/data.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/log.h"
#include "core/zone.h"
#include "image/modules.h"
#include "settings/settings.h"

// Turns memory read through DataHost into a page of hex and character cells, and runs the panel's
// commands on it. DataInit must come first. Scrolling, jumps and search hits end in DataGoTo,
// which sets the page address and has DataRelayout build the lines, keep a copy of their bytes and
// mark the selection. The cells array ties drawn tags to addresses: the mouse picks a cell, its
// address becomes an end of the selection, and fill, insert and copy work on that range.
// DataNotify compares memory and registers with the kept state to decide on a rebuild.
const DataLabel kDataLabels[DATA_LABELS] = {
    {"EAX", 0x00FF00}, {"EBX", 0x00FF00}, {"ECX", 0x00FF00}, {"EDX", 0x00FF00}, {"EDI", 0x00FF00},
    {"ESI", 0x00FF00}, {"ESP", 0x64C8FF}, {"EBP", 0x64C8FF}, {"EIP", 0x64C8FF},
};

// Row numbers follow the order of kDataLabels, so the two must be changed together. An unknown row
// gives 0.
uint32_t DataLabelValue(const RegisterSnapshot* s, int32_t row) {
  switch (row) {
    case 0:
      return s->eax;
    case 1:
      return s->ebx;
    case 2:
      return s->ecx;
    case 3:
      return s->edx;
    case 4:
      return s->edi;
    case 5:
      return s->esi;
    case 6:
      return s->esp;
    case 7:
      return s->ebp;
    case 8:
      return s->eip;
    default:
      return 0;
  }
}

namespace {

// These are COLORREF values with red in the lowest byte: 0x00FFFF is red plus green, and 100 is a
// dark red.
constexpr uint32_t BLACK = 0;
constexpr uint32_t YELLOW = 0x00FFFF;
constexpr uint32_t GREY_PAPER = 0x646464;
constexpr uint32_t RED = 0x0000FF;
constexpr uint32_t TYPE_GREY = 0x787878;
constexpr uint32_t ADDRESS_RED = 100;
constexpr uint32_t CHUNK = 4096;  // fill and insert write the selection in pieces of this size

// A host without a read callback behaves like memory that cannot be read: zero bytes.
uint32_t Read(const DataPanel* p, uint32_t address, uint32_t size, void* buffer) {
  return p->host->read ? p->host->read(address, size, buffer) : 0;
}

// The readable prefix of [address, address + size): whole reads of CHUNK, byte by byte only in
// the piece that failed.
uint32_t ReadPrefix(const DataPanel* p, uint32_t address, uint32_t size, uint8_t* out) {
  uint32_t done = 0;
  while (done < size) {
    uint32_t n = size - done < CHUNK ? size - done : CHUNK;
    if (Read(p, address + done, n, out + done) == n) {
      done += n;
      continue;
    }
    // The retry advances done with i, so the result is exact. For 5000 bytes whose second piece
    // fails at its 11th byte, the function returns 4096 + 10 = 4106.
    for (uint32_t i = 0; i < n; i++, done++)
      if (Read(p, address + done, 1, out + done) != 1) return done;
  }
  return done;
}

// What Insert writes: the pattern, then the selection's bytes it pushes up, but only over the
// part of the selection that could be read: nothing unread is written, and nothing beyond it.
uint32_t InsertSize(int32_t k, uint32_t length, uint32_t readable) {
  // The result is never below k, which keeps size - k in DataInsertPattern from wrapping. With k =
  // 3 and length 10, 6 readable bytes give 6 and none give 3; a selection of 2 bytes also gives 3.
  uint32_t m = length > (uint32_t)k ? length : (uint32_t)k;
  uint32_t covered = readable > (uint32_t)k ? readable : (uint32_t)k;
  return covered < m ? covered : m;
}

// Opens a tag that the caller must close after writing the cell's text. The low 16 bits of its
// parameter hold the cell index and the higher bits the kind, which is how DataCurrentCell gets
// back from a tag to a cell.
void AddCell(DataPanel* p, uint32_t address, uint32_t kind) {
  if (p->cell_count == p->cell_cap) {
    int32_t cap = p->cell_cap ? p->cell_cap * 2 : 512;
    p->cells = (DataCell*)zone_realloc(p->cells, (size_t)cap * sizeof(DataCell));
    p->cell_cap = cap;
  }
  DataCell* c = &p->cells[p->cell_count];
  c->tag = Rend_OpenTag(p->doc, ((uint32_t)p->cell_count & 0xFFFF) | kind, false);
  c->address = address;
  c->label = RendRect{0, 0, 0, 0};
  p->cell_count++;
}

const char* FileName(const char* path) {
  const char* name = path;
  for (const char* c = path; *c; c++)
    if (*c == '\\' || *c == '/') name = c + 1;
  return name;
}

// The header lines above a line: module, region, kilobyte mark, label.
void HeaderLines(DataPanel* p, uint32_t a, int32_t n) {
  RenderDoc* d = p->doc;
  const DataHost* h = p->host;
  const ModuleRecord* m = h->find_module ? h->find_module(a) : nullptr;
  if (m && h->is_module_allocation_start && h->is_module_allocation_start(a)) {
    Rend_OpenFont(d, p->fonts.big);
    Rend_OpenColor(d, BLACK);
    // The name is the program's text: plain, never mark-up.
    Rend_PutMarkup(d, " <image app.gif>");
    Rend_PutText(d, "\t");
    Rend_PutText(d, FileName(m->name ? m->name : ""));
    Rend_CloseColor(d);
    Rend_CloseFont(d);
    Rend_Skip(d, 40);
    Rend_OpenColor(d, BLACK);
    Rend_PutText(d, m->path ? m->path : "");
    Rend_CloseColor(d);
    Rend_PutChar(d, '\n');
  }
  if (h->region_start && h->region_start(a) == a) {
    char text[DATA_TEXT] = "";
    if (h->region_description) h->region_description(a, text);
    // The host filled the buffer, so the last byte is forced to zero before the text is used as a
    // string.
    text[DATA_TEXT - 1] = 0;
    Rend_OpenFont(d, p->fonts.fixed);
    Rend_OpenColor(d, BLACK);
    Rend_OpenPaper(d, YELLOW);
    Rend_PutText(d, " ");
    Rend_PutText(d, text);
    Rend_TabTo(d, 1000);
    Rend_ClosePaper(d);
    Rend_CloseColor(d);
    Rend_CloseFont(d);
    Rend_PutChar(d, '\n');
  }
  // True when the line's end lies on a 1024-byte boundary counted from the module base, or less
  // than n bytes past it. With base 0x400000 and n = 16, a line at 0x4003F8 ends at offset 0x408;
  // the remainder 8 is below 16, so it is marked. The module's first line is excluded by base < a.
  if (m && m->base < a && ((a + (uint32_t)n - m->base) & 0x3FF) < (uint32_t)n) {
    Rend_OpenFont(d, p->fonts.big);
    Rend_Skip(d, 10);
    Rend_OpenColor(d, YELLOW);
    Rend_OpenPaper(d, GREY_PAPER);
    Rend_Printf(d, " %i ", (int)((a - m->base) >> 10));
    Rend_ClosePaper(d);
    Rend_CloseColor(d);
    Rend_CloseFont(d);
    Rend_PutChar(d, '\n');
  }
  char name[DATA_TEXT], type[DATA_TEXT];
  name[0] = type[0] = 0;
  if (h->entry_at && h->entry_at(a, name, type)) {
    name[DATA_TEXT - 1] = type[DATA_TEXT - 1] = 0;
    Rend_OpenFont(d, p->fonts.fixed);
    Rend_OpenColor(d, RED);
    Rend_PutText(d, " ");
    Rend_PutText(d, name);
    Rend_CloseColor(d);
    Rend_OpenColor(d, TYPE_GREY);
    Rend_PutText(d, " ");
    Rend_PutText(d, type);
    Rend_CloseColor(d);
    Rend_CloseFont(d);
    Rend_PutChar(d, '\n');
  }
}

}  // namespace

// Zeroing gives empty arrays with capacity 0, from which the later reallocations grow. The host
// table is kept by pointer and must outlive the panel; the fonts are copied.
void DataInit(DataPanel* p, const DataHost* host, const DataFonts* fonts) {
  memset(p, 0, sizeof *p);
  p->host = host;
  p->fonts = *fonts;
  p->doc = Rend_Create();
}

void DataDone(DataPanel* p) {
  if (p->doc) Rend_Destroy(p->doc);
  zone_free(p->cells);
  zone_free(p->cache);
  p->doc = nullptr;
  p->cells = nullptr;
  p->cache = nullptr;
  p->cell_count = p->cell_cap = 0;
}

void DataBuildLine(DataPanel* p, uint32_t a, int32_t n) {
  if (n < 1) return;
  // The two local arrays hold DATA_LINE_BYTES entries, so a longer request is cut to that.
  if (n > DATA_LINE_BYTES) n = DATA_LINE_BYTES;
  RenderDoc* d = p->doc;
  HeaderLines(p, a, n);
  uint8_t bytes[DATA_LINE_BYTES];
  bool ok[DATA_LINE_BYTES];
  if (Read(p, a, (uint32_t)n, bytes) == (uint32_t)n) {
    for (int32_t i = 0; i < n; i++) ok[i] = true;
  } else {
    // One unreadable byte fails the read of the whole line. Reading singly limits the loss to the
    // cells of the bytes that are really unreadable.
    for (int32_t i = 0; i < n; i++) ok[i] = Read(p, a + (uint32_t)i, 1, &bytes[i]) == 1;
  }
  Rend_OpenFont(d, p->fonts.gui);
  Rend_OpenColor(d, ADDRESS_RED);
  Rend_Printf(d, "%08X", a);
  Rend_CloseColor(d);
  Rend_CloseFont(d);
  Rend_TabTo(d, 64);
  Rend_OpenColor(d, BLACK);
  for (int32_t i = 0; i < n; i++) {
    AddCell(p, a + (uint32_t)i, DATA_HEX_CELL);
    Rend_Skip(d, 4);
    // A wider gap before the ninth byte splits the line into two groups of eight.
    if (i == 8) Rend_Skip(d, 6);
    if (ok[i]) {
      // Padding with a space keeps cells two characters wide: 0x0A becomes " A", as wide as the "
      // ?" of an unreadable byte.
      Rend_Printf(d, "%2X", bytes[i]);
    } else {
      Rend_OpenColor(d, DATA_UNREAD);
      Rend_PutText(d, " ?");
      Rend_CloseColor(d);
    }
    Rend_CloseTag(d);
  }
  Rend_Skip(d, 8);
  Rend_TabTo(d, 340);
  for (int32_t i = 0; i < n; i++) {
    // Every byte gets a second cell with the same address. Selecting by address therefore marks
    // both columns, and the kind tells the copy command which column was clicked.
    AddCell(p, a + (uint32_t)i, DATA_CHAR_CELL);
    char c = (char)bytes[i];
    if (!ok[i] || bytes[i] < 32) {
      Rend_OpenColor(d, DATA_UNREAD);
      Rend_PutText(d, ".");
      Rend_CloseColor(d);
    } else if (bytes[i] >= 128) {
      Rend_OpenColor(d, DATA_HIGH_CHAR);
      Rend_PutTextN(d, &c, 1);
      Rend_CloseColor(d);
    } else {
      Rend_PutTextN(d, &c, 1);
    }
    Rend_CloseTag(d);
  }
  char comment[DATA_TEXT];
  if (p->host->comment_at && p->host->comment_at(a, (uint32_t)n, comment, DATA_TEXT)) {
    comment[DATA_TEXT - 1] = 0;
    Rend_TabTo(d, 140);
    Rend_OpenColor(d, DATA_COMMENT);
    Rend_PutText(d, comment);
    Rend_CloseColor(d);
  }
  Rend_CloseColor(d);
  Rend_PutChar(d, '\n');
}

// Builds lines from the page address until they cover |h| pixels, downwards for h >= 1 and upwards
// for negative h, and returns the address a move by h should go to. It replaces the document and
// the cells, so after using it as a measure the page must be laid out again, as DataMove does
// through DataGoTo.
uint32_t DataBuildPage(DataPanel* p, int32_t h) {
  RenderDoc* d = p->doc;
  p->cell_count = 0;
  Rend_Clear(d);
  Rend_OpenFont(d, p->fonts.fixed);
  uint32_t x = p->page, last = p->page;
  // Widened before negation, because the smallest int32_t has no positive counterpart in 32 bits.
  int64_t want = h < 0 ? -(int64_t)h : h;
  auto distance = [&](uint32_t a, int32_t count) -> int32_t {
    return p->host->distance_to_boundary ? p->host->distance_to_boundary(a, count) : 0;
  };
  while ((int64_t)Rend_TotalHeight(d) < want) {
    if (h >= 1) {
      int32_t s = distance(x, DATA_LINE_BYTES);
      // A distance of zero or of the wrong sign means there is no line to add. Without the break
      // the height would stop growing and the loop would not end.
      if (s <= 0) break;
      DataBuildLine(p, x, s);
      last = x;
      x += (uint32_t)s;
    } else {
      int32_t s = distance(x, -DATA_LINE_BYTES);
      if (s >= 0) break;
      last = x;
      // The line ends where the previous one began, so x moves down before the line is built.
      // Lines therefore enter the document in reverse address order, which is enough for measuring
      // height.
      x -= (uint32_t)-s;
      DataBuildLine(p, x, -s);
    }
  }
  Rend_CloseFont(d);
  Rend_Flush(d);
  // After an upward build x lies below the page and this difference wraps. The relayout that
  // follows a move sets it again.
  p->page_length = x - p->page;
  // Returns the start of the last line built, so a page down keeps that line as the new top. If
  // only one line was built, last still equals the page, and x is returned to guarantee progress:
  // with 16-byte lines at 0x1000, h = 1 gives 0x1010 and h = -1 gives 0xFF0.
  return last != p->page ? last : x;
}

// Needed after every rebuild, since the tags are new then. Both bounds are inclusive, and a
// selection outside the page marks nothing.
void DataMarkSelection(DataPanel* p) {
  Rend_ClearTagSelection(p->doc);
  uint32_t lo, hi;
  DataSelection(p, &lo, &hi);
  for (int32_t i = 0; i < p->cell_count; i++)
    if (p->cells[i].address >= lo && p->cells[i].address <= hi)
      Rend_SetTagSelected(p->doc, p->cells[i].tag, true);
  if (p->host->invalidate) p->host->invalidate(nullptr);
}

void DataRelayout(DataPanel* p) {
  DataBuildPage(p, p->height);
  Rend_SetScroll(p->doc, p->hscroll, 0);
  // The bytes the page was built from, for the change detection.
  uint32_t n = p->page_length;
  if (n > p->cache_cap) {
    p->cache = (uint8_t*)zone_realloc(p->cache, n);
    p->cache_cap = n;
  }
  p->cache_start = p->page;
  // If the page cannot be read whole, the kept length is 0. DataChanged then finds a mismatch and
  // lays the page out again each time it is asked.
  p->cache_length = n && Read(p, p->page, n, p->cache) == n ? n : 0;
  DataMarkSelection(p);
}

// The page is set before the host is told, so a position notification caused by this call finds
// the same address and is not taken for a new move.
void DataGoTo(DataPanel* p, uint32_t address) {
  p->page = address;
  if (p->host->view_set) p->host->view_set(address);
  DataRelayout(p);
}

// Works in pixels but lands on line starts: the build finds the target address, then DataGoTo
// builds the real page from there.
void DataMove(DataPanel* p, int32_t pixels) {
  if (pixels == 0) return;
  DataGoTo(p, DataBuildPage(p, pixels));
}

// One wheel notch of 120 gives -2 pixels, less than a line of text, so the view goes up one line.
// Deltas smaller than 60 round to 0 and do nothing.
void DataWheel(DataPanel* p, int32_t delta) { DataMove(p, -delta / 60); }

// Looks up the point stored by the last mouse handler, not the live cursor position. Returns -1
// when no tag is hit or the index is out of range.
int32_t DataCurrentCell(DataPanel* p) {
  int32_t tag = Rend_HitTag(p->doc, p->point_x, p->point_y, true);
  if (tag < 0) return -1;
  uint32_t index = Rend_TagParam(p->doc, tag) & 0xFFFF;
  return (int32_t)index < p->cell_count ? (int32_t)index : -1;
}

// With no cell at the stored point the address is 0.
uint32_t DataCurrentAddress(DataPanel* p) {
  int32_t c = DataCurrentCell(p);
  return c < 0 ? 0 : p->cells[c].address;
}

// The fixed end is where the button went down and the moving end follows the mouse, so a drag
// upwards leaves them reversed. Both results are inclusive, hence a selection has at least one
// byte.
void DataSelection(const DataPanel* p, uint32_t* lower, uint32_t* higher) {
  bool ordered = p->sel_fixed <= p->sel_moving;
  *lower = ordered ? p->sel_fixed : p->sel_moving;
  *higher = ordered ? p->sel_moving : p->sel_fixed;
}

void DataMouseDown(DataPanel* p, int32_t x, int32_t y) {
  // The point must be stored first, because DataCurrentAddress reads it.
  p->point_x = x, p->point_y = y;
  p->sel_fixed = p->sel_moving = DataCurrentAddress(p);
  p->dragging = true;
  DataMarkSelection(p);
}

void DataMouseMove(DataPanel* p, int32_t x, int32_t y) {
  if (!p->dragging) return;
  p->point_x = x, p->point_y = y;
  p->sel_moving = DataCurrentAddress(p);
  DataMarkSelection(p);
}

void DataMouseUp(DataPanel* p, int32_t x, int32_t y) {
  // The last move has to run while dragging is still set, or DataMouseMove would ignore it.
  DataMouseMove(p, x, y);
  p->dragging = false;
}

// Needs k above 0. The phase carries the pattern across pieces: with 3 bytes and pieces of 4096,
// the second piece starts at pattern[1], as 4096 % 3 = 1.
void DataFillPattern(const uint8_t* pattern, int32_t k, uint32_t phase, uint8_t* out, uint32_t n) {
  for (uint32_t i = 0; i < n; i++) out[i] = pattern[(phase + i) % (uint32_t)k];
}

// Puts the pattern in front and shifts the old bytes up by k; those pushed past the size are
// dropped. With k = 2 and 5 readable bytes, the output is the pattern followed by the first 3 old
// bytes. The output buffer needs room for the larger of k and length.
uint32_t DataInsertPattern(const uint8_t* pattern, int32_t k, const uint8_t* old, uint32_t length,
                           uint32_t readable, uint8_t* out) {
  uint32_t size = InsertSize(k, length, readable);
  memcpy(out, pattern, (size_t)k);
  memcpy(out + k, old, size - (uint32_t)k);
  return size;
}

uint32_t DataFill(DataPanel* p, const char* text) {
  uint32_t lo, hi;
  DataSelection(p, &lo, &hi);
  // Counted in 64 bits, since a selection of the whole address space has 2^32 bytes.
  uint64_t n = (uint64_t)hi - lo + 1;
  uint8_t pattern[DATA_TEXT];
  int32_t k =
      p->host->bytes_of ? p->host->bytes_of(text, pattern, (int32_t)(n < 260 ? n : 260)) : 0;
  if (k <= 0 || !p->host->write_checked) return 0;
  // In pieces: a selection may be far larger than any buffer worth having.
  uint8_t chunk[CHUNK];
  uint64_t done = 0;
  while (done < n) {
    uint32_t size = n - done < CHUNK ? (uint32_t)(n - done) : CHUNK;
    DataFillPattern(pattern, k, (uint32_t)(done % (uint32_t)k), chunk, size);
    // A short write ends the fill. The returned count covers only the pieces written completely.
    if (p->host->write_checked(lo + (uint32_t)done, size, chunk) != size) break;
    done += size;
  }
  return (uint32_t)done;
}

uint32_t DataInsert(DataPanel* p, const char* text) {
  uint32_t lo, hi;
  DataSelection(p, &lo, &hi);
  uint8_t pattern[DATA_TEXT];
  int32_t k = p->host->bytes_of ? p->host->bytes_of(text, pattern, 260) : 0;
  if (k <= 0 || !p->host->write_checked) return 0;
  uint64_t length64 = (uint64_t)hi - lo + 1;
  // A short selection is assembled in a stack buffer and stored with a single write.
  if (length64 <= CHUNK) {
    uint32_t length = (uint32_t)length64;
    uint8_t old[CHUNK], out[CHUNK + DATA_TEXT];
    uint32_t readable = ReadPrefix(p, lo, length, old);
    uint32_t size = DataInsertPattern(pattern, k, old, length, readable, out);
    return p->host->write_checked(lo, size, out) == size ? size : 0;
  }
  // A long selection: find how much of it reads, then move that part k bytes up from its end
  // backward, so every piece is read before the pieces below it are overwritten.
  uint8_t buf[CHUNK];
  uint64_t readable = 0;
  while (readable < length64) {
    uint32_t n = length64 - readable < CHUNK ? (uint32_t)(length64 - readable) : CHUNK;
    uint32_t got = ReadPrefix(p, lo + (uint32_t)readable, n, buf);
    readable += got;
    if (got < n) break;
  }
  // Here the selection is longer than CHUNK and so longer than the pattern, which reduces the
  // InsertSize rule to the larger of readable and k.
  uint64_t size = readable > (uint64_t)k ? readable : (uint64_t)k;
  uint64_t end = size - (uint64_t)k;  // bytes of the old selection that move
  while (end > 0) {
    // With k = 3 and 10000 readable bytes, end starts at 9997. The pieces come from offsets 5901,
    // 1805 and 0, and each is written 3 bytes higher.
    uint32_t n = end < CHUNK ? (uint32_t)end : CHUNK;
    uint64_t from = end - n;
    // A return of 0 from here on means the insert did not complete, not that memory is unchanged:
    // higher pieces may already have been moved.
    if (Read(p, lo + (uint32_t)from, n, buf) != n) return 0;
    if (p->host->write_checked(lo + (uint32_t)(from + (uint64_t)k), n, buf) != n) return 0;
    end = from;
  }
  // The pattern goes in last, because the bytes at the start of the selection had to be moved out
  // first.
  if (p->host->write_checked(lo, (uint32_t)k, pattern) != (uint32_t)k) return 0;
  return (uint32_t)size;
}

// The caller owns the returned text and releases it with zone_free. The copied count gives the
// bytes read, not the characters written.
char* DataCopyText(DataPanel* p, bool characters, uint32_t* copied) {
  uint32_t lo, hi;
  DataSelection(p, &lo, &hi);
  uint64_t n = (uint64_t)hi - lo + 1;
  if (n > DATA_COPY_MAX) {
    log_printf("Copy: %llu bytes selected, the first %u copied\n", (unsigned long long)n,
               DATA_COPY_MAX);
    n = DATA_COPY_MAX;
  }
  uint8_t* bytes = (uint8_t*)zone_alloc((size_t)n);
  uint32_t got = ReadPrefix(p, lo, (uint32_t)n, bytes);
  if (got < n) log_printf("Copy: %u of %u bytes could be read\n", got, (uint32_t)n);
  // "0xFF," or an escape of up to ESC_CHAR_MAX - 1 characters per byte.
  char* text = (char*)zone_alloc((size_t)got * 6 + 1);
  char* out = text;
  for (uint32_t i = 0; i < got; i++) {
    if (characters) {
      char esc[8] = "";
      if (p->host->character_escape)
        p->host->character_escape(bytes[i], esc);
      else
        esc[0] = (char)bytes[i], esc[1] = 0;
      size_t len = strlen(esc);
      memcpy(out, esc, len);
      out += len;
    } else {
      // A comma goes before every item but the first, so 0x0A and 0xFF become "0xA,0xFF". Five
      // characters at most leave room for sprintf's terminator within the six allowed per byte.
      out += sprintf(out, i ? ",0x%X" : "0x%X", bytes[i]);
    }
  }
  *out = 0;
  zone_free(bytes);
  if (copied) *copied = got;
  return text;
}

bool DataSearchFor(DataPanel* p, const char* text, int direction) {
  const DataHost* h = p->host;
  uint8_t pattern[DATA_TEXT];
  int32_t k = h->bytes_of ? h->bytes_of(text, pattern, 260) : 0;
  if (k <= 0 || !h->scan_open || !h->scan_step || !h->scan_close) return false;
  char caption[DATA_TEXT + 16];
  snprintf(caption, sizeof caption, "Search: %s", text);
  void* scan = h->scan_open(caption, DataCurrentAddress(p));
  if (!scan) return false;
  bool found = false;
  uint32_t at = 0;
  const uint8_t* bytes;
  uint32_t available, position;
  while (h->scan_step(scan, direction, (uint32_t)k, &bytes, &available, &position)) {
    // The length test must come first, as fewer than k bytes may be available. The first byte then
    // rejects most positions without a memcmp.
    if (available < (uint32_t)k || bytes[0] != pattern[0]) continue;
    if (memcmp(bytes, pattern, (size_t)k) == 0) {
      found = true;
      at = position;
      break;
    }
  }
  // Found or not, the loop ends here, so this one close covers every way out once the scan is
  // open.
  h->scan_close(scan);
  if (!found) return false;
  // The selection is set before DataGoTo so that its relayout marks the match. A 4-byte hit at
  // 0x1000 selects 0x1000 to 0x1003.
  p->sel_fixed = at;
  p->sel_moving = at + (uint32_t)k - 1;
  // The page follows the view's notification; the window without one (the native tests and a
  // match at the view's own address) goes at once.
  DataGoTo(p, at);
  return true;
}

// The phase runs from -255 to 255 in steps of 20 and jumps back to -255: 245 would become 265, so
// it wraps.
int32_t DataBlinkStep(int32_t phase) {
  phase += 20;
  return phase > 255 ? -255 : phase;
}

// Opaque at phase 0 and invisible at either end, so the wrap in DataBlinkStep falls where the
// label is nearly gone. The phase must stay within -255 to 255.
uint8_t DataLabelOpacity(int32_t phase) { return (uint8_t)(255 - (phase < 0 ? -phase : phase)); }

bool DataChanged(DataPanel* p) {
  uint32_t n = p->page_length;
  bool same = false;
  // The kept bytes can be compared only if they cover the same start and length as the page now
  // shown.
  if (n && n == p->cache_length && p->page == p->cache_start) {
    uint8_t* now = (uint8_t*)zone_alloc(n);
    same = Read(p, p->page, n, now) == n && memcmp(now, p->cache, n) == 0;
    zone_free(now);
  } else if (!n && !p->cache_length) {
    same = p->page == p->cache_start;
  }
  if (!same) {
    DataRelayout(p);
    return true;
  }
  RegisterSnapshot now;
  memset(&now, 0, sizeof now);
  if (p->host->registers) p->host->registers(&now);
  // The end is computed in 64 bits so that a page near the top of the address space does not wrap
  // to a small value.
  uint64_t lo = p->page, hi = (uint64_t)p->page + p->page_length;
  for (int32_t row = DATA_LABELS - 1; row >= 0; row--) {
    uint32_t v = DataLabelValue(&now, row), old = DataLabelValue(&p->saved, row);
    if (v == old) continue;
    // Both values matter: a label may have entered the page or left it. A register that changed
    // entirely outside the page causes no rebuild, and saved is then left as it was.
    if ((v >= lo && v <= hi) || (old >= lo && old <= hi)) {
      p->saved = now;
      DataRelayout(p);
      return true;
    }
  }
  return false;
}

void DataNotify(DataPanel* p, bool run_memory_registers, bool position, bool comments) {
  // A new position first: a stop that moves the data view in the same tick (the first stop of
  // a program, a plug-in's go-to) must not leave the page where it was.
  if (position) {
    uint32_t a = p->host->view_address ? p->host->view_address() : p->page;
    if (a != p->page) {
      DataGoTo(p, a);
      return;
    }
  }
  // DataChanged has already laid the page out when it returns true, so returning here avoids
  // building it twice.
  if (run_memory_registers && DataChanged(p)) return;
  if (position || comments) DataRelayout(p);
}

bool DataChar(DataPanel* p, int ch) {
  // Characters outside this range are reported as not handled.
  if (ch < 32 || ch > 127) return false;
  // The dialog opens with the character typed after the caret, not selected.
  LastInsert[0] = '\n';
  LastInsert[1] = (char)ch;
  LastInsert[2] = 0;
  return DataCommand(p, CM_DataInsert);
}

// Returns true for every id it knows, even if the dialog was cancelled or the search found
// nothing; false only means an unknown id.
bool DataCommand(DataPanel* p, int id) {
  const DataHost* h = p->host;
  auto ask = [&](int title, char* value, char* history) {
    return h->ask_text && h->ask_text(title, value, history);
  };
  switch (id) {
    case CM_DataGuard: {
      char text[DATA_TEXT] = "";
      if (h->symbol_text) h->symbol_text(0, DataCurrentAddress(p), false, text);
      if (h->guard_dialog) h->guard_dialog(text);
      return true;
    }
    case CM_DataFollow: {
      uint32_t value;
      // Follows only when all four bytes could be read; they are taken as an address in the
      // machine's own byte order.
      if (Read(p, DataCurrentAddress(p), 4, &value) == 4 && h->goto_auto) h->goto_auto(value);
      return true;
    }
    case CM_DataPageUp:
      DataMove(p, -p->height);
      return true;
    case CM_DataPageDown:
      DataMove(p, p->height);
      return true;
    case CM_DataScrollUp:
      // One pixel is enough for a whole line, because DataBuildPage builds at least one line for
      // any nonzero height when the host offers one.
      DataMove(p, -1);
      return true;
    case CM_DataScrollDown:
      DataMove(p, 1);
      return true;
    case CM_DataPageLeft:
    case CM_DataPageRight: {
      int32_t step = p->width / 10;
      p->hscroll += id == CM_DataPageLeft ? -step : step;
      // Scrolling left stops at 0. Only the document's offset changes, so a repaint is enough and
      // no line is rebuilt.
      if (p->hscroll < 0) p->hscroll = 0;
      Rend_SetScroll(p->doc, p->hscroll, 0);
      if (h->invalidate) h->invalidate(nullptr);
      return true;
    }
    case CM_DataSearch:
      if (!ask(TITLE_DataSearch, DataSearch, DataSearchHistory)) return true;
      DataSearchFor(p, DataSearch, 1);
      return true;
    case CM_DataSearchDown:
      DataSearchFor(p, DataSearch, 1);
      return true;
    case CM_DataSearchUp:
      DataSearchFor(p, DataSearch, -1);
      return true;
    case CM_DataSectionUp:
      DataGoTo(p, h->step_region_back ? h->step_region_back(p->page) : p->page);
      return true;
    case CM_DataSectionDown:
      DataGoTo(p, h->step_region_forward ? h->step_region_forward(p->page) : p->page);
      return true;
    case CM_DataByteUp:
      // Stays at address 0 instead of wrapping to the top of the address space; the next command
      // guards the other end.
      DataGoTo(p, p->page ? p->page - 1 : 0);
      return true;
    case CM_DataByteDown:
      DataGoTo(p, p->page != 0xFFFFFFFFu ? p->page + 1 : p->page);
      return true;
    case CM_DataCopy: {
      int32_t c = DataCurrentCell(p);
      // The cell under the stored point picks the format: escapes from the character column, a
      // list of hex numbers otherwise.
      bool characters =
          c >= 0 && (Rend_TagParam(p->doc, p->cells[c].tag) & DATA_CHAR_CELL) == DATA_CHAR_CELL;
      char* text = DataCopyText(p, characters, nullptr);
      if (h->clipboard) h->clipboard(text);
      // The text is freed right after the call, so the clipboard callback must not keep the
      // pointer.
      zone_free(text);
      return true;
    }
    case CM_DataComment: {
      // The address is taken before the dialog opens, so the comment goes to the byte chosen then.
      // Cancelling leaves the stored comment untouched.
      uint32_t a = DataCurrentAddress(p);
      p->comment[0] = 0;
      if (h->comment_at) h->comment_at(a, 16, p->comment, DATA_TEXT);
      p->comment[DATA_TEXT - 1] = 0;
      if (ask(TITLE_Comment, p->comment, p->comment_history) && h->set_comment)
        h->set_comment(a, p->comment);
      return true;
    }
    case CM_DataOrigin:
      // Records the current view before leaving it, so the push must precede DataGoTo.
      if (h->view_push) h->view_push();
      DataGoTo(p, h->data_start ? h->data_start() : 0);
      return true;
    case CM_DataStack: {
      RegisterSnapshot s;
      memset(&s, 0, sizeof s);
      // Without a register snapshot the page stays where it is, rather than jumping to the zeroed
      // esp.
      if (h->registers && h->registers(&s)) DataGoTo(p, s.esp);
      return true;
    }
    case CM_DataGoto:
      if (h->view_goto_dialog) h->view_goto_dialog();
      return true;
    case CM_DataInsert:
      if (ask(TITLE_Insert, LastInsert, LastInsertHistory)) DataInsert(p, LastInsert);
      return true;
    case CM_DataFill:
      if (ask(TITLE_Fill, LastFill, LastFillHistory)) DataFill(p, LastFill);
      return true;
    case CM_DataAlign:
      // Rounds down to a multiple of 16: 0x40100A becomes 0x401000.
      DataGoTo(p, p->page & ~15u);
      return true;
    default:
      return false;
  }
}

namespace {
// Virtual-key codes the table names.
enum : uint16_t {
  K_RETURN = 0x0D,
  K_SPACE = 0x20,
  K_PRIOR = 0x21,
  K_NEXT = 0x22,
  K_LEFT = 0x25,
  K_UP = 0x26,
  K_RIGHT = 0x27,
  K_DOWN = 0x28,
  K_INSERT = 0x2D,
};
}  // namespace

// The entry with a null name ends the table, so new keys go above it. Letters are written as
// capitals because those are their virtual-key codes.
const KeyEntry DataKeyTable[] = {
    {0, K_SPACE, CM_DataGuard, "Guard"},
    {0, K_RETURN, CM_DataFollow, "Follow"},
    {0, K_PRIOR, CM_DataPageUp, "Page up"},
    {0, K_NEXT, CM_DataPageDown, "Page down"},
    {0, K_UP, CM_DataScrollUp, "Scroll up"},
    {0, K_DOWN, CM_DataScrollDown, "Scroll down"},
    {0, K_LEFT, CM_DataPageLeft, "Page left"},
    {0, K_RIGHT, CM_DataPageRight, "Page right"},
    {KEYS_ALT, K_UP, CM_DataSearchUp, "Search up"},
    {KEYS_ALT, K_DOWN, CM_DataSearchDown, "Search down"},
    {KEYS_CTRL, K_PRIOR, CM_DataSectionUp, "Section up"},
    {KEYS_CTRL, K_NEXT, CM_DataSectionDown, "Section down"},
    {KEYS_CTRL, K_LEFT, CM_DataByteUp, "Byte up"},
    {KEYS_CTRL, K_RIGHT, CM_DataByteDown, "Byte down"},
    {KEYS_CTRL, K_INSERT, CM_DataCopy, "Copy"},
    {KEYS_CTRL, 'C', CM_DataComment, "Comment line"},
    {KEYS_CTRL, 'O', CM_DataOrigin, "Goto origin"},
    {KEYS_CTRL, 'P', CM_DataStack, "Goto stack"},
    {KEYS_CTRL, 'G', CM_DataGoto, "Goto.."},
    {KEYS_CTRL, 'S', CM_DataSearch, "Search.."},
    {KEYS_CTRL, 'I', CM_DataInsert, "Insert bytes..."},
    {KEYS_CTRL, 'F', CM_DataFill, "Fill..."},
    {KEYS_CTRL, 'A', CM_DataAlign, "Align address"},
    {0, 0, 0, nullptr},
};
