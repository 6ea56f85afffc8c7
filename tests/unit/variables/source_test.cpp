// The source panel's model: the C lexer, the documents it builds, going to lines, moving,
// searching, choosing the line for an address, showing a file or the module listing, the label
// and following the code view.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <string>

#include "core/tab.h"
#include "core/zone.h"
#include "image/modules.h"
#include "support.h"
#include "tests/unit/settings/log_capture.h"
#include "ui/rendrec.h"

namespace {

std::string lex_all(const char* text, int32_t* open = nullptr) {
  static const char* kNames[] = {"end", "lf", "blank", "dir", "lit", "id", "sym", "com", "other"};
  SrcLexer lx;
  src_lex_begin(&lx, text);
  std::string out;
  for (;;) {
    SrcToken t = src_lex(&lx);
    if (t.kind == STK_END) break;
    out += std::string(kNames[t.kind]) + "[" + std::string(t.start, (size_t)t.length) + "]";
  }
  if (open) *open = lx.comments;
  return out;
}

class Source : public ::testing::Test {
 protected:
  void SetUp() override {
    fixture::start();
    RecReset();
    src_panel_init();
    SourceHost h = {find_module, nullptr, code_address, code_goto, focused};
    src_set_host(&h);
    src_set_client(400, 160);  // ten 16-pixel lines
    moved.clear();
    has_focus = false;
  }
  void TearDown() override {
    src_set_host(nullptr);
    src_panel_done();
    if (module) {
      buf_free(&module->listing);
      delete module;
      module = nullptr;
    }
    fixture::stop();
  }
  static ModuleRecord* module;
  static uint32_t code;
  static bool has_focus;
  static std::vector<uint32_t> moved;
  static const ModuleRecord* find_module(uint32_t a) {
    return module && a >= module->base && a < module->end ? module : nullptr;
  }
  static uint32_t code_address() { return code; }
  static void code_goto(uint32_t a) { moved.push_back(a); }
  static bool focused() { return has_focus; }

