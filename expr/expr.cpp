// The expression parser.
//
// Sections:
//   state: the tokenizer, the error text, the shape counters
//   the tokenizer
//   type names (casts, "ptr", QK_GetType)
//   names: registers and the scoped symbol lookup
//   combining two operands
//   terms and their postfix operators
//   expressions (precedence climbing) and the entry points
//
// Flow: expr_evaluate -> next_token -> parse_expr (a term, then binary operators of rising
// precedence) -> parse_term (constants, names, "[..]", casts, unary operators, then "[]", "."
// and "->"). Each term is resolved at once against the program through exprtarget; there is
// no syntax tree.
#include "expr/expr.h"

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/umisc.h"
#include "expr/escape.h"
#include "expr/exprtarget.h"
#include "expr/modlookup.h"
#include "expr/regtable.h"
#include "expr/sym.h"

namespace {

// ---- state ------------------------------------------------------------------------------

// Token kinds; the numbers drive the precedence table.
enum TokenKind : int32_t {
  T_NONE = 0,  // no token: the tokenizer failed
  T_END = 1,
  T_ANGLE = 2,
  T_IDENT = 3,
  T_STRING = 4,
  T_WSTRING = 5,
  T_INT = 6,
  T_HEX = 7,
  T_FLOAT = 8,
  T_AMP = 9,
  T_STAR = 10,
  T_DOT = 11,
  T_ARROW = 12,
  T_TILDE = 13,
  T_OR = 14,
  T_XOR = 15,
  T_NE = 16,
  T_EQ = 17,
  T_NOT = 18,
  T_LOR = 19,
  T_LAND = 20,
  T_LE = 21,
  T_GE = 22,
  T_LT = 23,
  T_GT = 24,
  T_PLUS = 25,
  T_MINUS = 26,
  T_MUL = 27,
  T_DIV = 28,
  T_MOD = 29,
  T_SHL = 30,
  T_SHR = 31,
  T_LPAREN = 32,
  T_RPAREN = 33,
  T_LBRACKET = 34,
  T_RBRACKET = 35,
  T_LBRACE = 36,
  T_RBRACE = 37,
  T_QUEST = 38,
  T_COMMA = 39,
  T_COLON = 40,
  T_BACK = 41,
  T_FWD = 42,
};

struct Token {
  int32_t kind;
  uint64_t value;   // integers (decimal, octal, character constants) and hexadecimal ones
  double real;      // floating constants
  const char* raw;  // strings: the text between the quotes, in the evaluated text
  int32_t rawlen;
  char text[EXPR_TOKEN_MAX + 1];  // names and angle-bracket texts
};

const char* cursor;                   // next character of the text
Token tok;                            // the current token
char error_text[EXPR_ERROR_MAX + 1];  // message of the last failure
bool has_error;                       // error_text holds a message
int32_t quiet;                        // > 0 while a cast is only tried: failures leave no text
int32_t term_count;                   // terms parsed so far, minus one
int32_t first_memref;                 // term number of the first memory reference, or -1
int32_t last_ident;                   // term number of the last identifier resolved, or -1
int32_t nesting;                      // terms being parsed, one inside the other
int32_t dead;  // > 0 while parsing the side of && || ?: that is not taken: its reads and
               // divisions cannot fail the expression (they give 0)

constexpr int32_t FLOAT_TEXT_MAX = 511;  // longest floating constant
constexpr int32_t NESTING_MAX = 100;     // terms inside terms: bounds the parser's recursion
constexpr int32_t REG_NAME_MAX = 19;     // longer names are never registers

inline bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }
inline bool is_digit(char c) { return c >= '0' && c <= '9'; }
inline bool ident_start(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == '@' || c == '$';
}
inline bool ident_char(char c) { return ident_start(c) || is_digit(c); }
inline int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

HTYPE base(int32_t slot) { return type_base(slot); }

// ---- the tokenizer ------------------------------------------------------------------------

bool token_fail(const char* message) {
  expr_fail("%s", message);
  tok.kind = T_NONE;
  return false;
}

// Copies [start, end) as the token text; an over-long text is an error, never a cut that
// could name another symbol or module.
bool set_text(const char* start, const char* end) {
  size_t n = (size_t)(end - start);
  if (n > (size_t)EXPR_TOKEN_MAX) return token_fail("Token too long");
  memcpy(tok.text, start, n);
  tok.text[n] = 0;
  return true;
}

