// The log panel's model: a live tail of a text file, without a window system.
//
//   lines    line moves over the file in 20-byte chunks (next, previous, align), never reading
//            before offset 0 or outside a chunk
//   levels   the keyword list of the LogFilter text and the level of a line
//   pages    forward and backward fills into a RenderDoc, refresh with the follow flag, the
//            scaled scroll bar, moves, go-to line or percent, search, selection and copy
//   names    the LogFilename pattern expanded against the loaded program's path
//
// Offsets are 64-bit: a log that grows past 4 GB is still followed, gone to and scrolled. The
// window (views/logwin) owns the file handle and gives the model a reader; the model writes
// nothing to the diagnostic log while it reads, so following the debugger's own log cannot
// feed on itself.
#pragma once
#include <cstddef>
#include <cstdint>

struct RenderDoc;

constexpr int LOG_CHUNK = 20;        // bytes read per step of a line move
constexpr int LOG_LINE_SHOWN = 260;  // bytes of one line put on the page; more is cut
constexpr int LOG_SEARCH_LEN = 259;  // bytes of one line a search or the navigator looks at
constexpr int LOG_MAXKEYWORDS = 64;
constexpr int LOG_TEXT_LEN = 260;

// Reads up to n bytes at offset; the count read (0 at the end or on failure).
struct LogReader {
  void* user;
  uint32_t (*read)(void* user, uint64_t offset, void* buf, uint32_t n);
};

struct LogKeyword {
  uint16_t start, len;  // in LogKeywords::text
  int8_t level;
};
struct LogKeywords {
  char text[LOG_TEXT_LEN];
  LogKeyword items[LOG_MAXKEYWORDS];
  int count;
};

// Paper colours of the levels 0 to 3 (COLORREF) and the text colours.
constexpr uint32_t LOG_PAPER[4] = {0xC8C8FF, 0xC8FFFF, 0xC8FFC8, 0xDCDCDC};
constexpr uint32_t LOG_TEXT_COLOUR = 0x646464;
constexpr uint32_t LOG_NUMBER_COLOUR = 0x009B00;
constexpr uint32_t LOG_SYMBOL_COLOUR = 0x000000;

// Splits a LogFilter text at commas; blanks around a keyword and empty keywords dropped;
// "Error" level 0, "Warn" 1, "Info" 2 (any case), anything else 3.
void log_parse_keywords(LogKeywords* keys, const char* filter);
// The level of a line (its first bytes), -1 for none: at the line's first letter, the first
// keyword the text begins with (case-sensitive) that is not followed by a letter.
int log_line_level(const LogKeywords* keys, const char* line, size_t n);

// The LogFilename pattern as a path: relative patterns begin with the program's folder, every
// '*' is the program's base name. False (out empty) when the result would not fit in size.
bool log_expand_filename(const char* pattern, const char* program_path, char* out, size_t size);

// Line moves within [0, end).
uint64_t log_next_line(const LogReader* r, uint64_t pos, uint64_t end);
uint64_t log_line_start(const LogReader* r, uint64_t pos);
uint64_t log_prev_line(const LogReader* r, uint64_t pos);
// The start of line number n (from 1); the end when the file has fewer lines.
uint64_t log_goto_line(const LogReader* r, uint64_t n, uint64_t end);
// size × percent / 100 without overflow, percent taken in 0..100.
uint64_t log_percent_offset(uint64_t size, uint64_t percent);

// Symbol lookup for the identifiers of a line (true and the address when a symbol has the name).
using LogSymbolLookup = bool (*)(const char* name, uint32_t* address);

struct LogView {
  LogReader reader;
  uint64_t size;  // known size
  uint64_t top;   // offset of the first line shown, at a line start
  bool follow;
  int32_t hscroll;
  uint64_t sel_start, sel_end;
  int32_t width, height;
  RenderDoc* doc;
  LogKeywords keys;
  bool hyperlink;
  LogSymbolLookup lookup;
  uint32_t dot, cross, arrow;  // overlay bitmaps (0: none)
  // After a refresh: the page's end and the scroll bar, scaled below 4096.
  uint64_t page_end;
  int shift;
  uint32_t bar_range, bar_pos, bar_page;
  // The start offset of each display line on the page (the page's lines in order).
  uint64_t* starts;
  int32_t startnum, startcap;
  char search[LOG_TEXT_LEN];
};

// A view on a reader: the document made, top and selection 0, follow clear.
void log_view_init(LogView* v, LogReader reader, const char* filter);
void log_view_free(LogView* v);
// A file (re)opened: known size, top and selection 0, then a refresh, which starts the view
// following the end; the first size check then shows the file's last page.
void log_open(LogView* v);

// Fills into the document (cleared first): the next position (Algorithms of the fills).
uint64_t log_forward_fill(LogView* v, RenderDoc* doc, uint64_t top, int n, int height);
uint64_t log_backward_fill(LogView* v, RenderDoc* doc, uint64_t pos, int n, int height);
// Rebuilds the page: end of file, follow flag, page end, scroll bar, selection.
void log_refresh(LogView* v);
// A new known size (the timer's size check); true when it changed and the page was rebuilt.
bool log_set_size(LogView* v, uint64_t size);
// Go to a position: aligned to its line start, horizontal scroll 0, follow clear, refresh.
void log_goto(LogView* v, uint64_t pos);
void log_lines_down(LogView* v, int n);
void log_lines_up(LogView* v, int n);
void log_page_down(LogView* v);
void log_page_up(LogView* v);
void log_thumb(LogView* v, uint32_t bar_position);
// "Goto line" input: "%n" goes to size × n / 100, a number to the start of that line.
bool log_goto_text(LogView* v, const char* text);
// Searches v->search from the line after (+1) or before (-1) top; true on a hit.
bool log_search(LogView* v, int direction);
// The file offset under a page point (nearest character).
uint64_t log_offset_at(LogView* v, int x, int y);
void log_select(LogView* v, uint64_t a, uint64_t b);
// The selection as plain text: a zone block the caller frees (null when empty).
char* log_copy(LogView* v);

// The navigator: every line with a level, from offset 0, with its number counted from 0 among all
// lines and its text (at most 259 bytes, characters below 32 blanked). Returns the count.
using LogNavigatorItem = void (*)(void* user, int level, uint32_t number, uint64_t offset,
                                  const char* text);
uint32_t log_navigator_scan(const LogReader* r, const LogKeywords* keys, uint64_t end,
                            LogNavigatorItem item, void* user);
