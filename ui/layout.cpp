// The layout script parser and its value syntaxes.
//
//   Layout_Parse        skip blanks and comments, then elements until the end of the text
//     parse_element     '<' class params '>' -> factory -> (children '</' class '>')
//       read_word       a quoted word or a run of non-delimiters, at most 259 characters
//   Layout_FreeTree     depth first, last child first
#include "ui/layout.h"

#include <strings.h>

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/tab.h"
#include "core/zone.h"

namespace {

// Parser state: one cursor over one text (the program has one thread and parses once).
const char* text_start;     // the whole text, for line numbers
const char* cur;            // the cursor
LayoutFactory make_object;  // the factory and its argument
void* make_user;
LayoutError* failure;  // where the first error goes
BUFFER pairs;          // the parameters of the open tag, as NUL-terminated name, value, ...
int pairnum;           // how many pairs `pairs` holds

bool fail(const char* format, const char* a = nullptr, const char* b = nullptr) {
  // Two words of 259 characters do not fit the message: the format cuts them.
  snprintf(failure->message, sizeof failure->message, format, a, b);
  int line = 1;
  for (const char* p = text_start; p < cur; p++)
    if (*p == '\n') line++;
  failure->line = line;
  return false;
}

bool is_blank(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

bool is_delimiter(char c) {
  return c == '<' || c == '>' || c == '=' || c == ':' || c == '"' || c == '\n' || c == '\r' ||
         c == '\t' || c == ' ';
}

// Blanks and "<< ... >>" comments, in any mix.
bool skip() {
  for (;;) {
    while (is_blank(*cur)) cur++;
    if (cur[0] != '<' || cur[1] != '<') return true;
    const char* end = strstr(cur + 2, ">>");
    if (!end) {
      cur += strlen(cur);
      return fail("Unexpected end of line");
    }
    cur = end + 2;
  }
}

// Reads one word into `out` (LAYOUT_WORD_SIZE bytes). An empty word is a missing one, which the
// caller reports; a word that does not fit is an error of its own.
bool read_word(char* out) {
  const char* begin;
  const char* end;
  if (*cur == '"') {
    begin = cur + 1;
    end = strchr(begin, '"');
    if (end) {
      cur = end + 1;
    } else {
      end = begin + strlen(begin);
      cur = end;
    }
  } else {
    begin = cur;
    while (*cur && !is_delimiter(*cur)) cur++;
    end = cur;
  }
  size_t n = (size_t)(end - begin);
  if (n >= (size_t)LAYOUT_WORD_SIZE) {
    cur = begin;
    return fail("Word longer than 259 characters");
  }
  memcpy(out, begin, n);
  out[n] = 0;
  return true;
}

void add_child(LayoutNode* parent, LayoutNode* child) {
  parent->children =
      (LayoutNode**)zone_realloc(parent->children, sizeof(LayoutNode*) * (parent->childnum + 1));
  parent->children[parent->childnum++] = child;
}

// Moves the gathered pairs into the node: one text block and one pair array.
void store_params(LayoutNode* node) {
  uint32_t size = buf_length(&pairs);
  node->text = (char*)zone_alloc(size ? size : 1);
  if (size) memcpy(node->text, buf_data(&pairs), size);
  node->params = (LayoutParam*)zone_alloc(sizeof(LayoutParam) * (pairnum + 1));
  const char* p = node->text;
  for (int i = 0; i < pairnum; i++) {
    node->params[i].name = p;
    p += strlen(p) + 1;
    node->params[i].value = p;
    p += strlen(p) + 1;
  }
  node->params[pairnum] = {nullptr, nullptr};
}

bool parse_element(LayoutNode* parent, int depth) {
  if (!skip()) return false;
  if (!*cur) return true;
  if (*cur != '<') return fail("Unknown syntax");
  cur++;
  if (!skip()) return false;
  char class_name[LAYOUT_WORD_SIZE];
  if (!read_word(class_name)) return false;
  if (!class_name[0]) return fail("Class name expected");
  if (depth >= LAYOUT_MAX_DEPTH) return fail("Elements nested too deeply");

  LayoutNode* node = (LayoutNode*)zone_alloc(sizeof(LayoutNode));
  memset(node, 0, sizeof *node);
  node->parent = parent;
  add_child(parent, node);

  buf_set_length(&pairs, 0);
  pairnum = 0;
  for (;;) {
    if (!skip()) return false;
    if (*cur == '>') {
      cur++;
      break;
    }
    if (!*cur) return fail("Unexpected end of file");
    char name[LAYOUT_WORD_SIZE], value[LAYOUT_WORD_SIZE];
    if (!read_word(name)) return false;
    if (!name[0]) return fail("Param name expected");
    value[0] = 0;
    if (*cur == '=') {
      cur++;
      if (!skip()) return false;
      if (!read_word(value)) return false;
      if (!value[0]) return fail("Param value expected");
    }
    buf_append(&pairs, name, (uint32_t)strlen(name) + 1);
    buf_append(&pairs, value, (uint32_t)strlen(value) + 1);
    pairnum++;
  }
  store_params(node);

  int made = make_object(node, class_name, make_user);
  if (made == LAYOUT_CannotCreate) return fail("Cannot create #%s here", class_name);
  if (made != LAYOUT_Container) return true;

  for (;;) {
    if (!skip()) return false;
    if (cur[0] == '<' && cur[1] == '/') break;
    if (!*cur) return fail("Unexpected end of file");
    if (!parse_element(node, depth + 1)) return false;
  }
  cur += 2;
  char close_name[LAYOUT_WORD_SIZE];
  if (!read_word(close_name)) return false;
  if (!close_name[0]) return fail("Close tag name expected");
  if (*cur != '>') return fail("Unterminated tag");
  cur++;
  if (strcmp(close_name, class_name) != 0)
    return fail("Unexpected close tag class: %s -> %s", class_name, close_name);
  return true;
}

void free_node(LayoutNode* node) {
  for (int32_t i = node->childnum - 1; i >= 0; i--) free_node(node->children[i]);
  zone_free(node->children);
  zone_free(node->text);
  zone_free(node->params);
  zone_free(node);
}

// Decimal number of the size syntax: blanks, sign, digits with an optional point, exponent.
// Returns the characters read (0: no number).
size_t scan_decimal(const char* p) {
  const char* s = p;
  while (isspace((unsigned char)*s)) s++;
  if (*s == '+' || *s == '-') s++;
  size_t digits = 0;
  while (isdigit((unsigned char)*s)) s++, digits++;
  if (*s == '.') {
    s++;
    while (isdigit((unsigned char)*s)) s++, digits++;
  }
  if (!digits) return 0;
  if (*s == 'e' || *s == 'E') {
    const char* e = s + 1;
    if (*e == '+' || *e == '-') e++;
    if (isdigit((unsigned char)*e)) {
      while (isdigit((unsigned char)*e)) e++;
      s = e;
    }
  }
  return (size_t)(s - p);
}

int digit_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return 99;
}

// Reads digits of `base`; the value wraps modulo 2^32 (only its low byte is used).
bool read_integer(const char* p, int base, uint32_t* value) {
  bool any = false;
  for (; digit_value(*p) < base; p++) {
    *value = *value * (uint32_t)base + (uint32_t)digit_value(*p);
    any = true;
  }
  return any;
}

}  // namespace

