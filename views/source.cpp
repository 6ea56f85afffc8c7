// The source panel's model.
//
//   lexer      src_lex_begin, src_lex: one C token at a time, block comments nested
//   building   src_load_text: the gutter and text documents, the code lines
//   showing    src_show: file, else module listing; the line for the address
//   moving     src_goto_line, src_move, src_scroll, src_layout: all from the page, never the file
//   searching  src_search
//   commands   src_command, src_notify
#include "views/source.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/log.h"
#include "core/zone.h"
#include "image/modules.h"
#include "settings/settings.h"

// ---- lexer ---------------------------------------------------------------------------------

namespace {
bool ident_start(char c) { return isalpha((unsigned char)c) || c == '_'; }
bool ident_char(char c) { return isalnum((unsigned char)c) || c == '_'; }
}  // namespace

void src_lex_begin(SrcLexer* lx, const char* text) {
  lx->p = text;
  lx->comments = 0;
}

SrcToken src_lex(SrcLexer* lx) {
  const char* s = lx->p;
  const char* p = s;
  SrcToken t = {STK_OTHER, s, 0, nullptr};
  if (!*p) {
    t.kind = STK_END;
    return t;
  }
  if (*p == '\n') {
    t.kind = STK_LINEFEED;
    p++;
  } else if (lx->comments > 0) {
    t.kind = STK_COMMENT;
    if (p[0] == '/' && p[1] == '*') {
      lx->comments++;
      p += 2;
    } else if (p[0] == '*' && p[1] == '/') {
      lx->comments--;
      p += 2;
    } else {
      while (*p && *p != '\n' && !(p[0] == '/' && p[1] == '*') && !(p[0] == '*' && p[1] == '/'))
        p++;
    }
  } else if (*p == ' ' || *p == '\t') {
    t.kind = STK_BLANK;
    while (*p == ' ' || *p == '\t') p++;
  } else if (p[0] == '/' && p[1] == '*') {
    t.kind = STK_COMMENT;
    lx->comments = 1;
    p += 2;
  } else if (p[0] == '/' && p[1] == '/') {
    t.kind = STK_COMMENT;
    while (*p && *p != '\n') p++;
  } else if (*p == '#') {
    t.kind = STK_DIRECTIVE;
    p++;
    while (*p == ' ' || *p == '\t') p++;
    while (ident_char(*p)) p++;
  } else if (*p == '"' || *p == '\'') {
    t.kind = STK_LITERAL;
    char quote = *p++;
    while (*p && *p != '\n' && *p != quote) {
      // A backslash takes the next character along, unless that ends the line or the text.
      if (*p == '\\' && p[1] && p[1] != '\n') p++;
      p++;
    }
    if (*p == quote) p++;
  } else if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X')) {
    t.kind = STK_LITERAL;
    p += 2;
    while (isxdigit((unsigned char)*p)) p++;
  } else if (isdigit((unsigned char)*p)) {
    t.kind = STK_LITERAL;
    while (isdigit((unsigned char)*p) || *p == '.' || *p == 'e' || *p == 'E') p++;
  } else if (ident_start(*p)) {
    t.kind = STK_IDENT;
    while (ident_char(*p)) p++;
    int32_t n = (int32_t)(p - s);
    if (n <= SRC_NAME_MAX) {
      char name[SRC_NAME_MAX + 1];
      memcpy(name, s, (size_t)n);
      name[n] = 0;
      if (HENTRY e = QK_FindEntry(name)) {
        t.kind = STK_SYMBOL;
        t.entry = e;
      }
    }
  } else {
    // Any other character alone; a "*/" with no comment open is two of them, so the text
    // after it stays code.
    p++;
  }
  t.length = (int32_t)(p - s);
  lx->p = p;
  return t;
}

// ---- panel state ---------------------------------------------------------------------------

