// libFuzzer target of the source panel's model: any bytes as a source file (NULs, unclosed
// comments and strings, endless identifiers, lone carriage returns), with code lines made from
// the input, then every movement, a search for a slice of the input both ways, and the lexer's
// tokens checked to tile the text exactly. Also the inspector's path names: escaping any name
// and reading it back gives the name again.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "../unit/expr/world.h"
#include "ui/rendrec.h"
#include "views/inspect.h"
#include "views/source.h"

namespace {

bool setup() {
  world::start();
  RecReset();
  src_panel_init();
  src_set_client(400, 160);
  return true;
}

void check_lexer(const std::string& text) {
  SrcLexer lx;
  src_lex_begin(&lx, text.c_str());
  size_t at = 0;
  for (;;) {
    SrcToken t = src_lex(&lx);
    if (t.kind == STK_END) break;
    if (t.length <= 0 || t.start != text.c_str() + at || lx.comments < 0) abort();
    at += (size_t)t.length;
  }
  if (at != strlen(text.c_str())) abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool ready = setup();
  (void)ready;
  std::string text((const char*)data, size);
  check_lexer(text);
  std::vector<LineRecord> lines;
  for (size_t i = 0; i + 2 < size && lines.size() < 64; i += 3)
    lines.push_back({(int32_t)(data[i] | (data[i + 1] & 0x7F) << 8), 0x401000u + data[i + 2]});
  src_load_text("fuzz.c", text.data(), (uint32_t)size, lines.data(), (int32_t)lines.size(), false);
  SourcePanel* p = src_panel();
  if (p->line_count < 1 || p->current != 0) abort();
  for (int32_t n : {0, -1, -5, 7, 1 << 20, -(1 << 20)}) {
    src_goto_line(n);
    if (p->current < 0 || p->current >= p->line_count || p->top > p->current) abort();
  }
  src_move(3);
  src_move(-100);
  src_scroll(50);
  src_scroll(-7);
  if (p->current < 0 || p->current >= p->line_count) abort();
  if (size > 4) {
    std::string needle = text.substr(size / 2, 3);
    if (needle.find('\0') == std::string::npos) {
      src_search(needle.c_str(), true);
      src_search(needle.c_str(), false);
    }
  }
  src_line_of_address(0x401080);
  src_current_address();
  char label[300];
  src_label(label, (int32_t)sizeof label);
  // Names: escape, read back.
  std::string name = text.substr(0, text.find('\0'));
  if (name.size() < INS_NAME_MAX - 1) {
    char escaped[INS_NAME_MAX * 3 + 1], back[INS_NAME_MAX];
    ins_escape_name(name.c_str(), escaped, (int32_t)sizeof escaped);
    if (strchr(escaped, '\\')) abort();
    ins_unescape_name(escaped, (int32_t)strlen(escaped), back, (int32_t)sizeof back);
    if (name != back) abort();
  }
  return 0;
}