bool read_operator(const char* p) {
  char c = p[0], d = p[1];
  int32_t kind = T_NONE, len = 1;
  switch (c) {
    case '-':
      kind = d == '/' ? T_BACK : d == '>' ? T_ARROW : T_MINUS;
      break;
    case '+':
      kind = d == '/' ? T_FWD : T_PLUS;
      break;
    case '<':
      kind = d == '<' ? T_SHL : d == '=' ? T_LE : T_LT;
      break;
    case '>':
      kind = d == '>' ? T_SHR : d == '=' ? T_GE : T_GT;
      break;
    case '|':
      kind = d == '|' ? T_LOR : T_OR;
      break;
    case '&':
      kind = d == '&' ? T_LAND : T_AMP;
      break;
    case '!':
      kind = d == '=' ? T_NE : T_NOT;
      break;
    case '=':
      kind = d == '=' ? T_EQ : T_NONE;
      break;
    case '.':
      kind = T_DOT;
      break;
    case '*':
      kind = T_STAR;
      break;
    case '/':
      kind = T_DIV;
      break;
    case '%':
      kind = T_MOD;
      break;
    case '~':
      kind = T_TILDE;
      break;
    case '^':
      kind = T_XOR;
      break;
    case '(':
      kind = T_LPAREN;
      break;
    case ')':
      kind = T_RPAREN;
      break;
    case '[':
      kind = T_LBRACKET;
      break;
    case ']':
      kind = T_RBRACKET;
      break;
    case '{':
      kind = T_LBRACE;
      break;
    case '}':
      kind = T_RBRACE;
      break;
    case ',':
      kind = T_COMMA;
      break;
    case '?':
      kind = T_QUEST;
      break;
    case ':':
      kind = T_COLON;
      break;
    default:
      return false;
  }
  if (kind == T_NONE) return false;
  if (kind == T_BACK || kind == T_FWD || kind == T_ARROW || kind == T_SHL || kind == T_SHR ||
      kind == T_LE || kind == T_GE || kind == T_LOR || kind == T_LAND || kind == T_NE ||
      kind == T_EQ)
    len = 2;
  tok.kind = kind;
  cursor = p + len;
  return true;
}

// Digits, an optional fraction and an optional exponent: the length of the floating prefix,
// 0 when it has neither a "." nor a whole exponent (then the digits stay an integer).
size_t float_prefix(const char* p) {
  const char* q = p;
  bool real = false;
  while (is_digit(*q)) q++;
  if (*q == '.') {
    real = true;
    for (q++; is_digit(*q);) q++;
  }
  if (*q == 'e' || *q == 'E') {
    const char* e = q + 1;
    if (*e == '+' || *e == '-') e++;
    if (is_digit(*e)) {
      while (is_digit(*e)) e++;
      q = e;
      real = true;
    }
  }
  return real ? (size_t)(q - p) : 0;
}

// v * base + digit, false when that does not fit in 64 bits.
bool accumulate(uint64_t* v, uint32_t base, uint32_t digit) {
  if (*v > (UINT64_MAX - digit) / base) return false;
  *v = *v * base + digit;
  return true;
}

constexpr const char* TOO_LARGE = "Integer constant does not fit in 64 bits";

bool read_number(const char* p) {
  uint64_t v = 0;
  bool fits = true;
  if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X')) {
    for (p += 2; hex_value(*p) >= 0; p++) fits &= accumulate(&v, 16, (uint32_t)hex_value(*p));
    tok.kind = T_HEX;
  } else {
    const char* q = p;
    while (hex_value(*q) >= 0) q++;
    if (*q == 'h') {
      for (; p < q; p++) fits &= accumulate(&v, 16, (uint32_t)hex_value(*p));
      p++;
      tok.kind = T_HEX;
    } else if (*p == '0') {
      for (p++; *p >= '0' && *p <= '7'; p++) fits &= accumulate(&v, 8, (uint32_t)(*p - '0'));
      tok.kind = T_INT;
    } else {
      const char* start = p;
      for (; is_digit(*p); p++) fits &= accumulate(&v, 10, (uint32_t)(*p - '0'));
      tok.kind = T_INT;
      if (*p == '.' || *p == 'e' || *p == 'E') {
        size_t n = float_prefix(start);
        if (n > 0) {
          if (n > (size_t)FLOAT_TEXT_MAX) return token_fail("Token too long");
          char buffer[FLOAT_TEXT_MAX + 1];
          memcpy(buffer, start, n);
          buffer[n] = 0;
          tok.real = strtod(buffer, nullptr);
          tok.kind = T_FLOAT;
          p = start + n;
          fits = true;  // a floating constant has no such limit
        }
      }
    }
  }
  // A constant cut to its low 64 bits would be another number: refuse it.
  if (!fits) return token_fail(TOO_LARGE);
  tok.value = v;
  cursor = p;
  return true;
}

// Reads the next token; `operand` tells that an operand may follow, which only enables the
// angle-bracket form. False (and the kind T_NONE) on a tokenizer error.
bool next_token(bool operand) {
  const char* p = cursor;
  while (is_blank(*p)) p++;
  tok.value = 0;
  tok.text[0] = 0;
  if (!*p) {
    tok.kind = T_END;
    cursor = p;
    return true;
  }
  if (operand && *p == '<') {
    const char* close = strchr(p + 1, '>');
    const char* end = close ? close : p + 1 + strlen(p + 1);
    if (!set_text(p + 1, end)) return false;
    tok.kind = T_ANGLE;
    cursor = close ? close + 1 : end;
    return true;
  }
  if (read_operator(p)) return true;
  if (*p == '\'') {
    uint64_t v = 0;
    bool fits = true;
    for (p++; *p && *p != '\''; p++) fits &= accumulate(&v, 256, (uint8_t)*p);
    if (!fits) return token_fail(TOO_LARGE);
    if (*p == '\'') p++;
    tok.kind = T_INT;
    tok.value = v;
    cursor = p;
    return true;
  }
  if (*p == '"' || (p[0] == 'L' && p[1] == '"')) {
    tok.kind = *p == 'L' ? T_WSTRING : T_STRING;
    p += *p == 'L' ? 2 : 1;
    tok.raw = p;
    while (*p && *p != '"') {
      if (*p == '\\') {
        if (!p[1]) return token_fail("Unterminated string");
        p += 2;
      } else {
        p++;
      }
    }
    tok.rawlen = (int32_t)(p - tok.raw);
    cursor = *p == '"' ? p + 1 : p;  // a missing closing quotation mark runs to the end
    return true;
  }
  if (is_digit(*p)) return read_number(p);
  if (ident_start(*p)) {
    const char* start = p;
    for (;;) {
      if (ident_char(*p))
        p++;
      else if ((p[0] == ':' && p[1] == ':') || (p[0] == '?' && p[1] == '?'))
        p += 2;
      else
        break;
    }
    if (!set_text(start, p)) return false;
    tok.kind = T_IDENT;
    cursor = p;
    return true;
  }
  return token_fail("Unknown token");
}

