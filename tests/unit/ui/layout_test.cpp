// The layout script: texts to trees or to the exact error message, and the value syntaxes.
#include "ui/layout.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Holders are containers anywhere; sections are leaves below some holder.
int test_factory(LayoutNode* node, const char* class_name, void*) {
  // The comparison is exact, so "Holder" is refused while "holder" is accepted. The kind is set
  // here because the parser knows only containers and leaves; dump later tells the elements apart
  // by it.
  if (!strcmp(class_name, "holder")) {
    node->kind = LAYOUT_Holder;
    return LAYOUT_Container;
  }
  if (!strcmp(class_name, "section")) {
    // Walks up through the parents, so the parser must have linked the node to its parent before
    // it asks the factory. A section directly below the root finds no holder and is refused.
    for (LayoutNode* n = node->parent; n; n = n->parent)
      if (n->kind == LAYOUT_Holder) {
        node->kind = LAYOUT_Section;
        return LAYOUT_Leaf;
      }
  }
  // The parser turns this refusal into the message "Cannot create #name here".
  return LAYOUT_CannotCreate;
}

// H{id=a,x=}[S{..}] for each child of the root, in order.
std::string dump(const LayoutNode* n) {
  std::string out;
  for (int i = 0; i < n->childnum; i++) {
    const LayoutNode* c = n->children[i];
    // Checks the link back to the parent on the way, since the text built here would not show a
    // wrong one.
    EXPECT_EQ(c->parent, n);
    out += c->kind == LAYOUT_Holder ? "H{" : "S{";
    // The parameters end with an entry whose name is null, so even an element without parameters
    // needs that entry. The first one gets no comma before it.
    for (const LayoutParam* p = c->params; p->name; p++)
      out += std::string(p == c->params ? "" : ",") + p->name + "=" + p->value;
    out += "}";
    if (c->kind == LAYOUT_Holder) out += "[" + dump(c) + "]";
  }
  return out;
}

// The tree's dump, or "error: message @line".
std::string parse(const std::string& text) {
  LayoutError e;
  // On failure there is no tree to free and the error holds the message and line. On success the
  // caller owns the tree and must release it with Layout_FreeTree, here after dump has copied its
  // strings.
  LayoutNode* root = Layout_Parse(text.c_str(), test_factory, nullptr, &e);
  if (!root) return "error: " + std::string(e.message) + " @" + std::to_string(e.line);
  EXPECT_EQ(root->parent, nullptr);
  EXPECT_EQ(root->kind, LAYOUT_Root);
  std::string out = dump(root);
  Layout_FreeTree(root);
  return out;
}

TEST(LayoutScript, TextsGiveTreesOrTheirErrorMessage) {
  // 259 characters is the longest word accepted, quoted or not; one more is an error.
  const std::string w259(259, 'w'), w260(260, 'w');
  struct Case {
    std::string text, want;
  } cases[] = {
      {"", ""},
      {"  <<only a comment>> \r\n\t<<and another>>\v\f", ""},
      {"<holder id=Main></holder>", "H{id=Main}[]"},
      {"<holder id=A group=Debug><section id=code width=50%>\n<section id=data></holder>",
       "H{id=A,group=Debug}[S{id=code,width=50%}S{id=data}]"},
      // Duplicates are all kept, in order; a name alone has the empty value.
      {"<holder id=a id=b framed><section framed></holder>", "H{id=a,id=b,framed=}[S{framed=}]"},
      // Comments between parameters, before '>', after '=' and between elements.
      {"<<c>><holder <<c>> id=<<c>>A <<c>>><<c>><section id=x<<c>>></holder>", "H{id=A}[S{id=x}]"},
      // Quoted words hold blanks, line breaks and delimiters; no escapes.
      {"<holder id=\"a b>c=\n:\"></holder>", "H{id=a b>c=\n:}[]"},
      {"<\"holder\" \"id\"=\"x\"></\"holder\">", "H{id=x}[]"},
      // A holder inside a holder is a holder of its own; its sections are its own.
      {"<holder id=o><holder id=i><section id=s></holder></holder>", "H{id=o}[H{id=i}[S{id=s}]]"},
      {"<holder id=" + w259 + "></holder>", "H{id=" + w259 + "}[]"},

      {"<holder><section id=\"\"></holder>", "error: Param value expected @1"},
      {"<holder><section id=></holder>", "error: Param value expected @1"},
      {"<holder><section id =code></holder>", "error: Param name expected @1"},
      {"<holder id<<c>>=A>", "error: Param name expected @1"},
      {"<holder a:b>", "error: Param name expected @1"},
      {"<holder\vid=a>", "error: Param name expected @1"},  // \v is a blank but no delimiter
      {"<holder id=A>", "error: Unexpected end of file @1"},
      {"<holder id=A", "error: Unexpected end of file @1"},
      {"<holder>\n<section id=a>\n", "error: Unexpected end of file @3"},
      {"<Holder>", "error: Cannot create #Holder here @1"},
      {"<section>", "error: Cannot create #section here @1"},
      {"<holder></holder>\n</holder>", "error: Cannot create #/holder here @2"},
      {"<holder><section></section></holder>",
       "error: Unexpected close tag class: holder -> section @1"},
      {"<holder></Holder>", "error: Unexpected close tag class: holder -> Holder @1"},
      {"<holder></ holder>", "error: Close tag name expected @1"},
      {"<holder></holder >", "error: Unterminated tag @1"},
      {"<holder></holder", "error: Unterminated tag @1"},
      {"text", "error: Unknown syntax @1"},
      {"<holder>\n\n  oops</holder>", "error: Unknown syntax @3"},
      {"<>", "error: Class name expected @1"},
      {"< <<c>> >", "error: Class name expected @1"},
      {"<holder> <<never closed", "error: Unexpected end of line @1"},
      {"<holder id=" + w260 + "></holder>", "error: Word longer than 259 characters @1"},
      {"<\"" + w260 + "\">", "error: Word longer than 259 characters @1"},
  };
  for (const Case& c : cases) EXPECT_EQ(parse(c.text), c.want) << c.text;
}

