// The layout script: a small tag language that declares holders (whole arrangements of the
// panel area) and the sections inside them. The parser builds a tree of LayoutNode records and
// asks a factory to make the object of each element as soon as its parameter list is closed;
// the value syntaxes (colour names, truth values, size rules) are read here too.
//
//   <<comment>>  <holder id=Debug group=Debug bgcolor=white>
//                  <section id=code width=60% top=screen>
//                </holder>
//
// Platform-free: the panel layout engine (ui/layoutgeo) is the factory and the only caller.
#pragma once
#include <cstdint>

// Longest word: the parser's word buffers hold 259 characters and the terminating NUL.
constexpr int LAYOUT_WORD_SIZE = 260;
// Error messages are formatted into this many bytes (longer ones are cut).
constexpr int LAYOUT_MESSAGE_SIZE = 264;
// Holders nest inside holders; deeper nesting than this is refused rather than recursed into.
constexpr int LAYOUT_MAX_DEPTH = 64;

enum LayoutKind : int { LAYOUT_Root = 0, LAYOUT_Holder = 1, LAYOUT_Section = 2 };

// What the factory answers for an element.
enum LayoutCreate : int {
  LAYOUT_CannotCreate = 0,  // "Cannot create #%s here"
  LAYOUT_Leaf = 1,          // created; no children and no close tag
  LAYOUT_Container = 2,     // created; children follow, then the close tag
};

struct LayoutParam {
  const char* name;   // null ends the list
  const char* value;  // "" for a parameter written without "=value"
};

struct LayoutNode {
  LayoutNode* parent;     // null for the root
  int32_t childnum;       // children, in file order
  LayoutNode** children;  // zone block of `childnum` pointers, or null
  LayoutParam* params;    // in file order, ended by a null name; null for the root
  char* text;             // zone block holding every name and value of `params`
  int kind;               // LayoutKind, set by the factory
  void* object;           // the Holder or Section made for the element
};

using LayoutFactory = int (*)(LayoutNode* node, const char* class_name, void* user);

struct LayoutError {
  char message[LAYOUT_MESSAGE_SIZE];  // one of the texts below, formatted
  int line;                           // 1-based line of the cursor when the error was found
};

// Parses NUL-terminated text. Returns the root, or null on a syntax error with `error` filled in
// (the tree built so far is freed; objects the factory made stay with it).
LayoutNode* Layout_Parse(const char* text, LayoutFactory factory, void* user, LayoutError* error);
// Frees the tree depth first: each node's children from the last to the first, then its child
// array, text block, parameter array and the node.
void Layout_FreeTree(LayoutNode* root);
// The value of the last parameter called `name`, or null.
const char* Layout_Param(const LayoutNode* node, const char* name);

// black red blue cyan green yellow magenta white, any case. False (colour unchanged) otherwise.
bool Layout_ParseColour(const char* word, uint32_t* colour);
// "true"/"false" in any case, else an integer ("#hex", "0x" hex, leading-0 octal, decimal)
// whose low 8 bits decide; no digit at all is false.
bool Layout_ParseBool(const char* word);
// "*": a star (rel -1, min 0). Otherwise an optional '%', a decimal number, an optional '%':
// with a '%' rel = number / 100 and min stays; without, min = number and rel = 0. No number, or
// one too large for a float, leaves both unchanged.
void Layout_ParseSize(const char* word, float* rel, float* min);