// ---- type names ---------------------------------------------------------------------------

// The current token is the name; on success the current token is the one after the suffixes.
// Pointer and array types made take `owner_of_target` ? the owner of what they refer to : none.
HTYPE parse_type_name(bool owner_of_target) {
  if (tok.kind != T_IDENT) {
    expr_fail("Type name expected");
    return nullptr;
  }
  HTYPE t = QK_FindType(tok.text);
  if (!t) {
    expr_fail("Unknown type %s", tok.text);
    return nullptr;
  }
  for (;;) {
    if (!next_token(false)) return nullptr;
    if (tok.kind == T_STAR) {
      t = type_pointer(owner_of_target ? t->owner : nullptr, t);
    } else if (tok.kind == T_LBRACKET) {
      if (!next_token(false)) return nullptr;
      if (tok.kind != T_RBRACKET) {
        expr_fail("Right bracket expected");
        return nullptr;
      }
      t = type_array(owner_of_target ? t->owner : nullptr, t, 0);
    } else {
      return t;
    }
  }
}

// ---- names --------------------------------------------------------------------------------

// What the scoped lookup needs at EIP, found once per evaluation: the current function's frame
// (when EIP lies in its range), the current source and the current module.
struct Scope {
  bool ready;
  HTYPE frame;
  HSOURCE source;
  ModuleRecord* module;
};
Scope scope;

const Scope& current_scope() {
  if (!scope.ready) {
    uint32_t eip = xt_registers()->eip;
    scope.frame = nullptr;
    if (HENTRY e = QK_FindNearestEntry(eip)) {
      HTYPE ft = e->type;
      if (ft && ft->kind == TK_FRAME && ft->data) {
        const FrameLayout* f = (const FrameLayout*)ft->data;
        if (f->start <= eip && eip < f->end) scope.frame = ft;
      }
    }
    scope.source = src_by_address(eip);
    scope.module = mod_by_address(eip);
    scope.ready = true;
  }
  return scope;
}

// Scoped lookup at EIP: a local of the current function's frame, a name of the current source
// file, an entry of the current module, an entry anywhere.
bool find_symbol(const char* name, uint32_t* address, HTYPE* type) {
  const Scope& sc = current_scope();
  int32_t shift;
  HTYPE mt;
  if (sc.frame && QK_FindTypeMember(sc.frame, name, &shift, &mt)) {
    *address = xt_registers()->ebp + (uint32_t)shift;
    *type = mt;
    return true;
  }
  // Every entry the narrower scopes could give is also an entry anywhere: without one, done.
  HENTRY e = QK_FindEntry(name);
  if (!e) return false;
  if (HENTRY f = src_entry_named(sc.source, name)) {
    e = f;
  } else if (sc.module) {
    if (HENTRY m = sym_entry_named(name, sc.module)) e = m;
  }
  *address = e->address;
  *type = e->type ? e->type : base(BT_VOID);
  return true;
}

int32_t register_any_case(const char* name) {
  size_t n = strlen(name);
  if (n > (size_t)REG_NAME_MAX) return -1;
  char upper[REG_NAME_MAX + 1];
  for (size_t i = 0; i <= n; i++)
    upper[i] = name[i] >= 'a' && name[i] <= 'z' ? (char)(name[i] - 32) : name[i];
  return reg_find(upper);
}

// ---- combining two operands -------------------------------------------------------------

inline bool is_indexable(HTYPE t) { return t && (t->kind == TK_POINTER || t->kind == TK_ARRAY); }

bool convert_or_fail(ExprValue* v, int32_t slot, const char* message) {
  if (val_convert(v, base(slot))) return true;
  expr_fail("%s", message);
  return false;
}

// 8- and 16-bit operands are widened before arithmetic, so the result is 32 bits wide.
int32_t result_slot(int32_t slot) {
  switch (slot) {
    case BT_CHAR:
    case BT_SHORT:
      return BT_LONG;
    case BT_BYTE:
    case BT_WORD:
      return BT_DWORD;
    default:
      return slot;
  }
}