  void load_lines(int32_t n) {
    std::string text;
    for (int32_t i = 1; i <= n; i++) text += "line " + std::to_string(i) + "\n";
    src_load_text("many.c", text.c_str(), (uint32_t)text.size(), nullptr, 0, false);
  }
};
ModuleRecord* Source::module = nullptr;
uint32_t Source::code = 0;
bool Source::has_focus = false;
std::vector<uint32_t> Source::moved;

TEST_F(Source, Lexer) {
  struct {
    const char* text;
    const char* tokens;
    int32_t open;  // block comments left open
  } cases[] = {
      {"/* a /* b */ c */ x", "com[/*]com[ a ]com[/*]com[ b ]com[*/]com[ c ]com[*/]blank[ ]id[x]",
       0},
      {"/* a\nb */c", "com[/*]com[ a]lf[\n]com[b ]com[*/]id[c]", 0},
      {"/* /* a */", "com[/*]com[ ]com[/*]com[ a ]com[*/]", 1},
      // A stray "*/" is no comment: the counter stays at 0 and what follows stays code.
      {"a */ b", "id[a]blank[ ]other[*]other[/]blank[ ]id[b]", 0},
      {"\"a\\\"b\" 'x' '\\\\'", "lit[\"a\\\"b\"]blank[ ]lit['x']blank[ ]lit['\\\\']", 0},
      {"\"open\nnext", "lit[\"open]lf[\n]id[next]", 0},
      {"\"end\\", "lit[\"end\\]", 0},
      {"#  include <x>", "dir[#  include]blank[ ]other[<]id[x]other[>]", 0},
      {"0x1fz 1.5e3 09", "lit[0x1f]id[z]blank[ ]lit[1.5e3]blank[ ]lit[09]", 0},
      {"counter // c */\nx", "sym[counter]blank[ ]com[// c */]lf[\n]id[x]", 0},
      {"_a1\tb", "id[_a1]blank[\t]id[b]", 0},
  };
  for (auto& c : cases) {
    int32_t open = -1;
    EXPECT_EQ(lex_all(c.text, &open), c.tokens) << c.text;
    EXPECT_EQ(open, c.open) << c.text;
  }
  // Identifiers at the bound: a name of SRC_NAME_MAX characters is looked up; one longer is
  // one identifier token and never copied or looked up.
  std::string name(SRC_NAME_MAX, 'q');
  QK_DefineEntry(name.c_str(), 0x402500, nullptr, nullptr);
  EXPECT_EQ(lex_all(name.c_str()), "sym[" + name + "]");
  std::string longer(SRC_NAME_MAX + 1, 'q');
  EXPECT_EQ(lex_all(longer.c_str()), "id[" + longer + "]");
  std::string huge(100000, 'q');
  EXPECT_EQ(lex_all(huge.c_str()).size(), huge.size() + 4);
}

TEST_F(Source, DocumentsColoursAndLinks) {
  const char* text = "int x = counter; /* a /* b */ c */ y\n#define Z 1\n";
  LineRecord lines[] = {{2, 0x401010}, {1, 0x401000}, {9, 0x401020}};  // line 9 is outside
  src_load_text("t.c", text, (uint32_t)strlen(text), lines, 3, false);
  SourcePanel* p = src_panel();
  EXPECT_EQ(p->code_count, 2);
  EXPECT_EQ(Rend_GetLineParam(p->text_doc, 0), 0x401000u);
  EXPECT_EQ(Rend_GetLineParam(p->text_doc, 1), 0x401010u);
  ASSERT_EQ(p->text_doc->tagnum, 1);
  EXPECT_EQ(Rend_TagParam(p->text_doc, 0), 0x402000u);  // counter's address
  RecTarget t;
  RecTargetInit(&t, {0, 0, 2000, 200});
  Rend_SetScroll(p->text_doc, 0, 0);
  Rend_Draw(p->text_doc, &t.target);
  std::map<std::string, uint32_t> colours;
  for (auto& op : t.ops)
    if (op.kind == RecOp::Text) colours[op.text] = op.colour;
  EXPECT_EQ(colours["counter"], SRC_SYMBOL_COLOUR);
  EXPECT_EQ(colours[" c "], SRC_COMMENT_COLOUR);  // still inside the outer comment
  EXPECT_EQ(colours["*/"], SRC_COMMENT_COLOUR);
  EXPECT_EQ(colours["y"], 0u);
  // The gutter: "%4i" line numbers between tab stops, lines as high as the text's.
  RecTarget g;
  RecTargetInit(&g, {0, 0, 200, 200});
  Rend_SetScroll(p->gutter, 0, 0);
  Rend_Draw(p->gutter, &g.target);
  EXPECT_NE(RecTexts(g).find("   1@"), std::string::npos);
  EXPECT_NE(RecTexts(g).find("   2@"), std::string::npos);
  EXPECT_EQ(Rend_LineY(p->gutter, 1), Rend_LineY(p->text_doc, 1));
}

TEST_F(Source, GoToLineTexts) {
  load_lines(100);
  struct {
    const char* text;
    int32_t line;
  } cases[] = {{"0", 0},    {"-1", 99},  {"-5", 95},  {"7", 6},
               {"500", 99}, {"-500", 0}, {"12%", 11}, {"x", 0}};
  for (auto& c : cases) {
    src_goto_line(50);
    src_goto_line_text(c.text);
    EXPECT_EQ(src_panel()->current, c.line) << c.text;
  }
}

TEST_F(Source, GoingToALinePlacesItAThirdDown) {
  load_lines(100);
  SourcePanel* p = src_panel();
  src_goto_line(0);
  EXPECT_EQ(p->top, 0);
  src_goto_line(50);  // 53 pixels above it: two whole lines
  EXPECT_EQ(p->top, 48);
  EXPECT_EQ(p->bottom, 58);
  // Both documents scrolled to the top line; the current line two lines down the window.
  int32_t sx, sy;
  Rend_GetScroll(p->text_doc, &sx, &sy);
  EXPECT_EQ(sy, 48 * 16);
  EXPECT_EQ(sx, -p->gutter_width);
  Rend_GetScroll(p->gutter, &sx, &sy);
  EXPECT_EQ(sy, 48 * 16);
  EXPECT_EQ(Rend_LineRect(p->text_doc, 50).top, 32);
  EXPECT_EQ(Rend_LineRect(p->gutter, 50).top, 32);  // the marks go beside their lines
  src_layout();                                     // again: nothing moves
  EXPECT_EQ(Rend_LineRect(p->text_doc, 50).top, 32);
  src_goto_line(53);  // strictly between top + 4 and bottom - 2: only the line moves
  EXPECT_EQ(p->top, 48);
  src_goto_line(99);  // as far as the three-quarter limit allows
  EXPECT_EQ(p->top, 93);
  src_goto_line(0);
  src_move(12);  // below the window: the last visible line
  EXPECT_EQ(p->current, 12);
  EXPECT_EQ(p->bottom, 13);
  src_move(-20);
  EXPECT_EQ(p->current, 0);
  EXPECT_EQ(p->top, 0);
  src_scroll(30);
  EXPECT_EQ(p->top, 30);
  EXPECT_EQ(p->current, 35);  // the middle of the window
  src_scroll(-100);
  EXPECT_EQ(p->top, 0);
}

TEST_F(Source, SearchBothWays) {
  const char* text = "alpha\nbeta gamma\ndelta\ngamma ray\n";
  src_load_text("s.c", text, (uint32_t)strlen(text), nullptr, 0, false);
  SourcePanel* p = src_panel();
  src_goto_line(2);
  EXPECT_TRUE(src_search("gamma", false));  // only on the previous line
  EXPECT_EQ(p->current, 1);
  EXPECT_FALSE(src_search("gamma", false));  // the current line is not searched
  EXPECT_FALSE(src_search("alphA", false));  // case-sensitive
  EXPECT_TRUE(src_search("gamma", true));
  EXPECT_EQ(p->current, 3);
  char* sel = Rend_GetText(p->text_doc, p->text_doc->sel_start, p->text_doc->sel_end);
  EXPECT_STREQ(sel, "gamma");
  zone_free(sel);
  EXPECT_FALSE(src_search("gamma", true));
  EXPECT_EQ(p->current, 3);
}

TEST_F(Source, TheLineForAnAddress) {
  load_lines(10);
  LineRecord lines[] = {{3, 0x401000}, {5, 0x401000}, {8, 0x401010}};
  std::string text = "1\n2\n3\n4\n5\n6\n7\n8\n9\n";
  src_load_text("e.c", text.c_str(), (uint32_t)text.size(), lines, 3, false);
  EXPECT_EQ(src_line_of_address(0x401004), 4);  // equal distances: the later line
  EXPECT_EQ(src_line_of_address(0x401000), 4);
  EXPECT_EQ(src_line_of_address(0x401010), 7);
  EXPECT_EQ(src_line_of_address(0x400FFF), -1);
  src_goto_line(0);
  EXPECT_EQ(src_current_address(), 0x401000u);  // the first line at or below with one
  src_goto_line(8);
  EXPECT_EQ(src_current_address(), 0x401010u);  // else the last above
}

TEST_F(Source, ShowsTheFileElseTheListingAndSaysWhy) {
  char file[] = "/tmp/qk_src_XXXXXX";
  int fd = mkstemp(file);
  ASSERT_GE(fd, 0);
  const char* body = "int main() {\n  counter = 1;\n  return 0;\n}\n";
  ASSERT_EQ(write(fd, body, strlen(body)), (ssize_t)strlen(body));
  close(fd);
  const uint16_t lines[] = {1, 2, 3};
  const uint32_t addrs[] = {0x401000, 0x401008, 0x401010};
  HSOURCE s = QK_DefineSource("app.c", 3, lines, addrs);
  zone_free(s->path);
  s->path = zone_strdup(file);
  SourcePanel* p = src_panel();
  EXPECT_TRUE(src_show(0x40100A));
  EXPECT_STREQ(p->name, file);
  EXPECT_FALSE(p->module_text);
  EXPECT_EQ(p->current, 1);
  char label[300];
  src_label(label, (int32_t)sizeof label);
  EXPECT_EQ(std::string(label), std::string("   2 ") + file + " ");
  // Following the code view: a new address shows its line, the same one changes nothing.
  code = 0x401010;
  src_notify(false, true);
  EXPECT_EQ(p->current, 2);
  // With the focus, moving in the panel moves the code view; following the code view to an
  // address inside a line leaves it there.
  has_focus = true;
  code = 0x40100A;
  src_notify(false, true);
  EXPECT_EQ(p->current, 1);
  EXPECT_TRUE(moved.empty());
  src_move(-1);
  EXPECT_EQ(moved, (std::vector<uint32_t>{0x401000}));
  has_focus = false;

  // The file goes: the module's listing is shown, and the log says why.
  module = new ModuleRecord();
  module->base = 0x400000;
  module->end = 0x410000;
  static char name[] = "app.exe";
  module->name = name;
  buf_init(&module->listing);
  buf_append_string(&module->listing, "Header\nExports:\n  main 401000\n  tail 401010\n");
  static ExportLine exports[] = {{3, 0x401000}, {4, 0x401010}};
  module->export_count = 2;
  module->export_lines = exports;
  unlink(file);
  zone_free(s->path);
  s->path = zone_strdup("/nonexistent/app.c");
  auto log = logged_lines([] { src_show(0x401010); });
  EXPECT_NE(
      std::find(log.begin(), log.end(),
                "Source file /nonexistent/app.c cannot be opened: the module listing is shown"),
      log.end());
  EXPECT_TRUE(p->module_text);
  EXPECT_STREQ(p->name, "app.exe");
  EXPECT_EQ(p->current, 3);
  // No source, no module: the panel stays as it is.
  EXPECT_FALSE(src_show(0x900000));
  EXPECT_STREQ(p->name, "app.exe");
}

}  // namespace