LayoutNode* Layout_Parse(const char* text, LayoutFactory factory, void* user, LayoutError* error) {
  text_start = cur = text ? text : "";
  make_object = factory;
  make_user = user;
  failure = error;
  failure->message[0] = 0;
  failure->line = 0;
  buf_init(&pairs);
  pairnum = 0;

  LayoutNode* root = (LayoutNode*)zone_alloc(sizeof(LayoutNode));
  memset(root, 0, sizeof *root);
  bool ok = skip();
  while (ok && *cur) ok = parse_element(root, 0);
  buf_free(&pairs);
  if (!ok) {
    Layout_FreeTree(root);
    return nullptr;
  }
  return root;
}

void Layout_FreeTree(LayoutNode* root) {
  if (root) free_node(root);
}

const char* Layout_Param(const LayoutNode* node, const char* name) {
  const char* found = nullptr;
  if (node && node->params)
    for (const LayoutParam* p = node->params; p->name; p++)
      if (!strcmp(p->name, name)) found = p->value;
  return found;
}

bool Layout_ParseColour(const char* word, uint32_t* colour) {
  static const struct {
    const char* name;
    uint32_t rgb;  // red in the low byte
  } kColours[] = {{"black", 0x000000},   {"red", 0x0000FF},   {"blue", 0xFF0000},
                  {"cyan", 0xFFFF00},    {"green", 0x00FF00}, {"yellow", 0x00FFFF},
                  {"magenta", 0xFF00FF}, {"white", 0xFFFFFF}};
  for (const auto& c : kColours)
    if (!strcasecmp(word, c.name)) {
      *colour = c.rgb;
      return true;
    }
  return false;
}

bool Layout_ParseBool(const char* word) {
  if (!strcasecmp(word, "true")) return true;
  if (!strcasecmp(word, "false")) return false;
  uint32_t value = 0;
  bool any;
  if (word[0] == '#') {
    any = read_integer(word + 1, 16, &value);
  } else {
    const char* p = word;
    while (isspace((unsigned char)*p)) p++;
    bool negative = *p == '-';
    if (*p == '+' || *p == '-') p++;
    if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X') && digit_value(p[2]) < 16)
      any = read_integer(p + 2, 16, &value);
    else if (p[0] == '0')
      any = read_integer(p, 8, &value);
    else
      any = read_integer(p, 10, &value);
    if (negative) value = 0u - value;
  }
  return any && (value & 0xFF) != 0;
}

void Layout_ParseSize(const char* word, float* rel, float* min) {
  if (!strcmp(word, "*")) {
    *rel = -1.0f;
    *min = 0.0f;
    return;
  }
  const char* p = word;
  bool percent = false;
  if (*p == '%') {
    percent = true;
    p++;
  }
  size_t n = scan_decimal(p);
  if (!n) return;
  char number[LAYOUT_WORD_SIZE];
  if (n >= sizeof number) return;
  memcpy(number, p, n);
  number[n] = 0;
  float value = strtof(number, nullptr);
  // A number beyond the float range would put infinities into the geometry.
  if (!std::isfinite(value)) return;
  if (p[n] == '%') percent = true;
  if (percent) {
    *rel = value / 100.0f;
  } else {
    *min = value;
    *rel = 0.0f;
  }
}