bool combine_real(ExprValue* v, int32_t op, ExprValue* r, int32_t left) {
  if (!val_convert(v, base(BT_REAL)) || !val_convert(r, base(BT_REAL))) {
    expr_fail("Invalid operation");
    return false;
  }
  double a = v->real, b = r->real, x;
  switch (op) {
    case T_PLUS:
      x = a + b;
      break;
    case T_MINUS:
      x = a - b;
      break;
    case T_STAR:
      x = a * b;
      break;
    case T_DIV:
      x = a / b;
      break;
    case T_LAND:
      x = a != 0 && b != 0;
      break;
    case T_LOR:
      x = a != 0 || b != 0;
      break;
    default:
      expr_fail("Invalid operation");
      return false;
  }
  val_set_real(v, x);
  return val_convert(v, base(left));
}

// A symbol offset ("void" at an address) stands for its address as a "dword" in arithmetic, so
// that eip == <kernel32.dll>+/CreateFileA compares addresses.
void decay(ExprValue* v) {
  if (val_base_slot(v->type) == BT_VOID && v->located)
    val_set_number(v, base(BT_DWORD), v->address);
}

// What a comparison compares in: the common type C's usual arithmetic conversions give.
enum CompareDomain { CD_NONE, CD_S32, CD_U32, CD_S64, CD_U64, CD_REAL };

// Pointers count as their number and arrays as their address, on either side.
CompareDomain compare_domain(const ExprValue* v, int32_t* slot) {
  int32_t k = v->type ? v->type->kind : 0;
  *slot = k == TK_POINTER || k == TK_ARRAY ? BT_DWORD : val_base_slot(v->type);
  switch (*slot) {
    case BT_CHAR:
    case BT_SHORT:
    case BT_LONG:
    case BT_BYTE:  // 8- and 16-bit values are promoted to "long" first
    case BT_WORD:
      return CD_S32;
    case BT_DWORD:
      return CD_U32;
    case BT_QUAD:
      return CD_S64;
    case BT_QWORD:
      return CD_U64;
    case BT_FLOAT:
    case BT_DOUBLE:
    case BT_REAL:
      return CD_REAL;
    default:
      return CD_NONE;
  }
}

uint64_t compare_integer(const ExprValue* v) {
  int32_t k = v->type ? v->type->kind : 0;
  if (k == TK_POINTER) return (uint32_t)v->number;
  if (k == TK_ARRAY) return v->address;
  return (uint64_t)val_integer(v);
}

double compare_real(const ExprValue* v, int32_t slot) {
  if (slot == BT_FLOAT) return v->single;
  if (slot == BT_DOUBLE || slot == BT_REAL) return v->real;
  if (slot == BT_QWORD) return (double)compare_integer(v);
  if (slot == BT_DWORD) return (double)(uint32_t)compare_integer(v);
  return (double)(int64_t)compare_integer(v);
}

template <typename T>
bool ordered(int32_t op, T a, T b) {
  switch (op) {
    case T_EQ:
      return a == b;
    case T_NE:
      return a != b;
    case T_LT:
      return a < b;
    case T_LE:
      return a <= b;
    case T_GT:
      return a > b;
    default:
      return a >= b;
  }
}

inline bool is_comparison(int32_t op) {
  return op == T_EQ || op == T_NE || op == T_LT || op == T_LE || op == T_GT || op == T_GE;
}

// < <= > >= == != over both operands converted to their common type (an unsigned 32-bit side
// makes the comparison unsigned, a floating side makes it floating, a 64-bit side makes it
// 64 bits wide), so that the answer does not depend on which side a value stands. The result,
// 0 or 1, takes the type of the left operand as every other operator's does.
bool compare(ExprValue* v, int32_t op, ExprValue* r) {
  int32_t ls, rs;
  CompareDomain a = compare_domain(v, &ls), b = compare_domain(r, &rs);
  if (a == CD_NONE || b == CD_NONE) {
    expr_fail("Invalid operation");
    return false;
  }
  // The domains are listed by rank: the wider side wins ("quad" holds every "dword", so the two
  // compare signed).
  CompareDomain d = a > b ? a : b;
  bool x;
  uint64_t p = d == CD_REAL ? 0 : compare_integer(v), q = d == CD_REAL ? 0 : compare_integer(r);
  switch (d) {
    case CD_S32:
      x = ordered(op, (int32_t)p, (int32_t)q);
      break;
    case CD_U32:
      x = ordered(op, (uint32_t)p, (uint32_t)q);
      break;
    case CD_S64:
      x = ordered(op, (int64_t)p, (int64_t)q);
      break;
    case CD_U64:
      x = ordered(op, p, q);
      break;
    default:
      x = ordered(op, compare_real(v, ls), compare_real(r, rs));
      break;
  }
  if (ls == BT_FLOAT || ls == BT_DOUBLE || ls == BT_REAL) {
    val_set_real(v, x);
    return val_convert(v, base(ls));
  }
  val_set_number(v, base(result_slot(ls)), x);
  return true;
}

// The element at an index; a failed read is "Invalid operation", or 0 on the side not taken.
bool index_or_fail(ExprValue* v, int32_t index) {
  if (val_index(v, index)) return true;
  if (dead) {
    v->number = 0;
    return true;
  }
  expr_fail("Invalid operation");
  return false;
}

