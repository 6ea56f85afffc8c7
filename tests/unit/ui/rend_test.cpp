// The renderer with the fake device: fixed character widths (font 0: 7 per character, 6 per
// space, 13 high) and a target that records what it draws.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <string>

#include "core/fatal.h"
#include "core/zone.h"
#include "ui/rendint.h"
#include "ui/rendput.h"
#include "ui/rendrec.h"

namespace {

// Carries the fatal message as an exception, so a test can expect a failed assertion with
// EXPECT_THROW or catch it and read its text through what().
struct Fatal : std::runtime_error {
  using std::runtime_error::runtime_error;
};
// Throwing meets the [[noreturn]] promise: control never comes back to the caller, and the stack
// unwinds to the test instead of the process ending.
[[noreturn]] void throw_fatal(const char* message) { throw Fatal(message); }

// The digits argument is a minimum width, not a limit: hex(0xFF, 6) gives 0000FF, but a value with
// its top byte set still prints all eight digits.
std::string hex(uint32_t v, int digits) {
  char b[16];
  snprintf(b, sizeof b, "%0*X", digits, v);
  return b;
}

// The element buffer as text: T(run) S(0D) EOL TAB TD(w) SK(w) IM(b) OV(b,dx,dy) <t1 >t
// <f1 >f <p0000FF >p <cFF0000 >c.
std::string elems(RenderDoc* d) {
  // Text put last may still be pending outside the buffer; without the flush it would be missing
  // from the end of the result.
  Rend_Flush(d);
  std::string out;
  // Elements lie back to back, so each step goes forward by the element's own size. A text run
  // takes 5 + n bytes: a kind byte, a 4-byte length and n characters. In "abc\tx" the tab is
  // therefore at offset 8 and the second run at 9.
  for (uint32_t off = 0; off < d->len;) {
    const uint8_t* p = d->data + off;
    uint32_t size = rend_elem_size(p);
    // A size of 0 would leave the offset where it is and loop forever. The suffix makes the
    // comparison fail while still showing what was decoded before it.
    if (!size) return out + " BAD";
    if (!out.empty()) out += " ";
    switch (p[0]) {
      case RK_EOL:
        out += "EOL";
        break;
      case RK_SPECIAL:
        out += "S(" + hex(p[1], 2) + ")";
        break;
      case RK_TEXT_d:
        // The characters have no terminator and the next element follows at once, so the length
        // must come from the element.
        out += "T(" + std::string((const char*)p + 5, rend_u32(p + 1)) + ")";
        break;
      case RK_TAB:
        out += "TAB";
        break;
      case RK_TAB_d:
        out += "TD(" + std::to_string(rend_i16(p + 1)) + ")";
        break;
      case RK_SKIP_w:
        out += "SK(" + std::to_string(rend_i16(p + 1)) + ")";
        break;
      // Images and overlays show only their kind here; their positions are checked through the
      // recorded drawing operations.
      case RK_IMAGE_h:
        out += "IM";
        break;
      case RK_IMAGE_hww:
        out += "OV";
        break;
      // The number is the tag's index in doc->tags, not the parameter given to Rend_OpenTag.
      case RK_OPEN_TAG_d:
        out += "<t" + std::to_string(rend_u32(p + 1));
        break;
      case RK_OPEN_FONT_h:
        out += "<f" + std::to_string(rend_u32(p + 1));
        break;
      case RK_OPEN_PAPER_d:
        out += "<p" + hex(rend_u32(p + 1), 6);
        break;
      case RK_OPEN_COLOR_d:
        out += "<c" + hex(rend_u32(p + 1), 6);
        break;
      case RK_CLOSE_TAG:
        out += ">t";
        break;
      case RK_CLOSE_FONT:
        out += ">f";
        break;
      case RK_CLOSE_PAPER:
        out += ">p";
        break;
      case RK_CLOSE_COLOR:
        out += ">c";
        break;
    }
    off += size;
  }
  return out;
}

// Rend_GetText hands over a zone block that the caller must free. It is copied into the string
// first and then released, or the block count in TearDown would fail.
std::string text_of(RenderDoc* d, uint32_t a, uint32_t b) {
  char* t = Rend_GetText(d, a, b);
  std::string s(t);
  zone_free(t);
  return s;
}
std::string all_text(RenderDoc* d) { return text_of(d, 0, Rend_DataLength(d)); }

// Each test gets a fresh document and a fresh renderer cache. Image loader and fatal handler are
// set globally, so they are put back after each test.
class Rend : public ::testing::Test {
 protected:
  void SetUp() override {
    RecReset();
    Rend_CacheInit();
    // Installed before the document is created, so an assertion during creation also reaches the
    // test as an exception.
    fatal_set_handler(throw_fatal);
    doc = Rend_Create();
  }
  void TearDown() override {
    Rend_Destroy(doc);
    Rend_SetImageLoader(nullptr);
    Rend_CacheDone();
    fatal_set_handler(nullptr);
    // This must come last: the document and the cache have to be released before the block count
    // can be expected to reach zero.
    EXPECT_EQ(zone_totals().blocks, 0u) << "the renderer leaked";
  }
  // Draws into a 400 x 200 target starting with black text.
  RecTarget& draw(RendRect clip = {0, 0, 400, 200}) {
    // Initialising also empties the record, so a test may draw several times and see just the
    // latest operations.
    RecTargetInit(&rec, clip, 0);
    Rend_Draw(doc, &rec.target);
    EXPECT_EQ(rec.saves, 0) << "the target's state was not restored";
    return rec;
  }
  // Finds the first run whose whole text matches. A run that the selection cuts in pieces is found
  // only by its pieces. The pointer goes into rec.ops, so use it before the next draw.
  const RecOp* drawn(const std::string& text) {
    for (const RecOp& op : rec.ops)
      if (op.kind == RecOp::Text && op.text == text) return &op;
    return nullptr;
  }
  RenderDoc* doc = nullptr;
  RecTarget rec;
};

// A line feed becomes EOL and a carriage return stays a special element. In the text an EOL reads
// as "\r\n", but no second CR is added where one already stands before it. The line count is the
// number of EOLs plus one, so three line feeds give 4 lines, the last one empty.
TEST_F(Rend, PlainTextBecomesElementsLinesAndClipboardText) {
  struct Case {
    const char* put;
    const char* elements;
    const char* text;
    int lines;
  } cases[] = {
      {"a\tb", "T(a) TAB T(b)", "a\tb", 1},
      {"x\r\ny", "T(x) S(0D) EOL T(y)", "x\r\ny", 2},
      {"one\n\nthree\n", "T(one) EOL EOL T(three) EOL", "one\r\n\r\nthree\r\n", 4},
      {"<b>not mark-up</b>", "T(<b>not mark-up</b>)", "<b>not mark-up</b>", 1},
  };
  for (const Case& c : cases) {
    Rend_Clear(doc);
    Rend_PutText(doc, c.put);
    EXPECT_EQ(elems(doc), c.elements) << c.put;
    EXPECT_EQ(all_text(doc), c.text) << c.put;
    EXPECT_EQ(Rend_LineCount(doc), c.lines) << c.put;
  }
}

TEST_F(Rend, TabStopsCountEightSpacesFromTheTabOrigin) {
  Rend_PutText(doc, "a\tb");
  draw();
  // "a" is 7 wide, the space 6: the stop is at 48.
  EXPECT_EQ(RecTexts(rec), "a@0,0 b@48,0");
  // The widest extent is the stop at 48 plus the 7 pixels of "b".
  EXPECT_EQ(Rend_MaxWidth(doc), 55);

  Rend_Clear(doc);
  Rend_PutText(doc, "ab");
  Rend_TabTo(doc, 100);  // a column
  Rend_PutText(doc, "c\td");
  draw();
  // From the origin 100: "c" ends at 107, the next stop at 148.
  EXPECT_EQ(RecTexts(rec), "ab@0,0 c@100,0 d@148,0");
  // The move to a column reads as a tab in the text, the same as a typed one.
  EXPECT_EQ(all_text(doc), "ab\tc\td");

  // A font without a visible space still separates tab columns, every 8 pixels.
  Rend_Clear(doc);
  uint32_t narrow = RecFont(5, 0, 10);
  Rend_OpenFont(doc, narrow);
  Rend_PutText(doc, "a\tb");
  Rend_CloseFont(doc);
  EXPECT_EQ(Rend_MaxWidth(doc), 13);
}

TEST_F(Rend, EmptyLineHasTheHeightOfASpaceInTheCurrentFont) {
  uint32_t big = RecFont(10, 9, 30);
  Rend_OpenFont(doc, big);
  Rend_PutText(doc, "\n\n");
  Rend_CloseFont(doc);
  EXPECT_EQ(Rend_LineRect(doc, 0).bottom, 30);
  EXPECT_EQ(Rend_LineRect(doc, 1).top, 30);
  EXPECT_EQ(Rend_LineRect(doc, 1).bottom, 60);
  // Two line feeds make three lines, but the open last line is empty and adds no height.
  EXPECT_EQ(Rend_TotalHeight(doc), 60);
}

// "#RRGGBB" is stored with red in the low byte, so #FF0000 becomes 0x0000FF. Plain numbers are
// taken as they are, with C prefixes: 255 is decimal, 0x00FF00 hexadecimal and 010 octal 8.
// Unknown tag names are dropped and still succeed, while an unknown font or image name stops the
// parse, returns false and keeps the text before it. After a colour value, whatever follows the
// space is ordinary text.
TEST_F(Rend, MarkupTags) {
  uint32_t known = RecBitmap(16, 20);
  // A result of 0 means the image is unknown, which is what makes the "missing" case fail. The
  // lambda captures nothing, so it converts to a plain function pointer.
  Rend_SetImageLoader(
      [](const char* name) -> uint32_t { return strcmp(name, "arrow") ? 0 : RecBitmap(16, 20); });
  (void)known;
  struct Case {
    const char* markup;
    bool ok;
    const char* elements;
  } cases[] = {
      {"<color #FF0000>r</color>", true, "<c0000FF T(r) >c"},
      {"<color 255>", true, "<c0000FF"},
      {"<color 0x00FF00>", true, "<c00FF00"},
      {"<color 010>", true, "<c000008"},
      {"<paper bgcolor>", true, "<pC8D0D4"},
      {"<PAPER #123456>", true, ""},  // tag names are case-sensitive
      {"<font big>B</font><font Small>s</font>", true, "<f4 T(B) >f <f5 T(s) >f"},
      {"a<font huge>b", false, "T(a)"},
      {"a<image missing>b", false, "T(a)"},
      {"<image arrow>x", true, "IM T(x)"},
      {"<b>bold</b>", true, "T(bold)"},
      {"<color #FFFFFF extra>t", true, "<cFFFFFF T( extra>t)"},
      {"a < b", true, "T(a )"},                    // the tag name is "b"
      {"</color></font></paper>x", true, "T(x)"},  // nothing is open: ignored
      {"<", true, ""},
  };
  for (const Case& c : cases) {
    Rend_Clear(doc);
    EXPECT_EQ(Rend_PutMarkup(doc, c.markup), c.ok) << c.markup;
    EXPECT_EQ(elems(doc), c.elements) << c.markup;
  }
  // The colour's bytes: kind 12, then 0x000000FF little-endian.
  Rend_Clear(doc);
  Rend_PutMarkup(doc, "<color #FF0000>");
  Rend_Flush(doc);
  ASSERT_EQ(doc->len, 5u);
  // Both strings are given their length, because the element holds zero bytes that would end a C
  // string early.
  EXPECT_EQ(std::string((const char*)doc->data, 5), std::string("\x0C\xFF\x00\x00\x00", 5));
  EXPECT_EQ(doc->data[5], 0) << "the buffer is always followed by a NUL";
}

// The arguments are inserted before the mark-up is parsed, so a tag inside a %s argument takes
// effect: "<color 255>x" opens a colour here rather than showing as text.
TEST_F(Rend, PrintfFormatsFirstAndKeepsLongResultsWhole) {
  Rend_Printf(doc, "<color 65280>%i</color> %s", 7, "<color 255>x");
  EXPECT_EQ(elems(doc), "<c00FF00 T(7) >c T( ) <c0000FF T(x)");
  Rend_Clear(doc);
  std::string path(1000, 'p');
  Rend_Printf(doc, "<font gui>%s</font>", path.c_str());
  EXPECT_EQ(elems(doc), "<f1 T(" + path + ") >f");
}

TEST_F(Rend, ExcessOpensAndUnmatchedClosesAreIgnored) {
  // Twelve opens of each: ten stay, the two extra ones and their closes are dropped.
  std::string m;
  for (int i = 0; i < 12; i++) m += "<font gui><color 1><paper 2>";
  m += "deep";
  for (int i = 0; i < 12; i++) m += "</paper></color></font>";
  // By now nothing is left open, so these three closes must add no element; the counts of 10 below
  // would show them.
  m += "</font></color></paper>out";
  EXPECT_TRUE(Rend_PutMarkup(doc, m.c_str()));
  for (int i = 0; i < 12; i++) Rend_OpenTag(doc, 0, true);
  Rend_PutText(doc, "t");
  // One close more than there were opens, which must be ignored as well.
  for (int i = 0; i < 13; i++) Rend_CloseTag(doc);
  std::string e = elems(doc);
  auto count = [&](const std::string& what) {
    size_t n = 0;
    for (size_t at = e.find(what); at != std::string::npos; at = e.find(what, at + 1)) n++;
    return n;
  };
  EXPECT_EQ(count("<f1"), 10u);
  EXPECT_EQ(count(">f"), 10u);
  EXPECT_EQ(count("<c"), 10u);
  EXPECT_EQ(count(">c"), 10u);
  EXPECT_EQ(count("<p"), 10u);
  EXPECT_EQ(count(">p"), 10u);
  EXPECT_EQ(count("<t"), 10u);
  EXPECT_EQ(count(">t"), 10u);
  // The dropped opens used up no index, so after tags 0 to 9 the next one is 10.
  EXPECT_EQ(Rend_OpenTag(doc, 0, false), 10);
  draw();
  const RecOp* out = drawn("out");
  ASSERT_NE(out, nullptr);
  EXPECT_EQ(out->font, 0u) << "every font was closed again";
  EXPECT_EQ(out->colour, 0u);
}

// The blend in force when a colour is opened is worked into the stored value, and later changes
// don't touch it. Weight 255 gives the blend colour itself, 128 turns black towards white into
// 0x808080, and 0 leaves the colour alone. The top byte of 0xFF123456 is removed, or hex would
// print eight digits.
TEST_F(Rend, BlendAppliesToColoursAndPapersWhenPut) {
  Rend_SetBlend(doc, 255, 0x000000);
  Rend_OpenColor(doc, 0xFFFFFF);
  Rend_SetBlend(doc, 128, 0xFFFFFF);
  Rend_OpenPaper(doc, 0x000000);
  Rend_SetBlend(doc, 0, 0);
  Rend_OpenColor(doc, 0xFF123456);
  EXPECT_EQ(elems(doc), "<c000000 <p808080 <c123456");
}

TEST_F(Rend, TagsCountPendingTextAndCloseAtTheirEnd) {
  Rend_PutText(doc, "ab");
  int32_t t = Rend_OpenTag(doc, 42, true);
  Rend_PutText(doc, "cd");
  Rend_CloseTag(doc);
  EXPECT_EQ(elems(doc), "T(ab) <t0 T(cd) >t");
  EXPECT_EQ(doc->tags[t].start, 0u) << "pending text counts as part of the tag";
  // The close element is the last one in the buffer, so the tag's range reaches past it to the end
  // of the data.
  EXPECT_EQ(doc->tags[t].end, Rend_DataLength(doc));
  EXPECT_EQ(Rend_TagParam(doc, t), 42u);
  EXPECT_EQ(Rend_TagParam(doc, -1), 0u);
  EXPECT_EQ(doc->tags[t].flags, RTF_CLICKABLE);
  Rend_SetTagSelected(doc, t, true);
  // Index -1 stands for no tag: selecting it does nothing, and its parameter above reads as 0.
  Rend_SetTagSelected(doc, -1, true);
  EXPECT_EQ(doc->tags[t].flags, RTF_CLICKABLE | RTF_SELECTED);
  Rend_ClearTagSelection(doc);
  EXPECT_EQ(doc->tags[t].flags, RTF_CLICKABLE);
}

TEST_F(Rend, LineFlagsFollowWhatCrossesTheLineEnd) {
  Rend_PutMarkup(doc, "<color 1>a</color>\n<color 2>b\nc</color>\n<font gui>d\n</font>\n");
  Rend_OpenTag(doc, 0, false);
  Rend_PutText(doc, "e\n");
  Rend_CloseTag(doc);
  Rend_PutText(doc, "f");
  EXPECT_EQ(Rend_LineCount(doc), 7);
  struct Want {
    int line;
    uint8_t flags;
  } want[] = {{0, 0},         {1, LNF_COLORS}, {2, LNF_COLORS}, {3, LNF_FONTS},
              {4, LNF_FONTS}, {5, LNF_TAGS},   {6, LNF_TAGS}};
  for (const Want& w : want) EXPECT_EQ(doc->lines[w.line].flags, w.flags) << w.line;
}

TEST_F(Rend, AlignmentPositionsEveryLine) {
  Rend_PutText(doc, "aaaa\naa\n");  // widths 28, 14, 0; heights 13
  struct Case {
    int h, v;
    int x0, x1, y0;
  } cases[] = {
      {0, 0, 10, 10, 20},  {1, 0, 91, 98, 20}, {2, 0, 172, 186, 20},
      {0, 1, 10, 10, 97},  // (20 + 200) / 2 - 26 / 2: the open last line is empty
      {0, 2, 10, 10, 174}, {0, 7, 10, 10, 0},
  };
  for (const Case& c : cases) {
    Rend_Align(doc, 10, 20, 200, 200, c.h, c.v);
    EXPECT_EQ(Rend_LineRect(doc, 0).left, c.x0) << c.h << c.v;
    EXPECT_EQ(Rend_LineRect(doc, 1).left, c.x1) << c.h << c.v;
    EXPECT_EQ(Rend_LineRect(doc, 0).top, c.y0) << c.h << c.v;
    EXPECT_EQ(Rend_LineRect(doc, 1).top, Rend_LineRect(doc, 0).top + 13);
  }
  // Any other horizontal value keeps the previous line's x: all take line 0's last position.
  Rend_Align(doc, 10, 20, 200, 200, 2, 0);
  Rend_Align(doc, 0, 0, 0, 0, 3, 0);
  EXPECT_EQ(Rend_LineRect(doc, 0).left, 172);
  EXPECT_EQ(Rend_LineRect(doc, 1).left, 172);
  EXPECT_EQ(Rend_LineRect(doc, 2).left, 172);
  Rend_SetScroll(doc, 2, 5);
  // Index -1 means the last line, and scrolling is subtracted from the position: 172 - 2 = 170.
  EXPECT_EQ(Rend_LineRect(doc, -1).left, 170);
  EXPECT_EQ(Rend_LineY(doc, 1), 13 - 5);
}

TEST_F(Rend, HoveredLinkIsRedAndUnderlinedAndTheClassCursorComesBack) {
  Rend_PutText(doc, "see ");
  Rend_Flush(doc);  // or the pending "see " would count as part of the link
  int32_t link = Rend_OpenTag(doc, 1, true);
  Rend_PutText(doc, "link");
  Rend_CloseTag(doc);
  Rend_PutText(doc, " here ");
  // Flushed for the same reason as above: " here " would otherwise belong to the label's tag.
  Rend_Flush(doc);
  int32_t plain = Rend_OpenTag(doc, 2, false);
  Rend_PutText(doc, "label");
  Rend_CloseTag(doc);
  RendHoverChange ch;
  // "see " is 7 * 3 + 6 = 27 wide; the link runs to 55.
  EXPECT_EQ(Rend_HoverAt(doc, 30, 5, &ch), link);
  EXPECT_TRUE(ch.changed);
  EXPECT_FALSE(ch.has_old);
  ASSERT_TRUE(ch.has_new);
  EXPECT_EQ(ch.new_rect.left, 27);
  EXPECT_EQ(ch.new_rect.right, 55);
  // The rectangle reaches one pixel below the 13-pixel line.
  EXPECT_EQ(ch.new_rect.bottom, 14);
  draw();
  const RecOp* t = drawn("link");
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(t->colour, 0x0000FFu);
  EXPECT_EQ(drawn(" here ")->colour, 0u);
  int lines = 0;
  for (const RecOp& op : rec.ops)
    if (op.kind == RecOp::Line) {
      lines++;
      EXPECT_EQ(op.x, 27);
      EXPECT_EQ(op.x1, 55);
      EXPECT_EQ(op.y, 12);  // baseline - 1
    }
  EXPECT_EQ(lines, 1);
  // Onto a tag that is not clickable: no hot tag, the old rectangle is repainted.
  EXPECT_EQ(Rend_HoverAt(doc, 100, 5, &ch), -1);
  EXPECT_TRUE(ch.changed && ch.has_old && !ch.has_new);
  // Rend_HitTag finds tags of either kind, while Rend_HoverAt reports just the clickable ones.
  EXPECT_EQ(Rend_HitTag(doc, 100, 5, false), plain);
  EXPECT_EQ(Rend_HoverAt(doc, 2, 5, &ch), -1);
  // Nothing was hot before and nothing is now, so there is nothing to repaint.
  EXPECT_FALSE(ch.changed);
}

TEST_F(Rend, SelectionAcrossRunsIsWhiteOnRed) {
  Rend_PutText(doc, "hello ");
  Rend_OpenColor(doc, 0x00FF00);
  Rend_PutText(doc, "world");
  Rend_CloseColor(doc);
  Rend_PutText(doc, "\tend");
  Rend_Flush(doc);
  // From "llo" to "wor": offsets of the characters.
  uint32_t a = Rend_HitOffset(doc, 14, 5, false), b = Rend_HitOffset(doc, 41 + 21, 5, false);
  EXPECT_EQ(text_of(doc, a, b), "llo wor");
  // The ends are given in reverse on purpose: either order must select the same range.
  Rend_SetSelection(doc, b, a);
  draw();
  struct Want {
    const char* text;
    uint32_t colour;
    int32_t paper;
  } want[] = {{"he", 0, -1},
              {"llo ", 0xFFFFFF, 0x0000FF},
              {"wor", 0xFFFFFF, 0x0000FF},
              {"ld", 0x00FF00, -1},
              {"end", 0, -1}};
  size_t i = 0;
  for (const RecOp& op : rec.ops) {
    if (op.kind != RecOp::Text) continue;
    // Stops the test before it reads past the expected runs; the count after the loop catches runs
    // that were never drawn.
    ASSERT_LT(i, std::size(want));
    EXPECT_EQ(op.text, want[i].text);
    EXPECT_EQ(op.colour, want[i].colour) << op.text;
    EXPECT_EQ(op.paper, want[i].paper) << op.text;
    i++;
  }
  EXPECT_EQ(i, std::size(want));
  // A selected tag draws in the selection colours too.
  Rend_SetSelection(doc, REND_OPEN, REND_OPEN);
  Rend_Clear(doc);
  int32_t t = Rend_OpenTag(doc, 0, false);
  Rend_PutText(doc, "sel");
  Rend_CloseTag(doc);
  Rend_PutText(doc, "not");
  Rend_SetTagSelected(doc, t, true);
  draw();
  EXPECT_EQ(drawn("sel")->paper, 0x0000FF);
  EXPECT_EQ(drawn("not")->paper, -1);
  // An empty selection inside the selected tag's text changes nothing.
  uint32_t inside = (uint32_t)Rend_HitOffset(doc, 8, 5, false);
  Rend_SetSelection(doc, inside, inside);
  draw();
  for (const RecOp& op : rec.ops) {
    if (op.kind == RecOp::Text && op.text != "not") {
      EXPECT_EQ(op.paper, 0x0000FF) << op.text;
    }
  }
  EXPECT_EQ(drawn("not")->paper, -1);
}

// The order drawn is "a", the tab's fill from 7 to 48, "b", the inline image, "c" and then the
// overlay. The overlay takes no width: "c" starts at 55 + 10 + 5 = 70, after the image and the
// skip.
TEST_F(Rend, PaperFillsTabGapsAndOverlaysComeLast) {
  uint32_t bmp = RecBitmap(10, 8);
  Rend_OpenPaper(doc, 0x00FFFF);
  Rend_PutText(doc, "a\tb");
  Rend_ClosePaper(doc);
  Rend_Overlay(doc, 3, 2, bmp);
  Rend_Image(doc, bmp);
  Rend_Skip(doc, 5);
  Rend_PutText(doc, "c");
  draw();
  // Guards the fixed index 1 and the index counted back from the end, which would otherwise read
  // outside the record.
  ASSERT_GE(rec.ops.size(), 5u);
  EXPECT_EQ(rec.ops[1].kind, RecOp::Fill);
  EXPECT_EQ(rec.ops[1].x, 7);
  EXPECT_EQ(rec.ops[1].x1, 48);
  EXPECT_EQ(rec.ops[1].colour, 0x00FFFFu);
  EXPECT_EQ(drawn("a")->paper, 0x00FFFF);
  // The inline image sits on the baseline (line height 13), the overlay at the line top + dy.
  const RecOp& last = rec.ops.back();
  EXPECT_EQ(last.kind, RecOp::Image);
  EXPECT_EQ(last.x, 55 + 3);
  EXPECT_EQ(last.y, 2);
  EXPECT_EQ(rec.ops[rec.ops.size() - 3].kind, RecOp::Image);
  EXPECT_EQ(rec.ops[rec.ops.size() - 3].y, 13 - 8);
  EXPECT_EQ(drawn("c")->x, 55 + 10 + 5);
}

TEST_F(Rend, LinesOutsideTheClipAreSkippedButWhatCrossesThemIsKept) {
  Rend_OpenColor(doc, 0x112233);  // stays open over every line
  Rend_OpenFont(doc, 4);          // BIG: 42 high
  Rend_CloseFont(doc);
  Rend_PutText(doc, "first\n");
  for (int i = 0; i < 1000; i++) Rend_PutText(doc, "line\n");
  Rend_OpenFont(doc, 1);
  Rend_PutText(doc, "crossing\n");
  for (int i = 0; i < 1000; i++) Rend_PutText(doc, "more\n");
  Rend_PutText(doc, "last");
  int32_t n = Rend_LineCount(doc);
  EXPECT_EQ(n, 2003);
  Rend_Align(doc, 0, 0, 400, 200, 0, 0);
  Rend_SetScroll(doc, 0, Rend_TotalHeight(doc) - 26);
  draw({0, 0, 400, 26});
  EXPECT_LE(RendLinesScanned, 6u) << "lines outside the clip box were scanned";
  const RecOp* last = drawn("last");
  ASSERT_NE(last, nullptr);
  EXPECT_EQ(last->colour, 0x112233u);
  EXPECT_EQ(last->font, 1u) << "the font opened many lines above is in force";
  // The document's bottom is scrolled to 26 and the last line is 11 high in font 1, so it starts
  // at 15.
  EXPECT_EQ(last->y, 26 - 11);
  EXPECT_EQ(drawn("line"), nullptr);
}

TEST_F(Rend, TallDocumentsKeepTheirPositions) {
  for (int i = 0; i < 5000; i++) Rend_PutText(doc, "row\n");
  // 5000 lines of 13 pixels: far beyond a 16-bit coordinate.
  EXPECT_EQ(Rend_TotalHeight(doc), 65000);
  // 4999 * 13 = 64987, so y = 64990 lies in the last line with text. Scrolling by 64987 below
  // brings that line to the top of the clip box.
  EXPECT_EQ(Rend_HitLine(doc, 3, 64990, false), 4999);
  EXPECT_EQ(Rend_HitOffset(doc, 8, 64990, false), (int32_t)Rend_LineStart(doc, 4999) + 5 + 1);
  Rend_SetScroll(doc, 0, 64987);
  draw({0, 0, 100, 13});
  EXPECT_EQ(RecTexts(rec), "row@0,0");
}

TEST_F(Rend, HitOffsetAndHitLine) {
  Rend_PutText(doc, "abc\tx\nsecond");
  Rend_Align(doc, 10, 0, 0, 0, 0, 0);
  uint32_t l1 = Rend_LineStart(doc, 1);
  struct Case {
    int x, y;
    bool nearest;
    int32_t want;
  } cases[] = {
      {10, 5, false, 5},
      {16, 5, false, 5},
      {17, 5, false, 6},   // first two characters
      {32, 5, false, 8},   // inside the tab
      {58, 5, false, 14},  // "x"
      {90, 5, false, -1},
      {90, 5, true, 15},  // past the end: the EOL
      {0, 5, false, 5},   // left of the line
      {12, 20, false, (int32_t)l1 + 5},
      {500, 20, true, (int32_t)Rend_DataLength(doc)},  // the last line has no EOL
      {12, 500, false, -1},
      {12, 500, true, (int32_t)l1 + 5},  // below every line
      {12, -3, false, 0},
  };
  for (const Case& c : cases)
    EXPECT_EQ(Rend_HitOffset(doc, c.x, c.y, c.nearest), c.want) << c.x << "," << c.y;
  EXPECT_EQ(Rend_HitLine(doc, 0, 20, true), 1);
  EXPECT_EQ(Rend_HitLine(doc, 0, 20, false), -1);  // left of the line
  EXPECT_EQ(Rend_HitLine(doc, 11, 20, false), 1);
  EXPECT_EQ(Rend_HitLine(doc, 11, 500, false), -1);
  EXPECT_EQ(Rend_HitLine(doc, 11, 500, true), 1);
  EXPECT_EQ(Rend_HitLine(doc, 11, -1, true), -1);
  RenderDoc* empty = Rend_Create();
  // With no content there is no nearest position either.
  EXPECT_EQ(Rend_HitOffset(empty, 0, 0, true), -1);
  RendRect r;
  EXPECT_FALSE(Rend_TagRect(empty, 0, &r));
  Rend_Destroy(empty);
}

TEST_F(Rend, HitOffsetMeasuresInTheFontsOpenedOnEarlierLines) {
  Rend_OpenFont(doc, 4);  // BIG: 20 per character
  Rend_PutText(doc, "x\nabc");
  EXPECT_EQ(Rend_HitOffset(doc, 45, 50, false), (int32_t)Rend_LineStart(doc, 1) + 5 + 2);
  // Building goes on in the font that was open.
  Rend_PutText(doc, "d");
  // Four characters at 20 each. Had the hit test left the default font in force, "d" would add
  // only 7 and the line would end at 67.
  EXPECT_EQ(Rend_LineRect(doc, 1).right, 80);
}

// Without nearest mode, the innermost tag under the point wins. With it, a point outside is
// compared with where the tags end: from x = 5 the inner tag's end at 54 is closer than the
// outer's at 74, although the outer tag starts closer.
TEST_F(Rend, HitTagTakesTheInnermostAndInNearestModeTheNearestEnd) {
  Rend_PutText(doc, "aa ");
  Rend_Flush(doc);
  int32_t outer = Rend_OpenTag(doc, 1, true);
  Rend_PutText(doc, "bb ");
  Rend_Flush(doc);
  int32_t inner = Rend_OpenTag(doc, 2, true);
  Rend_PutText(doc, "cc");
  Rend_CloseTag(doc);
  Rend_PutText(doc, " dd");
  Rend_CloseTag(doc);
  int32_t later = Rend_OpenTag(doc, 3, true);
  Rend_PutText(doc, "ee");
  Rend_CloseTag(doc);
  Rend_PutText(doc, "                  ff");
  // x: "aa " 0-20, "bb " 20-40, "cc" 40-54, " dd" 54-74, "ee" 74-88, spaces, "ff".
  struct Case {
    int x;
    bool nearest;
    int32_t want;
  } cases[] = {{45, false, inner}, {25, false, outer}, {60, false, outer}, {80, false, later},
               {5, false, -1},     {5, true, inner},   {250, true, later}};  // the nearest end
  for (const Case& c : cases) EXPECT_EQ(Rend_HitTag(doc, c.x, 3, c.nearest), c.want) << c.x;
}

TEST_F(Rend, TagRectangles) {
  Rend_PutText(doc, "ab");
  Rend_Flush(doc);
  int32_t one = Rend_OpenTag(doc, 0, true);
  Rend_PutText(doc, "cd");
  Rend_CloseTag(doc);
  Rend_PutText(doc, "ef\n");
  Rend_Flush(doc);
  int32_t first = Rend_OpenTag(doc, 0, true);  // at the very start of the second line
  Rend_PutText(doc, "gh");
  Rend_CloseTag(doc);
  Rend_PutText(doc, "\nlonger line\n");
  Rend_Flush(doc);
  int32_t span = Rend_OpenTag(doc, 0, true);
  Rend_PutText(doc, "x\nyyy");
  Rend_CloseTag(doc);
  Rend_Align(doc, 5, 0, 0, 0, 0, 0);
  struct Case {
    int32_t tag;
    RendRect want;
  } cases[] = {
      {one, {19, 0, 33, 14}},
      {first, {5, 13, 19, 27}},
      {span, {5, 39, 5 + 21, 66}},
  };
  for (const Case& c : cases) {
    RendRect r;
    ASSERT_TRUE(Rend_TagRect(doc, c.tag, &r)) << c.tag;
    EXPECT_EQ(r.left, c.want.left) << c.tag;
    EXPECT_EQ(r.top, c.want.top) << c.tag;
    EXPECT_EQ(r.right, c.want.right) << c.tag;
    EXPECT_EQ(r.bottom, c.want.bottom) << c.tag;
  }
  EXPECT_EQ(Rend_TagLineY(doc, first), 13);
  RendRect r;
  EXPECT_FALSE(Rend_TagRect(doc, -1, &r));
}

TEST_F(Rend, TextRangesAndCharacterPositions) {
  Rend_PutText(doc, "ab\r\n");
  Rend_TabTo(doc, 10);
  Rend_TabTo(doc, 40);
  Rend_Skip(doc, 3);
  Rend_PutText(doc, "cd");
  Rend_Flush(doc);
  // On this line the first column move reads as a space, the second as a tab and the skip as a
  // space.
  EXPECT_EQ(all_text(doc), "ab\r\n \t cd");
  uint32_t len = Rend_DataLength(doc);
  // Offset 6 is the "b", one past the first run's 5-byte header, and len - 1 leaves out the "d".
  EXPECT_EQ(text_of(doc, len - 1, 6), "b\r\n \t c");  // either order, cut inside the runs
  EXPECT_EQ(text_of(doc, 0, 0), "");
  // Positions: a b CR EOL SKIP c d -> 0..6; TAB_d counts none.
  struct Case {
    uint32_t pos;
  } cases[] = {{0}, {1}, {2}, {3}, {4}, {5}, {6}};
  for (const Case& c : cases)
    EXPECT_EQ(Rend_OffsetToChar(doc, Rend_CharToOffset(doc, c.pos)), c.pos) << c.pos;
  EXPECT_EQ(Rend_CharToOffset(doc, 1), 6u);
  // A position past the end is cut to the data length, and that offset maps back to 7, one after
  // the last position.
  EXPECT_EQ(Rend_CharToOffset(doc, 99), len);
  EXPECT_EQ(Rend_OffsetToChar(doc, len), 7u);
}

TEST_F(Rend, LineParamsAndTheirAssertions) {
  Rend_PutText(doc, "a\nb\nc");
  Rend_SetLineParam(doc, 1, 11);
  Rend_FillLineParams(doc, 99);
  EXPECT_EQ(Rend_GetLineParam(doc, 0), 99u);
  EXPECT_EQ(Rend_GetLineParam(doc, 1), 11u);
  EXPECT_FALSE(Rend_HasLineParam(doc, -1));
  Rend_SetLineParam(doc, -1, 5);
  EXPECT_EQ(Rend_GetLineParam(doc, 2), 5u);
  EXPECT_THROW(Rend_LineRect(doc, 3), Fatal);
  try {
    // Negative indexes count back from the end, so with three lines -4 lies before the first and
    // must fail the range check.
    Rend_LineRect(doc, -4);
  } catch (const Fatal& f) {
    EXPECT_NE(std::string(f.what()).find("index < dd->linenum"), std::string::npos) << f.what();
  }
  Rend_Clear(doc);
  Rend_PutText(doc, "x");
  try {
    Rend_GetLineParam(doc, 0);
    ADD_FAILURE() << "no assertion";
  } catch (const Fatal& f) {
    // The message holds the assertion's source text, so the search string must match it down to
    // the spaces.
    EXPECT_NE(std::string(f.what()).find("dd->lines [index].flags & LNF_PARAM"), std::string::npos);
  }
}

TEST_F(Rend, PageStepAndEqualLineHeights) {
  for (int i = 0; i < 10; i++) Rend_PutText(doc, "l\n");  // 11 lines of 13
  struct Case {
    int32_t line;
    int dy;
    int32_t want;
  } cases[] = {{0, 40, 2},    {0, 5, 0},    {3, 0, 3},
               {-1, 100, 10}, {10, -40, 7},  // the open last line is 0 high
               {5, -5, 5},    {11, 10, -1}, {-12, 0, -1}};
  for (const Case& c : cases)
    EXPECT_EQ(Rend_PageStep(doc, c.line, c.dy), c.want) << c.line << " " << c.dy;

  RenderDoc* other = Rend_Create();
  Rend_OpenFont(other, 4);
  Rend_PutText(other, "x\ny");
  // Lines are paired by index and both take the greater height: the 13-pixel lines of doc grow to
  // the 42 of the other document.
  Rend_EqualLineHeights(doc, other);
  EXPECT_EQ(Rend_LineRect(doc, 1).top, 42);
  EXPECT_EQ(Rend_LineRect(doc, 2).top, 84);
  EXPECT_EQ(Rend_LineRect(other, 1).bottom, 84);
  // The fixture destroys only doc, so this one must go here or the leak check in TearDown fails.
  Rend_Destroy(other);
}

}  // namespace