TEST(LayoutScript, MessageOfTwoLongWordsIsCutToItsBuffer) {
  std::string a(259, 'a'), b(259, 'b');
  LayoutError e;
  // Filled first, so that a message cut without its terminator would not compare equal.
  memset(e.message, 'x', sizeof e.message);
  std::string text = "<" + a + "></" + b + ">";
  // Accepts any class as a container, so that parsing gets as far as the close tag with the other
  // name; test_factory would refuse the first word.
  auto factory = [](LayoutNode*, const char*, void*) { return (int)LAYOUT_Container; };
  EXPECT_EQ(Layout_Parse(text.c_str(), factory, nullptr, &e), nullptr);
  // The whole message would be 28 + 259 + 4 + 259 = 550 characters, and the buffer keeps the first
  // LAYOUT_MESSAGE_SIZE - 1 of them.
  std::string want = "Unexpected close tag class: " + a + " -> " + b;
  EXPECT_EQ(std::string(e.message), want.substr(0, LAYOUT_MESSAGE_SIZE - 1));
}

TEST(LayoutScript, DeepNestingIsRefusedNotRecursedInto) {
  std::string text;
  // None of these elements is closed, so the depth grows with each one, and the error must come
  // from the depth limit and not from the end of the text.
  for (int i = 0; i < 100000; i++) text += "<holder>";
  EXPECT_EQ(parse(text), "error: Elements nested too deeply @1");
  text.clear();
  // Exactly LAYOUT_MAX_DEPTH levels are still accepted. Comparing the start of the dump is enough
  // to tell a tree from an error text.
  for (int i = 0; i < LAYOUT_MAX_DEPTH; i++) text += "<holder>";
  for (int i = 0; i < LAYOUT_MAX_DEPTH; i++) text += "</holder>";
  EXPECT_EQ(parse(text).substr(0, 5), "H{}[H");
}

TEST(LayoutValues, SizeRules) {
  // A percentage sets only rel, as 50% to 0.5; a plain number sets rel to 0 and min to itself; a
  // star gives -1 and 0. Trailing letters are ignored, as in "12px", but a word with no usable
  // number, or one too large like "1e999", changes neither value.
  struct Case {
    const char* word;
    float rel, min;  // starting from rel 7, min 9
  } cases[] = {
      {"50%", 0.5f, 9}, {"%50", 0.5f, 9}, {"%50%", 0.5f, 9},   {"120", 0, 120},  {"*", -1, 0},
      {"abc", 7, 9},    {"", 7, 9},       {" -2.5e1", 0, -25}, {"1.5", 0, 1.5f}, {".5%", 0.005f, 9},
      {"%", 7, 9},      {"1e999", 7, 9},  {"12px", 0, 12},     {"**", 7, 9},     {"3e", 0, 3},
  };
  for (const Case& c : cases) {
    // Start values that no rule produces, so an expected 7 or 9 means that the value was left
    // alone.
    float rel = 7, min = 9;
    Layout_ParseSize(c.word, &rel, &min);
    EXPECT_FLOAT_EQ(rel, c.rel) << c.word;
    EXPECT_FLOAT_EQ(min, c.min) << c.word;
  }
}

TEST(LayoutValues, TruthValues) {
  // Apart from the word true, the number's low byte decides: 0x100 and 256 leave 0 there, 0x101
  // leaves 1. A "#" means hexadecimal, so "#100" is 256 and false. A leading 0 means octal: "010"
  // is 8, while "08" stops at the 8 and gives 0.
  struct Case {
    const char* word;
    bool want;
  } cases[] = {{"true", true}, {"TRUE", true},  {"false", false}, {"FALSE", false}, {"", false},
               {"yes", false}, {"1", true},     {"0", false},     {"0x100", false}, {"0x101", true},
               {"#1", true},   {"#100", false}, {"  -1", true},   {"010", true},    {"08", false},
               {"256", false}, {"#", false},    {"0x", false}};
  for (const Case& c : cases) EXPECT_EQ(Layout_ParseBool(c.word), c.want) << c.word;
}

TEST(LayoutValues, ColourNamesOnly) {
  // Red is in the lowest byte and blue in the third, so RED is 0x0000FF. The whole word must be a
  // colour name; numbers and longer words are refused.
  struct Case {
    const char* word;
    uint32_t want;  // 0xDEAD: unchanged
  } cases[] = {{"White", 0xFFFFFF},  {"black", 0},          {"RED", 0x0000FF},
               {"blue", 0xFF0000},   {"cyan", 0xFFFF00},    {"green", 0x00FF00},
               {"yellow", 0x00FFFF}, {"magenta", 0xFF00FF}, {"#FFFFFF", 0xDEAD},
               {"0", 0xDEAD},        {"whitee", 0xDEAD}};
  for (const Case& c : cases) {
    // A refused word must leave this value as it is, so a caller can put its default here first.
    uint32_t colour = 0xDEAD;
    EXPECT_EQ(Layout_ParseColour(c.word, &colour), c.want != 0xDEAD) << c.word;
    EXPECT_EQ(colour, c.want) << c.word;
  }
}

}  // namespace