bool combine(ExprValue* v, int32_t op, ExprValue* r) {
  if (op != T_COMMA) {
    decay(v);
    decay(r);
  }
  if (op == T_COMMA) {
    val_to_bytes(v);
    val_to_bytes(r);
    uint32_t n = v->str.length, m = r->str.length;
    if (m > (uint32_t)VAL_BYTES_MAX - n) m = (uint32_t)VAL_BYTES_MAX - n;
    memcpy(v->str.bytes + n, r->str.bytes, m);
    v->str.length = n + m;
    return true;
  }
  if ((op == T_PLUS || op == T_MINUS) && is_indexable(v->type)) {
    if (!convert_or_fail(r, BT_LONG, "Invalid index type")) return false;
    uint32_t index = (uint32_t)r->number;
    if (op == T_MINUS) index = 0u - index;
    return index_or_fail(v, (int32_t)index);
  }
  if (is_comparison(op)) return compare(v, op, r);
  // Past pointer arithmetic a pointer counts as its number: p == 0, p & 3.
  if (v->type && v->type->kind == TK_POINTER)
    val_set_number(v, base(BT_DWORD), (uint32_t)v->number);
  int32_t left = val_base_slot(v->type);
  bool is_signed = left == BT_CHAR || left == BT_SHORT || left == BT_LONG || left == BT_QUAD;
  bool is_unsigned = left == BT_BYTE || left == BT_WORD || left == BT_DWORD || left == BT_QWORD;
  if (left == BT_FLOAT || left == BT_DOUBLE || left == BT_REAL) return combine_real(v, op, r, left);
  if (!is_signed && !is_unsigned) {
    expr_fail("Invalid operation");
    return false;
  }
  int32_t work = is_signed ? BT_LONG : BT_DWORD;
  if (!val_convert(v, base(work)) || !val_convert(r, base(work))) {
    expr_fail("Invalid operation");
    return false;
  }
  uint32_t a = (uint32_t)v->number, b = (uint32_t)r->number, x;
  int32_t sa = (int32_t)a, sb = (int32_t)b;
  switch (op) {
    case T_AMP:
      x = a & b;
      break;
    case T_OR:
      x = a | b;
      break;
    case T_XOR:
      x = a ^ b;
      break;
    case T_LAND:
      x = a && b;
      break;
    case T_LOR:
      x = a || b;
      break;
    case T_PLUS:
      x = a + b;
      break;
    case T_MINUS:
      x = a - b;
      break;
    case T_STAR:
      x = a * b;
      break;
    case T_DIV:
    case T_MOD:
      if (b == 0 || (is_signed && sa == INT32_MIN && sb == -1)) {
        if (dead) {
          x = 0;
          break;
        }
        expr_fail(b == 0 ? "Division by zero" : "Division overflow");
        return false;
      }
      if (is_signed)
        x = (uint32_t)(op == T_DIV ? sa / sb : sa % sb);
      else
        x = op == T_DIV ? a / b : a % b;
      break;
    case T_SHL:
      x = a << (b & 31);
      break;
    case T_SHR:
      x = is_signed ? (uint32_t)(sa >> (b & 31)) : a >> (b & 31);
      break;
    default:
      expr_fail("Invalid operation");
      return false;
  }
  val_set_number(v, base(work), x);
  return val_convert(v, base(result_slot(left)));
}

// ---- terms ----------------------------------------------------------------------------------

bool parse_expr(ExprValue* v, int32_t min_prec, bool load);
bool parse_term(ExprValue* v, bool load);

bool load_or_fail(ExprValue* v) {
  if (val_load(v)) return true;
  if (dead) {
    v->number = 0;
    return true;
  }
  expr_fail("Invalid operation");
  return false;
}

// "." or "->" has been taken: the current token must name a member of the term's struct or
// frame; the member is read at the term's address plus its offset.
bool select_field(ExprValue* v) {
  if (!next_token(false)) return false;
  if (tok.kind != T_IDENT) {
    expr_fail("Field name expected");
    return false;
  }
  int32_t shift;
  HTYPE mt;
  if (!QK_FindTypeMember(v->type, tok.text, &shift, &mt)) {
    expr_fail("Unknown symbol %s", tok.text);
    return false;
  }
  val_locate(v, mt, v->address + (uint32_t)shift);
  if (!load_or_fail(v)) return false;
  return next_token(false);
}

bool fail_no_indices(HTYPE t) {
  BUFFER b;
  buf_init(&b);
  type_text(t, &b);
  buf_append_byte(&b, 0);
  expr_fail("Type '%s' does not support indices", (const char*)buf_data(&b));
  buf_free(&b);
  return false;
}

// "[" index "]", "->" and "." after a term, as long as they follow.
bool parse_postfix(ExprValue* v) {
  for (;;) {
    if (tok.kind == T_LBRACKET) {
      if (!next_token(true)) return false;
      ExprValue index;
      if (!parse_expr(&index, 0, true)) return false;
      if (tok.kind != T_RBRACKET) {
        expr_fail("Right bracket expected");
        return false;
      }
      if (!convert_or_fail(&index, BT_LONG, "Invalid index type")) return false;
      if (!is_indexable(v->type)) return fail_no_indices(v->type);
      if (!index_or_fail(v, (int32_t)(uint32_t)index.number)) return false;
      if (!next_token(false)) return false;
    } else if (tok.kind == T_ARROW) {
      if (!is_indexable(v->type)) return fail_no_indices(v->type);
      if (!index_or_fail(v, 0)) return false;
      if (!select_field(v)) return false;
    } else if (tok.kind == T_DOT) {
      if (!select_field(v)) return false;
    } else {
      return true;
    }
  }
}