namespace {
SourcePanel panel;  // the one source panel
SourceHost host;    // the program's side, as the shell installed it
bool following;     // showing the code view's address: the code view is not moved back

uint32_t system_font() {
  const RendMetrics* m = Rend_Metrics();
  return m && m->stock_font ? m->stock_font(RSF_SYSTEM) : 0;
}
uint32_t var_font() {
  const RendMetrics* m = Rend_Metrics();
  return m && m->stock_font ? m->stock_font(RSF_VAR) : 0;
}

void free_text() {
  zone_free(panel.text);
  zone_free(panel.line_start);
  zone_free(panel.code);
  panel.text = nullptr;
  panel.line_start = nullptr;
  panel.code = nullptr;
  panel.text_size = 0;
  panel.code_count = 0;
  panel.line_count = 0;
}

int compare_code(const void* a, const void* b) {
  const SourcePanel::CodeLine* x = (const SourcePanel::CodeLine*)a;
  const SourcePanel::CodeLine* y = (const SourcePanel::CodeLine*)b;
  if (x->address != y->address) return x->address < y->address ? -1 : 1;
  return x->line < y->line ? -1 : x->line > y->line;
}

int32_t clamp_line(int32_t n) {
  if (n >= panel.line_count) n = panel.line_count - 1;
  return n < 0 ? 0 : n;
}

// The lowest top line: the line three quarters of the client height above the last line.
int32_t max_top() {
  if (panel.line_count <= 0) return 0;
  int32_t t = Rend_PageStep(panel.text_doc, panel.line_count - 1, -(panel.client_h * 3 / 4));
  return t < 0 ? 0 : t;
}

// A line's y in the document, whatever it is scrolled to (Rend_LineY answers window
// coordinates).
int32_t doc_y(int32_t line) {
  int32_t sx, sy;
  Rend_GetScroll(panel.text_doc, &sx, &sy);
  return Rend_LineY(panel.text_doc, line) + sy;
}

// The line holding document height y: the last line starting at or above it.
int32_t line_at_y(int32_t y) {
  int32_t lo = 0, hi = panel.line_count - 1, found = 0;
  while (lo <= hi) {
    int32_t mid = lo + (hi - lo) / 2;
    if (doc_y(mid) <= y) {
      found = mid;
      lo = mid + 1;
    } else {
      hi = mid - 1;
    }
  }
  return found;
}

void code_follow() {
  if (!following && host.focused && host.focused() && host.code_goto) {
    uint32_t a = src_current_address();
    if (a) host.code_goto(a);
  }
}

// The documents' lines from the text: tokens in the text document, numbers in the gutter.
void build_documents() {
  RenderDoc* g = panel.gutter;
  RenderDoc* d = panel.text_doc;
  Rend_Clear(g);
  Rend_Clear(d);
  Rend_OpenFont(d, system_font());
  Rend_OpenColor(d, 0);
  Rend_OpenFont(g, var_font());
  Rend_OpenColor(g, 0);
  SrcLexer lx;
  src_lex_begin(&lx, panel.text);
  int32_t line = 0;
  bool line_open = true;
  auto start_line = [&] {
    Rend_TabTo(g, 10);
    Rend_Printf(g, "%4i", line + 1);
    Rend_TabTo(g, 40);
  };
  start_line();
  for (;;) {
    SrcToken t = src_lex(&lx);
    if (t.kind == STK_END) break;
    if (!line_open) {
      start_line();
      line_open = true;
    }
    switch (t.kind) {
      case STK_LINEFEED:
        Rend_PutChar(g, '\n');
        Rend_PutChar(d, '\n');
        line++;
        line_open = false;
        break;
      case STK_SYMBOL:
        Rend_OpenColor(d, SRC_SYMBOL_COLOUR);
        Rend_OpenTag(d, QK_GetEntryAddress(t.entry), true);
        Rend_PutTextN(d, t.start, (size_t)t.length);
        Rend_CloseTag(d);
        Rend_CloseColor(d);
        break;
      case STK_COMMENT:
        Rend_OpenColor(d, SRC_COMMENT_COLOUR);
        Rend_PutTextN(d, t.start, (size_t)t.length);
        Rend_CloseColor(d);
        break;
      default:
        Rend_PutTextN(d, t.start, (size_t)t.length);
    }
  }
  Rend_Flush(g);
  Rend_Flush(d);
}
}  // namespace

SourcePanel* src_panel() { return &panel; }

void src_panel_init() {
  memset(&panel, 0, sizeof panel);
  panel.gutter = Rend_Create();
  panel.text_doc = Rend_Create();
  panel.gutter_width = 80;
  log_caller("OK\n");
}

void src_panel_done() {
  free_text();
  Rend_Destroy(panel.gutter);
  Rend_Destroy(panel.text_doc);
  memset(&panel, 0, sizeof panel);
  log_caller("OK\n");
}

void src_set_host(const SourceHost* h) {
  if (h)
    host = *h;
  else
    memset(&host, 0, sizeof host);
}

