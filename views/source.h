// The source panel's model: the text of the source file that covers the code view's address (or,
// without one, the module's header and export listing), as two documents (line numbers and the
// coloured text), the current line, the scroll position, the marks and the floating label, and
// the commands that move, scroll and search. The window file (views/source_win32) paints the
// documents and the marks and feeds messages in; everything here runs natively.
//
// What the model needs of the debugged program beyond the symbol and source database comes
// through SourceHost, which the shell fills from the view target; a null member answers
// "nothing".
#pragma once
#include <cstdint>

#include "expr/sym.h"
#include "ui/cmdids.h"
#include "ui/rendput.h"

struct ModuleRecord;

// ---- the C lexer ---------------------------------------------------------------------------

enum SrcTokenClass : int32_t {
  STK_END,        // the NUL at the end
  STK_LINEFEED,   // one line feed
  STK_BLANK,      // a run of spaces and tabs
  STK_DIRECTIVE,  // "#", following blanks and an identifier
  STK_LITERAL,    // a string or character constant, a hexadecimal or decimal number
  STK_IDENT,      // an identifier that names no symbol
  STK_SYMBOL,     // an identifier that names a symbol entry
  STK_COMMENT,    // "/*", "*/", text inside open comments, "//" to the end of the line
  STK_OTHER,      // any other single character
};

// Longest identifier looked up as a symbol: a longer run is still one identifier token, but
// no entry name is that long, and the name is never copied past this bound.
constexpr int32_t SRC_NAME_MAX = 255;

struct SrcLexer {
  const char* p;     // the next character
  int32_t comments;  // block comments open; persists across lines, never below 0
};

struct SrcToken {
  int32_t kind;       // SrcTokenClass
  const char* start;  // first character
  int32_t length;     // characters (0 for STK_END)
  HENTRY entry;       // STK_SYMBOL: the entry the name finds (QK_FindEntry)
};

void src_lex_begin(SrcLexer* lx, const char* text);
// The next token; the lexer stands after it. At the end it keeps answering STK_END.
SrcToken src_lex(SrcLexer* lx);

// ---- the panel -----------------------------------------------------------------------------

// Document colours and the label's.
constexpr uint32_t SRC_SYMBOL_COLOUR = 0x500000;
constexpr uint32_t SRC_COMMENT_COLOUR = 0xA000;
constexpr uint32_t SRC_LABEL_COLOUR = 0x64FF64;
constexpr int32_t SRC_LABEL_ALPHA = 200;
// Larger files are not read: the listing is shown instead and the log says why.
constexpr uint32_t SRC_FILE_MAX = 64u << 20;
// String-table titles of the input dialogs.
constexpr int SRC_LINE_TITLE = TITLE_GotoLine;
constexpr int SRC_SEARCH_TITLE = TITLE_SearchString;

struct SourceHost {
  // The loaded module holding the address, none outside every module.
  const ModuleRecord* (*find_module)(uint32_t address);
  // Asks for a text (string-table title, the text edited in place, 260 bytes, the history
  // setting text); true when confirmed.
  bool (*ask_text)(int title_id, char* value, char* history);
  // The code view's address, and moving it (no history entry).
  uint32_t (*code_address)();
  void (*code_goto)(uint32_t address);
  // Whether the panel's window has the keyboard focus.
  bool (*focused)();
};

struct SourcePanel {
  RenderDoc* gutter;     // line numbers
  RenderDoc* text_doc;   // the coloured text
  char* text;            // the file or listing, NUL-terminated (a zone block), none at start
  uint32_t text_size;    // bytes before the NUL
  uint32_t* line_start;  // offset in `text` of each line (a zone block), `line_count` entries
  char name[260];        // the file's full path or the module's name; empty at start
  bool module_text;      // the text is a module listing
  int32_t current, top, bottom;  // lines; bottom is the first line below the window
  int32_t hscroll;               // pixels, at least 0
  int32_t line_count;
  int32_t client_w, client_h;
  // The lines with code, sorted by (address, line): the choice of src_show by binary search.
  struct CodeLine {
    uint32_t address;
    int32_t line;
  } * code;
  int32_t code_count;
  int32_t gutter_width;
  uint32_t generation;  // counts the texts loaded, so a window knows when all has changed
};

// The one panel; valid between src_panel_init and src_panel_done.
SourcePanel* src_panel();
void src_panel_init();
void src_panel_done();
void src_set_host(const SourceHost* host);  // copied; none: nothing

// Builds the documents from a NUL-terminated text (copied) and its code lines (1-based line,
// address), as src_show does after reading a file; the current and top line become 0.
void src_load_text(const char* name, const char* text, uint32_t size, const LineRecord* lines,
                   int32_t count, bool module_text);
void src_set_client(int32_t width, int32_t height);
// Shows the file (or listing) covering the address and goes to the line chosen for it.
bool src_show(uint32_t address);
void src_goto_line(int32_t line);
void src_move(int32_t lines);
void src_scroll(int32_t lines);
void src_hscroll(int32_t pixels);
void src_layout();
// Searches for the text from the line after (forward) or before (backward) the current line;
// true when found (the match selected, its line current).
bool src_search(const char* text, bool forward);
// Reads the decimal text of the line dialog: n > 0 line n, 0 the first, n < 0 from the end.
void src_goto_line_text(const char* text);
// The address of the first line at or below the current one that carries one, else of the last
// above it, else 0.
uint32_t src_current_address();
// The line index whose code holds the address (the last line at or before it), -1 without.
int32_t src_line_of_address(uint32_t address);
// The floating label " %3i %s ".
void src_label(char* out, int32_t size);
// The panel's own commands (moving, scrolling, searching, go to line); false for others.
bool src_command(int id);
// The notification: follows the code view and the module list.
void src_notify(bool modules, bool code_position);