// The current token is "[": the value of `type` stored at the address the bracketed
// expression gives (symbols inside stand for their addresses).
bool memory_reference(ExprValue* v, HTYPE type) {
  if (first_memref < 0) first_memref = term_count;
  if (!next_token(true)) return false;
  ExprValue inner;
  if (!parse_expr(&inner, 0, false)) return false;
  if (tok.kind != T_RBRACKET) {
    expr_fail("Closing bracket expected");
    return false;
  }
  uint32_t address;
  decay(&inner);
  int32_t slot = val_base_slot(inner.type);
  if (inner.type && inner.type->kind == TK_POINTER) {
    address = (uint32_t)inner.number;
  } else if (inner.type && inner.type->kind == TK_ARRAY) {
    address = inner.address;
  } else if (slot >= BT_CHAR && slot <= BT_QWORD) {
    address = (uint32_t)val_integer(&inner);
  } else {
    expr_fail("Invalid operation");
    return false;
  }
  val_locate(v, type, address);
  if (!load_or_fail(v)) return false;
  return next_token(false);
}

bool string_term(ExprValue* v, bool wide) {
  val_clear(v);
  v->type = base(BT_VARIANT);
  const char* p = tok.raw;
  const char* end = tok.raw + tok.rawlen;
  uint32_t n = 0;
  while (p < end) {
    uint8_t c;
    if (*p == '\\') {
      p++;
      if (!esc_decode(&p, end, &c)) {
        expr_fail("Incorrect string format");
        return false;
      }
    } else {
      c = (uint8_t)*p++;
    }
    uint32_t need = wide ? 2 : 1;
    if (n + need > (uint32_t)VAL_BYTES_MAX) {
      expr_fail("String too long");
      return false;
    }
    if (wide) {
      uint16_t w = xt_widen(c);
      v->str.bytes[n++] = (uint8_t)w;
      v->str.bytes[n++] = (uint8_t)(w >> 8);
    } else {
      v->str.bytes[n++] = c;
    }
  }
  v->str.length = n;
  return next_token(false) && parse_postfix(v);
}

// Decimal constants take the smallest type that holds their value unchanged; the conversions
// zero-extend "char", so it holds 0-255.
HTYPE decimal_type(uint64_t v) {
  if (v <= 0xFF) return base(BT_CHAR);
  if (v <= 0x7FFF) return base(BT_SHORT);
  if (v <= 0x7FFFFFFF) return base(BT_LONG);
  if (v <= 0xFFFFFFFF) return base(BT_DWORD);
  if (v <= (uint64_t)INT64_MAX) return base(BT_QUAD);
  return base(BT_QWORD);
}

HTYPE hex_type(uint64_t v) {
  if (v >> 32) return base(BT_QWORD);
  if (v >> 16) return base(BT_DWORD);
  if (v >> 8) return base(BT_WORD);
  return base(BT_CHAR);
}

bool unary(ExprValue* v, int32_t op) {
  if (op == T_AMP) {
    uint32_t address = v->address;
    HTYPE p = type_pointer(nullptr, v->type);
    val_set_number(v, p, address);
    return true;
  }
  if (op == T_STAR) {
    if (!is_indexable(v->type)) {
      expr_fail("Invalid operation");
      return false;
    }
    return index_or_fail(v, 0);
  }
  int32_t slot = val_base_slot(v->type);
  if (v->type && v->type->kind == TK_POINTER) slot = BT_DWORD;  // a pointer counts as its number
  v->address = 0;
  v->located = false;
  if (slot == BT_QUAD || slot == BT_QWORD) {
    uint64_t x = v->number;
    if (op == T_TILDE) x = ~x;
    if (op == T_NOT) x = x == 0;
    if (op == T_MINUS) x = 0 - x;
    val_set_number(v, base(slot), x);
    return true;
  }
  if (slot == BT_FLOAT || slot == BT_DOUBLE || slot == BT_REAL) {
    if (!convert_or_fail(v, BT_REAL, "Type mismatches")) return false;
    if (op == T_MINUS) v->real = -v->real;
    if (op == T_TILDE || op == T_NOT) {
      if (!convert_or_fail(v, BT_LONG, "Type mismatches")) return false;
      uint32_t x = (uint32_t)v->number;
      val_set_number(v, base(BT_LONG), op == T_TILDE ? ~x : (uint32_t)(x == 0));
    }
    return true;
  }
  bool is_signed = slot == BT_CHAR || slot == BT_SHORT || slot == BT_LONG;
  bool is_unsigned = slot == BT_BYTE || slot == BT_WORD || slot == BT_DWORD;
  if (!is_signed && !is_unsigned) {
    expr_fail("Type mismatches");
    return false;
  }
  int32_t work = is_signed ? BT_LONG : BT_DWORD;
  if (!convert_or_fail(v, work, "Type mismatches")) return false;
  uint32_t x = (uint32_t)v->number;
  if (op == T_TILDE) x = ~x;
  if (op == T_NOT) x = x == 0;
  if (op == T_MINUS) x = 0u - x;
  val_set_number(v, base(work), x);
  return true;
}