void src_load_text(const char* name, const char* text, uint32_t size, const LineRecord* lines,
                   int32_t count, bool module_text) {
  free_text();
  panel.text = (char*)zone_alloc(size + 1);
  memcpy(panel.text, text, size);
  panel.text[size] = 0;
  // A NUL inside the file would end the text early: it shows as a blank.
  for (uint32_t i = 0; i < size; i++)
    if (!panel.text[i]) panel.text[i] = ' ';
  panel.text_size = size;
  snprintf(panel.name, sizeof panel.name, "%s", name ? name : "");
  panel.module_text = module_text;
  panel.generation++;
  build_documents();
  // The lines of the text: a line feed ends one; after the last one no empty line follows.
  int32_t feeds = 0;
  for (uint32_t i = 0; i < size; i++) feeds += panel.text[i] == '\n';
  panel.line_count = feeds + (size && panel.text[size - 1] != '\n');
  if (panel.line_count < 1) panel.line_count = 1;
  panel.line_start = (uint32_t*)zone_alloc(sizeof(uint32_t) * (size_t)panel.line_count);
  int32_t n = 0;
  panel.line_start[n++] = 0;
  for (uint32_t i = 0; i < size && n < panel.line_count; i++)
    if (panel.text[i] == '\n') panel.line_start[n++] = i + 1;
  while (n < panel.line_count) panel.line_start[n++] = size;
  // The code lines: every record whose line lies inside the text.
  panel.code = (SourcePanel::CodeLine*)zone_alloc(sizeof(SourcePanel::CodeLine) *
                                                  (size_t)(count > 0 ? count : 1));
  for (int32_t i = 0; i < count; i++) {
    int32_t l = lines[i].line - 1;
    if (l < 0 || l >= panel.line_count) continue;
    Rend_SetLineParam(panel.text_doc, l, lines[i].address);
    panel.code[panel.code_count++] = {lines[i].address, l};
  }
  qsort(panel.code, (size_t)panel.code_count, sizeof *panel.code, compare_code);
  Rend_EqualLineHeights(panel.text_doc, panel.gutter);
  // Aligned once here, so both keep their lines' y as a running sum: a page is found by
  // search and drawn without walking the file.
  Rend_Align(panel.gutter, 0, 0, panel.gutter_width, panel.client_h, 0, 0);
  Rend_Align(panel.text_doc, 0, 0, panel.client_w, panel.client_h, 0, 0);
  panel.current = panel.top = 0;
  panel.hscroll = 0;
  src_layout();
}

void src_set_client(int32_t width, int32_t height) {
  panel.client_w = width;
  panel.client_h = height;
  src_layout();
}

void src_layout() {
  if (!panel.text) return;
  int32_t limit = max_top();
  if (panel.top > limit) panel.top = limit;
  if (panel.top < 0) panel.top = 0;
  int32_t y = doc_y(panel.top);
  int32_t last = panel.line_count - 1;
  RendRect lr = Rend_LineRect(panel.text_doc, last);
  // The first line below the window: the one at one client height below the top.
  bool past = doc_y(last) + (lr.bottom - lr.top) <= y + panel.client_h;
  panel.bottom = past ? panel.line_count : line_at_y(y + panel.client_h);
  Rend_SetScroll(panel.gutter, 0, y);
  Rend_SetScroll(panel.text_doc, panel.hscroll - panel.gutter_width, y);
}