// After "(": a cast when a type name and ")" follow. Tried quietly; false leaves the tokenizer
// where it was.
bool try_cast(HTYPE* type) {
  const char* saved_cursor = cursor;
  Token saved = tok;
  quiet++;
  HTYPE t = nullptr;
  if (tok.kind == T_IDENT && QK_FindType(tok.text)) {
    t = parse_type_name(true);
    if (t && tok.kind != T_RPAREN) t = nullptr;
  }
  quiet--;
  if (!t) {
    cursor = saved_cursor;
    tok = saved;
    return false;
  }
  *type = t;
  return true;
}

// The word "ptr" (any case) next in the text, as a whole identifier.
bool ptr_follows() {
  const char* p = cursor;
  while (is_blank(*p)) p++;
  if ((p[0] | 32) != 'p' || (p[1] | 32) != 't' || (p[2] | 32) != 'r') return false;
  p += 3;
  if (ident_char(*p) || (p[0] == ':' && p[1] == ':') || (p[0] == '?' && p[1] == '?')) return false;
  cursor = p;
  return true;
}

bool identifier_term(ExprValue* v, bool load) {
  if (ptr_follows()) {
    HTYPE t = QK_FindType(tok.text);
    if (!t) {
      expr_fail("Unknown type '%s'", tok.text);
      return false;
    }
    if (!next_token(true)) return false;
    if (tok.kind != T_LBRACKET) {
      expr_fail("Left bracket expected");
      return false;
    }
    return memory_reference(v, t) && parse_postfix(v);
  }
  int32_t reg = reg_find(tok.text);
  uint32_t address;
  HTYPE type;
  if (reg < 0 && find_symbol(tok.text, &address, &type)) {
    val_clear(v);
    if (load) {
      val_locate(v, type, address);
      if (!load_or_fail(v)) return false;
    } else {
      val_set_number(v, base(BT_DWORD), address);
    }
  } else {
    if (reg < 0) reg = register_any_case(tok.text);
    if (reg < 0) {
      expr_fail("Unknown symbol '%s'", tok.text);
      return false;
    }
    reg_load(xt_registers(), reg, v);
  }
  last_ident = term_count;
  return next_token(false) && parse_postfix(v);
}

bool parse_primary(ExprValue* v, bool load);

bool parse_term(ExprValue* v, bool load) {
  if (nesting >= NESTING_MAX) {
    expr_fail("Expression too complex");
    return false;
  }
  nesting++;
  bool ok = parse_primary(v, load);
  nesting--;
  return ok;
}

bool parse_primary(ExprValue* v, bool load) {
  term_count++;
  switch (tok.kind) {
    case T_ANGLE: {
      uint32_t address;
      ModuleSpan s;
      if (HSOURCE src = src_by_path(tok.text)) {
        address = src->first;
      } else if (mod_span(mod_find(tok.text), &s)) {
        address = s.base;
      } else {
        expr_fail("Unknown module '%s'", tok.text);
        return false;
      }
      val_locate(v, base(BT_VOID), address);
      return next_token(false) && parse_postfix(v);
    }
    case T_IDENT:
      return identifier_term(v, load);
    case T_STRING:
    case T_WSTRING:
      return string_term(v, tok.kind == T_WSTRING);
    case T_INT:
      val_set_number(v, decimal_type(tok.value), tok.value);
      return next_token(false) && parse_postfix(v);
    case T_HEX:
      val_set_number(v, hex_type(tok.value), tok.value);
      return next_token(false) && parse_postfix(v);
    case T_FLOAT:
      val_set_real(v, tok.real);
      return next_token(false) && parse_postfix(v);
    case T_AMP:
    case T_STAR:
    case T_TILDE:
    case T_NOT:
    case T_PLUS:
    case T_MINUS: {
      int32_t op = tok.kind;
      if (!next_token(true)) return false;
      if (!parse_term(v, load)) {
        expr_fail("Any term expected");
        return false;
      }
      return unary(v, op);
    }
    case T_LPAREN: {
      if (!next_token(true)) return false;
      HTYPE type;
      if (try_cast(&type)) {
        if (!next_token(true)) return false;
        if (!parse_term(v, load)) return false;
        if (!val_convert(v, type)) {
          expr_fail("Invalid typecast");
          return false;
        }
        return true;
      }
      if (!parse_expr(v, 0, true)) return false;
      if (tok.kind != T_RPAREN) {
        expr_fail("Closing brace expected");
        return false;
      }
      return next_token(false) && parse_postfix(v);
    }
    case T_LBRACKET:
      return memory_reference(v, base(BT_DWORD)) && parse_postfix(v);
    case T_LBRACE:
      expr_fail("Structures are not supported yet");
      return false;
    default:
      return false;  // no term here, and no message
  }
}

// ---- expressions --------------------------------------------------------------------------

int32_t precedence(int32_t kind) {
  switch (kind) {
    case T_STAR:
    case T_DIV:
    case T_MOD:
      return 13;
    case T_PLUS:
    case T_MINUS:
      return 12;
    case T_LT:
    case T_LE:
    case T_GT:
    case T_GE:
    case T_SHL:
    case T_SHR:
      return 11;
    case T_EQ:
    case T_NE:
      return 9;
    case T_AMP:
      return 8;
    case T_XOR:
      return 7;
    case T_OR:
      return 6;
    case T_LAND:
      return 5;
    case T_LOR:
      return 4;
    case T_QUEST:
      return 3;
    case T_COMMA:
      return 2;
    default:
      return 0;
  }
}

// "+/" or "-/" after a term: a name moves the address to that entry of the module holding it,
// a number moves it by that many bytes.
bool symbol_offset(ExprValue* v) {
  bool forwards = tok.kind == T_FWD;
  if (!next_token(false)) return false;
  uint32_t address = v->address;
  if (tok.kind == T_IDENT) {
    address = sym_address_of(tok.text, mod_by_address(address));
    if (!address) {
      expr_fail("Unknown symbol %s", tok.text);
      return false;
    }
  } else if (tok.kind == T_INT || tok.kind == T_HEX) {
    address = forwards ? address + (uint32_t)tok.value : address - (uint32_t)tok.value;
  } else {
    expr_fail("Symbol or number expected");
    return false;
  }
  val_locate(v, base(BT_VOID), address);
  return next_token(false);
}

// Whether a value counts as true, as && and || take it (known false when it is no number).
bool truth(const ExprValue* v, bool as_condition, bool* known) {
  ExprValue c = *v;
  decay(&c);
  int32_t slot = val_base_slot(c.type);
  *known = true;
  if (!as_condition && (slot == BT_FLOAT || slot == BT_DOUBLE || slot == BT_REAL) &&
      val_convert(&c, base(BT_REAL)))
    return c.real != 0;
  if (val_convert(&c, base(BT_LONG))) return (uint32_t)c.number != 0;
  *known = false;
  return false;
}

// Parses an operand; on the side that is not taken its runtime failures give 0.
bool parse_side(ExprValue* v, int32_t min_prec, bool load, bool taken) {
  if (!taken) dead++;
  bool ok = parse_expr(v, min_prec, load);
  if (!taken) dead--;
  return ok;
}

bool parse_expr(ExprValue* v, int32_t min_prec, bool load) {
  if (!parse_term(v, load)) return false;
  for (;;) {
    int32_t op = tok.kind;
    if (op == T_FWD || op == T_BACK) {
      if (!symbol_offset(v)) return false;
      continue;
    }
    int32_t prec = precedence(op);
    if (prec == 0 || prec <= min_prec) return true;
    // The right operand may be a module or source in angle brackets too.
    if (!next_token(true)) return false;
    bool known;
    if (op == T_QUEST) {
      bool yes = truth(v, true, &known);
      ExprValue first, second;
      if (!parse_side(&first, 3, load, !known || yes)) return false;
      if (tok.kind != T_COLON) {
        expr_fail("Colon expected");
        return false;
      }
      if (!next_token(true) || !parse_side(&second, 3, load, !known || !yes)) return false;
      if (!convert_or_fail(v, BT_LONG, "Invalid condition type")) return false;
      *v = (uint32_t)v->number ? first : second;
      continue;
    }
    bool taken = true;
    if (op == T_LAND || op == T_LOR) {
      bool yes = truth(v, false, &known);
      taken = !known || (op == T_LAND ? yes : !yes);
    }
    ExprValue right;
    if (!parse_side(&right, prec, load, taken)) return false;
    if (!combine(v, op, &right)) return false;
  }
}

void reset(const char* text) {
  cursor = text;
  has_error = false;
  error_text[0] = 0;
  quiet = 0;
  term_count = -1;
  first_memref = -1;
  last_ident = -1;
  nesting = 0;
  dead = 0;
  scope.ready = false;
  xt_begin();
}

}  // namespace

void expr_fail(const char* format, ...) {
  if (has_error || quiet > 0) return;
  va_list args;
  va_start(args, format);
  vsnprintf(error_text, sizeof error_text, format, args);
  va_end(args);
  has_error = true;
}

void expr_clear_error() {
  has_error = false;
  error_text[0] = 0;
}

uint32_t expr_context() { return xt_registers()->eip; }

bool expr_evaluate(ExprValue* value, const char* text) {
  val_clear(value);
  reset(text ? text : "");
  if (!text) return false;
  bool ok = next_token(true) && parse_expr(value, 0, true);
  if (ok) expr_clear_error();
  return ok;
}

const char* expr_error() { return has_error ? error_text : nullptr; }

int32_t expr_shape() {
  bool m = first_memref == 0;
  int32_t t = term_count, i = last_ident;
  if (m && t == 1 && i == 1) return 7;
  int32_t flags = 0;
  if (m) flags |= 4;
  if (t == 0 && i == 0) flags |= 2;
  if (t == 0 || (m && t == 1)) flags |= 1;
  return flags;
}

HTYPE expr_type_spec(const char* text) {
  if (!text) return nullptr;
  reset(text);
  if (!next_token(true)) return nullptr;
  return parse_type_name(false);
}