namespace {
// Reads a whole file into a zone block; false, with the reason in `why`, when it cannot.
bool read_file(const char* path, char** out, uint32_t* size, const char** why) {
  FILE* f = fopen(path, "rb");
  if (!f) {
    *why = "cannot be opened";
    return false;
  }
  bool ok = false;
  long n = -1;
  if (fseek(f, 0, SEEK_END) == 0) n = ftell(f);
  if (n < 0 || fseek(f, 0, SEEK_SET) != 0) {
    *why = "cannot be read";
  } else if ((unsigned long)n > SRC_FILE_MAX) {
    *why = "is too large";
  } else {
    char* buffer = (char*)zone_alloc((size_t)n + 1);
    if (fread(buffer, 1, (size_t)n, f) == (size_t)n) {
      *out = buffer;
      *size = (uint32_t)n;
      ok = true;
    } else {
      zone_free(buffer);
      *why = "cannot be read";
    }
  }
  fclose(f);
  return ok;
}

bool same_name(const char* a, const char* b) {
  for (; *a && *b; a++, b++)
    if (tolower((unsigned char)*a) != tolower((unsigned char)*b)) return false;
  return *a == *b;
}

bool show_source(HSOURCE s) {
  if (!s) return false;
  if (!s->path || !s->path[0]) {
    log_printf("Source %s was not found: the module listing is shown\n", s->name ? s->name : "");
    return false;
  }
  if (!panel.module_text && panel.text && same_name(s->path, panel.name)) return true;
  char* text = nullptr;
  uint32_t size = 0;
  const char* why = "";
  if (!read_file(s->path, &text, &size, &why)) {
    log_printf("Source file %s %s: the module listing is shown\n", s->path, why);
    return false;
  }
  src_load_text(s->path, text, size, s->lines, s->count, false);
  zone_free(text);
  log_printf("Source file %s: %i lines\n", s->path, panel.line_count);
  return true;
}

bool show_listing(uint32_t address) {
  const ModuleRecord* m = host.find_module ? host.find_module(address) : nullptr;
  if (!m) return false;
  const char* name = m->name ? m->name : "";
  if (panel.module_text && panel.text && same_name(name, panel.name)) return true;
  LineRecord* lines =
      (LineRecord*)zone_alloc(sizeof(LineRecord) * (size_t)(m->export_count ? m->export_count : 1));
  for (uint32_t i = 0; i < m->export_count; i++)
    lines[i] = {(int32_t)m->export_lines[i].line, m->export_lines[i].address};
  const char* text = m->listing.data ? (const char*)m->listing.data : "";
  src_load_text(name, text, m->listing.data ? m->listing.length : 0, lines,
                (int32_t)m->export_count, true);
  zone_free(lines);
  return true;
}
}  // namespace

int32_t src_line_of_address(uint32_t address) {
  // The last code line whose address is at or below the address: the smallest non-negative
  // distance, and of equal ones the later line (the order's tie-break on the line).
  int32_t lo = 0, hi = panel.code_count;
  while (lo < hi) {
    int32_t mid = (lo + hi) / 2;
    if (panel.code[mid].address <= address)
      lo = mid + 1;
    else
      hi = mid;
  }
  return lo > 0 ? panel.code[lo - 1].line : -1;
}

bool src_show(uint32_t address) {
  if (!show_source(src_by_address(address)) && !show_listing(address)) return false;
  int32_t line = src_line_of_address(address);
  if (line < 0) return false;
  src_goto_line(line);
  return true;
}

void src_goto_line(int32_t n) {
  if (!panel.text) return;
  if (n != panel.current) {
    if (n < 0) n += panel.line_count;
    n = clamp_line(n);
    if (!(n > panel.top + 4 && n < panel.bottom - 2)) {
      int32_t t = Rend_PageStep(panel.text_doc, n, -(panel.client_h / 3));
      panel.top = t < 0 ? 0 : t;
    }
    panel.current = n;
    src_layout();
  }
  code_follow();
}

void src_goto_line_text(const char* text) {
  long n = strtol(text, nullptr, 10);
  if (n > 0)
    src_goto_line((int32_t)(n > panel.line_count ? panel.line_count : n) - 1);
  else if (n == 0)
    src_goto_line(0);
  else
    src_goto_line((int32_t)(n < -panel.line_count ? -panel.line_count : n));
}

void src_move(int32_t d) {
  if (!panel.text) return;
  int32_t n = panel.current + d;
  if (n >= panel.bottom) {
    n = clamp_line(n);
    // The current line becomes the last whole line of the window.
    int32_t t = Rend_PageStep(panel.text_doc, n, -panel.client_h);
    panel.top = t < 0 ? 0 : t;
  } else if (n < panel.top) {
    n = clamp_line(n);
    panel.top = n;
  }
  panel.current = clamp_line(n);
  src_layout();
  code_follow();
}

void src_scroll(int32_t d) {
  if (!panel.text) return;
  panel.top += d;
  src_layout();
  int32_t mid = line_at_y(doc_y(panel.top) + panel.client_h / 2);
  panel.current = mid >= panel.top && mid < panel.bottom ? mid : panel.top;
}

void src_hscroll(int32_t pixels) {
  panel.hscroll += pixels;
  if (panel.hscroll < 0) panel.hscroll = 0;
  src_layout();
}

bool src_search(const char* s, bool forward) {
  if (!panel.text || !s || !s[0]) return false;
  size_t n = strlen(s);
  const char* t = panel.text;
  int32_t found = -1;
  if (forward) {
    if (panel.current + 1 >= panel.line_count) return false;
    for (uint32_t p = panel.line_start[panel.current + 1]; p + n <= panel.text_size; p++)
      if (t[p] == s[0] && memcmp(t + p, s, n) == 0) {
        found = (int32_t)p;
        break;
      }
  } else {
    if (panel.current < 1) return false;
    // The end of the previous line: just before the line feed ending it.
    int64_t p = (int64_t)panel.line_start[panel.current] - 1;
    for (; p >= 0; p--)
      if (t[p] == s[0] && (uint64_t)p + n <= panel.text_size && memcmp(t + p, s, n) == 0) {
        found = (int32_t)p;
        break;
      }
  }
  if (found < 0) return false;
  Rend_SetSelection(panel.text_doc, Rend_CharToOffset(panel.text_doc, (uint32_t)found),
                    Rend_CharToOffset(panel.text_doc, (uint32_t)(found + (int32_t)n)));
  // The match's line: the last line starting at or before it.
  int32_t lo = 0, hi = panel.line_count;
  while (hi - lo > 1) {
    int32_t mid = (lo + hi) / 2;
    if (panel.line_start[mid] <= (uint32_t)found)
      lo = mid;
    else
      hi = mid;
  }
  src_goto_line(lo);
  return true;
}

uint32_t src_current_address() {
  if (!panel.text) return 0;
  for (int32_t l = panel.current; l < panel.line_count; l++)
    if (Rend_HasLineParam(panel.text_doc, l)) return Rend_GetLineParam(panel.text_doc, l);
  for (int32_t l = panel.current - 1; l >= 0; l--)
    if (Rend_HasLineParam(panel.text_doc, l)) return Rend_GetLineParam(panel.text_doc, l);
  return 0;
}

void src_label(char* out, int32_t size) {
  snprintf(out, (size_t)size, " %3i %s ", panel.current + 1, panel.name);
}

bool src_command(int id) {
  int32_t page = panel.client_h;
  switch (id) {
    case CM_SourcePageUp: {
      int32_t t = Rend_PageStep(panel.text_doc, panel.top, -page);
      src_scroll((t < 0 ? 0 : t) - panel.top);
      return true;
    }
    case CM_SourcePageDown: {
      int32_t t = Rend_PageStep(panel.text_doc, panel.top, page);
      src_scroll((t < 0 ? 0 : t) - panel.top);
      return true;
    }
    case CM_SourcePageHome:
      src_move(panel.top - panel.current);
      return true;
    case CM_SourcePageEnd:
      src_move(panel.bottom - 1 - panel.current);
      return true;
    case CM_SourcePageLeft:
      src_hscroll(-(panel.client_w / 10));
      return true;
    case CM_SourcePageRight:
      src_hscroll(panel.client_w / 10);
      return true;
    case CM_SourceLineUp:
      src_move(-1);
      return true;
    case CM_SourceLineDown:
      src_move(1);
      return true;
    case CM_SourceScrollUp:
      src_scroll(-1);
      return true;
    case CM_SourceScrollDown:
      src_scroll(1);
      return true;
    case CM_SourceHome:
      src_goto_line(0);
      return true;
    case CM_SourceEnd:
      src_goto_line(-1);
      return true;
    case CM_SourceSearchUp:
      src_search(SourceSearch, false);
      return true;
    case CM_SourceSearchDown:
      src_search(SourceSearch, true);
      return true;
    case CM_SourceSearch:
      if (host.ask_text && host.ask_text(SRC_SEARCH_TITLE, SourceSearch, SourceSearchHistory))
        src_search(SourceSearch, true);
      return true;
    case CM_SourceGotoLine:
      if (host.ask_text && host.ask_text(SRC_LINE_TITLE, LastLine, LastLineHistory))
        src_goto_line_text(LastLine);
      return true;
    default:
      return false;
  }
}

void src_notify(bool modules, bool code_position) {
  uint32_t code = host.code_address ? host.code_address() : 0;
  // The code view stands inside the line shown: sending it to the line's first address would
  // move it off EIP whenever a step ends inside a line.
  following = true;
  if (modules) {
    src_show(code);
  } else if (code_position && code && code != src_current_address()) {
    src_show(code);
  }
  following = false;
}
