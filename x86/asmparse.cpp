// asmparse.cpp - scanner, operand parser and statement reader of the assembler.
//
// Sections:
//   1. Module state: the line, the current token, the keyword table, the name resolver
//   2. Scanner: identifiers and keywords, numbers, character constants, punctuation
//   3. Operands: registers, immediates, far addresses, memory operands
//   4. Statements
//
// Every copy out of the line is bounded (identifiers by ASM_IDENT_MAX, the mnemonic by
// ASM_MNEMONIC_MAX, the line itself by ASM_LINE_MAX); every failure is a message and the offset
// where scanning stood, never a write past a buffer.
#include "x86/asmparse.h"

#include <cstring>

// ---------------------------------------------------------------------------------------------
// 1. Module state
// ---------------------------------------------------------------------------------------------

namespace {

// One slot of the keyword table. name keeps the pointer handed to add_keyword, so the name tables
// behind it must outlive the table. For registers, segments and sizes, value is the index in the
// name table, which later goes unchanged into the operand.
struct Keyword {
  const char* name;  // upper case
  AsmTokenType type;
  uint32_t value;
};

// Values that make scan_identifier read further instead of returning the keyword as it stands. Its
// switch looks at value alone, not at the type, so these start at 0x100, clear of the register
// numbers and flags stored by other keywords; a plain keyword with such a value would be taken for
// ST, LOCAL or ARG.
enum KeywordSpecial : uint32_t { KW_ST = 0x100, KW_LOCALDOT, KW_ARGDOT };

// Free slots must remain: an empty one is what ends a failed search in find_keyword, and the probe
// has no other stop. The power of two lets the hash be reduced with a mask.
constexpr int KEYWORD_SLOTS = 512;  // open addressing, a power of two well above the count

const char* const RESERVED_WORDS[] = {"EIP",    "SIGNED",  "UNSIGNED", "CHAR",    "FLOAT",
                                      "DOUBLE", "FLOAT10", "STRING",   "UNICODE", "MSG"};

Keyword g_keywords[KEYWORD_SLOTS];  // hash of the upper-case keyword, name null when free
bool g_keywords_ready = false;      // g_keywords is built
AsmNameFn g_resolver = nullptr;     // names at operand positions, or none

const char* g_line = "";   // the line being read
uint32_t g_pos = 0;        // read position in it
AsmToken g_tok;            // the current token
const char* g_error = "";  // message of the last failure

// FNV-1a over exactly n bytes, wrapping modulo 2^32. The result is not reduced here; both users
// mask it to the table size. It is case-sensitive, so stored names and lookups must both be upper
// case.
uint32_t hash_name(const char* s, uint32_t n) {
  uint32_t h = 2166136261u;
  for (uint32_t i = 0; i < n; ++i) h = (h ^ static_cast<uint8_t>(s[i])) * 16777619u;
  return h;
}

// Linear probing: h runs on from the hash and the mask wraps it round to slot 0. find_keyword
// walks the same sequence, so the two must change together.
void add_keyword(const char* name, AsmTokenType type, uint32_t value) {
  const uint32_t n = static_cast<uint32_t>(std::strlen(name));
  for (uint32_t h = hash_name(name, n);; ++h) {
    Keyword& k = g_keywords[h & (KEYWORD_SLOTS - 1)];
    if (!k.name) {
      k = {name, type, value};
      return;
    }
    if (std::strcmp(k.name, name) == 0) return;  // the first meaning wins
  }
}

// The order of calls matters where two tables share a name, since add_keyword keeps the earlier
// entry. The loop index stored as value is the register number the operand parser passes on, so
// the name tables must stay in register-number order.
void build_keywords() {
  for (uint32_t n = 0; n < REGISTER_NAMES; ++n) {
    add_keyword(RegisterNames[0][n], TOK_REG8, n);
    add_keyword(RegisterNames[1][n], TOK_REG16, n);
    add_keyword(RegisterNames[2][n], TOK_REG32, n);
  }
  for (uint32_t n = 0; n <= SEG_GS; ++n) add_keyword(SegmentNames[n], TOK_SEGREG, n);
  add_keyword("ST", TOK_FPUREG, KW_ST);
  for (uint32_t n = 0; n < REGISTER_NAMES; ++n) {
    add_keyword(FpuRegisterNames[n], TOK_FPUREG, n);
    add_keyword(MmxRegisterNames[n], TOK_MMXREG, n);
    add_keyword(XmmRegisterNames[n], TOK_XMMREG, n);
    add_keyword(ControlRegisterNames[n], TOK_CRREG, n);
    add_keyword(DebugRegisterNames[n], TOK_DRREG, n);
  }
  // The index of the name becomes op->size in parse_memory, the same field that gets 1, 2 or 4 for
  // general registers. Entries starting with a parenthesis get no keyword but still keep their
  // index.
  for (uint32_t n = 0; n < SIZE_NAMES; ++n)
    if (SizeNames[n][0] != '(') add_keyword(SizeNames[n], TOK_SIZE, n);
  add_keyword("EIP", TOK_RESERVED, 0);
  add_keyword("SHORT", TOK_JUMPMOD, ASM_SHORT);
  add_keyword("LONG", TOK_JUMPMOD, ASM_LONG);
  add_keyword("NEAR", TOK_JUMPMOD, ASM_NEAR);
  add_keyword("FAR", TOK_JUMPMOD, ASM_FAR);
  add_keyword("LOCAL", TOK_LOCAL, KW_LOCALDOT);
  add_keyword("ARG", TOK_ARG, KW_ARGDOT);
  add_keyword("REP", TOK_REP, 0);
  add_keyword("REPE", TOK_REPE, 0);
  add_keyword("REPZ", TOK_REPE, 0);
  add_keyword("REPNE", TOK_REPNE, 0);
  add_keyword("REPNZ", TOK_REPNE, 0);
  add_keyword("LOCK", TOK_LOCK, 0);
  add_keyword("PTR", TOK_PTR, 0);
  add_keyword("CONST", TOK_ANYCONST, 0);
  add_keyword("OFFSET", TOK_ANYCONST, 0);
  for (const char* w : RESERVED_WORDS) add_keyword(w, TOK_RESERVED, 0);
  g_keywords_ready = true;
}

const Keyword* find_keyword(const char* upper, uint32_t n) {
  for (uint32_t h = hash_name(upper, n);; ++h) {
    const Keyword& k = g_keywords[h & (KEYWORD_SLOTS - 1)];
    if (!k.name) return nullptr;
    // The test for the terminator makes the match exact. With strncmp alone, a search for "ST"
    // that passed the slot of "STRING" would stop there.
    if (std::strncmp(k.name, upper, n) == 0 && k.name[n] == 0) return &k;
  }
}

// ---------------------------------------------------------------------------------------------
// 2. Scanner
// ---------------------------------------------------------------------------------------------

inline char peek(uint32_t ahead = 0) { return g_line[g_pos + ahead]; }

inline bool is_ident_start(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' || c == '@' || c == '$' ||
         c == '~';
}
inline bool is_digit(char c) { return c >= '0' && c <= '9'; }
// A dot is not an identifier character, which is why LOCAL.1 ends at the dot and scan_dot_number
// can pick up the rest.
inline bool is_ident_char(char c) { return is_ident_start(c) || is_digit(c); }
inline char upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c; }

inline int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// Also called after most tokens, so the position usually rests on the next token rather than on
// the blanks before it. Line breaks are not skipped.
void skip_blanks() {
  while (peek() == ' ' || peek() == '\t') ++g_pos;
}

AsmTokenType set_token(AsmTokenType type, uint32_t value = 0) {
  g_tok.type = type;
  g_tok.value = value;
  return type;
}

// The read position is left where it stands, because asm_scan_pos then gives the offset of the
// error. Callers that want the offset after a bad character step over it before calling this.
AsmTokenType fail_token(const char* message) {
  g_tok.error = message;
  return set_token(TOK_ERROR);
}

// LOCAL.n and ARG.n: a dot (spaces allowed around it) and decimal digits. Without the dot the
// word is an ordinary identifier, and nothing after it is consumed.
bool scan_dot_number(AsmTokenType type, AsmTokenType* result) {
  uint32_t save = g_pos;
  skip_blanks();
  if (peek() != '.') {
    g_pos = save;
    return false;
  }
  ++g_pos;
  skip_blanks();
  if (!is_digit(peek())) {
    *result = fail_token("Integer number expected");
    return true;
  }
  // These digits are decimal, unlike a bare number in scan_number: LOCAL.10 means 10, while a
  // plain 10 means 16.
  uint32_t n = 0;
  while (is_digit(peek())) n = n * 10u + static_cast<uint32_t>(peek() - '0'), ++g_pos;
  skip_blanks();
  *result = set_token(type, n);
  return true;
}

// ST alone is ST0; "ST(n)" names the register n, 0-7.
AsmTokenType scan_st() {
  uint32_t save = g_pos;
  skip_blanks();
  if (peek() != '(') {
    g_pos = save;
    skip_blanks();
    return set_token(TOK_FPUREG, 0);
  }
  ++g_pos;
  skip_blanks();
  // Exactly one digit may stand here, so "ST(12)" and "ST(1.)" are refused along with "ST(8)". The
  // tests run left to right: peek(1) is reached only once peek() is known to be a digit, so the
  // read cannot pass the terminator.
  if (!is_digit(peek()) || peek() > '7' || is_ident_char(peek(1)) || peek(1) == '.') {
    if (is_digit(peek())) ++g_pos;
    return fail_token("FPU registers have indexes 0 to 7");
  }
  const uint32_t n = static_cast<uint32_t>(peek() - '0');
  ++g_pos;
  skip_blanks();
  if (peek() != ')') return fail_token("Closing parenthesis expected");
  ++g_pos;
  skip_blanks();
  return set_token(TOK_FPUREG, n);
}

// Collects the word twice, as written for the name resolver and in upper case for the keyword
// table. It is then tried in turn as a hex offset (SCAN_FAR_OFFSET only), as a keyword, and last
// as a mnemonic or a resolvable name, depending on the mode.
AsmTokenType scan_identifier(AsmScanMode mode) {
  char up[ASM_IDENT_MAX + 1];
  uint32_t n = 0;
  for (;;) {
    const char c = peek();
    if (is_ident_char(c)) {
      // Tested before the store, so n never exceeds ASM_IDENT_MAX and up keeps its last byte for
      // the terminator. The "::" branch adds two characters and tests for both.
      if (n == ASM_IDENT_MAX) return fail_token("Too long identifier");
      g_tok.text[n] = c;
      up[n++] = upper(c);
      ++g_pos;
    } else if (c == ':' && peek(1) == ':') {
      if (n + 2 > ASM_IDENT_MAX) return fail_token("Too long identifier");
      g_tok.text[n] = up[n] = ':';
      ++n;
      g_tok.text[n] = up[n] = ':';
      ++n;
      g_pos += 2;
    } else {
      break;
    }
  }
  g_tok.text[n] = 0;
  up[n] = 0;
  const uint32_t end = g_pos;
  skip_blanks();
  // An offset after "segment:" may begin with a letter and so arrive here instead of in
  // scan_number. In "1B:FACE" the word FACE becomes 0xFACE. This comes before the keyword and name
  // lookups, so such a word is a number even if a symbol has the same name. One character that is
  // no hex digit sends the word on to the normal path.
  if (mode == SCAN_FAR_OFFSET) {
    uint32_t value = 0, i = 0;
    for (int d; i < n && (d = hex_value(up[i])) >= 0; ++i)
      value = value * 16u + static_cast<uint32_t>(d);
    if (i == n) return set_token(TOK_INTEGER, value);
  }
  if (const Keyword* k = find_keyword(up, n)) {
    AsmTokenType result;
    switch (k->value) {
      case KW_ST:
        g_pos = end;
        return scan_st();
      case KW_LOCALDOT:
        if (scan_dot_number(TOK_LOCAL, &result)) return result;
        break;  // an ordinary identifier
      case KW_ARGDOT:
        if (scan_dot_number(TOK_ARG, &result)) return result;
        break;
      default:
        if (k->type == TOK_SIZE) {
          // A following PTR belongs to the size word.
          if (upper(peek()) == 'P' && upper(peek(1)) == 'T' && upper(peek(2)) == 'R' &&
              !is_ident_char(peek(3)) && peek(3) != ':') {
            g_pos += 3;
            skip_blanks();
          }
        }
        return set_token(k->type, k->value);
    }
  }
  // A mnemonic is not looked up as a name; its length goes out as the value, which
  // asm_read_statement compares with ASM_MNEMONIC_MAX.
  if (mode == SCAN_MNEMONIC) return set_token(TOK_IDENT, n);
  // Zero from the resolver means "not found", so a symbol at address 0 cannot be used by name.
  const uint32_t address = g_resolver ? g_resolver(g_tok.text) : 0;
  if (address == 0) return fail_token("Unknown identifier");
  return set_token(TOK_INTEGER, address);
}

// Builds the hex and the decimal reading side by side, because the suffix that decides comes last.
// Without a suffix the number is hex: "10" and "10h" give 16, "10." gives 10. Both readings wrap
// modulo 2^32 without an error.
AsmTokenType scan_number() {
  bool ox = false;
  if (peek() == '0' && (peek(1) == 'x' || peek(1) == 'X')) {
    ox = true;
    g_pos += 2;
  }
  uint32_t hex = 0, dec = 0, digits = 0;
  bool letter = false;
  for (int d; (d = hex_value(peek())) >= 0; ++g_pos, ++digits) {
    hex = hex * 16u + static_cast<uint32_t>(d);
    if (d < 10)
      dec = dec * 10u + static_cast<uint32_t>(d);
    else
      letter = true;
  }
  if (digits == 0) return fail_token("Hexadecimal digits after 0x... expected");
  const char c = peek();
  if (c == 'h' || c == 'H') {
    ++g_pos;
    if (ox) return fail_token("Please don't mix 0xXXXX and XXXXh forms");
    skip_blanks();
    return set_token(TOK_INTEGER, hex);
  }
  if (c == '.') {
    ++g_pos;
    if (ox || letter) return fail_token("Not a decimal number");
    const char f = peek();
    // A dot with neither digit nor exponent behind it marks a decimal integer: "5." is 5. "5.2"
    // and "5.E3" are floats; their value is not computed, since ParseAsmOperand refuses a float.
    if (!is_digit(f) && f != 'E' && f != 'e') {
      skip_blanks();
      return set_token(TOK_DECIMAL, dec);
    }
    while (is_digit(peek())) ++g_pos;
    if (peek() == 'E' || peek() == 'e') {
      ++g_pos;
      if (peek() == '-') ++g_pos;
      if (!is_digit(peek())) return fail_token("Invalid exponent");
      while (is_digit(peek())) ++g_pos;
    }
    return set_token(TOK_FLOAT);
  }
  skip_blanks();
  return set_token(TOK_INTEGER, hex);
}

AsmTokenType scan_character() {
  ++g_pos;  // the opening quote
  char c = peek();
  if (c == 0) return fail_token("Unterminated character constant");
  if (c == '\'') {
    ++g_pos;
    return fail_token("Empty character constant");
  }
  // The backslash only quotes the next character and translates nothing: '\n' is the letter n. It
  // is the way to write a quote or a backslash.
  if (c == '\\') {
    ++g_pos;
    c = peek();
    if (c == 0) return fail_token("Unterminated character constant");
  }
  ++g_pos;
  if (peek() != '\'') return fail_token("Unterminated character constant");
  ++g_pos;
  skip_blanks();
  // The cast stops a char above 0x7F from being sign-extended where char is signed: byte 0xE9
  // gives 0xE9, not 0xFFFFFFE9.
  return set_token(TOK_INTEGER, static_cast<uint8_t>(c));
}

// Pairs are tried before single characters, otherwise "<=" would come out as two tokens. AsmScan
// has already dealt with the end of the line, so c is not the terminator and reading one character
// ahead stays inside the text.
AsmTokenType scan_punct() {
  const char c = peek(), d = peek(1);
  static const char PAIRS[][3] = {"||", "&&", "==", "!=", "<=", ">=", "<<", ">>"};
  for (const char* p : PAIRS)
    if (c == p[0] && d == p[1]) {
      g_pos += 2;
      skip_blanks();
      return set_token(TOK_PUNCT, asm_pair(c, d));
    }
  ++g_pos;
  if (c == '<' && d == '&') return fail_token("Syntax error");
  skip_blanks();
  if (c == ']' && peek() == '[') {
    // [EAX][ECX] is [EAX+ECX].
    ++g_pos;
    skip_blanks();
    return set_token(TOK_PUNCT, '+');
  }
  return set_token(TOK_PUNCT, static_cast<uint8_t>(c));
}

inline bool is_punct(uint32_t c) { return g_tok.type == TOK_PUNCT && g_tok.value == c; }

// ---------------------------------------------------------------------------------------------
// 3. Operands
// ---------------------------------------------------------------------------------------------

bool fail(const char* message) {
  // Keeps the pointer, not a copy, so messages must be string literals or live as long. Returning
  // false lets a parser report and leave in one statement.
  g_error = message;
  return false;
}

// Reads the next operand-position token; a scanner error ends the operand.
bool next() {
  // Overwrites g_tok, so anything still needed from the current token must be copied out first, as
  // parse_address does with register numbers and values.
  if (AsmScan(SCAN_OPERAND) == TOK_ERROR) return fail(g_tok.error);
  return true;
}

inline bool is_number_token() {
  return g_tok.type == TOK_INTEGER || g_tok.type == TOK_DECIMAL || g_tok.type == TOK_ANYCONST;
}

// A scale (after "*" or before "*"): 0-5, 8 or 9.
bool check_scale(uint32_t v) {
  // Judges one written factor, not the sum. 3, 5 and 9 pass because base plus scaled index can
  // express them; 0 passes and simply drops the register, so [EAX*0+8] is the address 8. Sums such
  // as EAX*4+EAX*2, which makes 6, are caught once all terms are read.
  if (v == 6 || v == 7 || v > 9) return fail("Invalid scale");
  return true;
}

// The address between (or after) the brackets: a sum of registers, scaled registers, numbers,
// CONST and LOCAL/ARG terms, up to "]".
bool parse_address(AsmOperand* op) {
  uint32_t counts[REGISTER_NAMES] = {};
  int order[REGISTER_NAMES];  // registers in the order they were first written
  int written = 0;
  bool scaled[REGISTER_NAMES] = {};  // written with a scale at least once
  auto count = [&](uint32_t reg, uint32_t n, bool with_scale) {
    // A register enters the list when its count first leaves zero, hence at most once, so order
    // cannot overflow.
    if (counts[reg] == 0 && n != 0) order[written++] = static_cast<int>(reg);
    counts[reg] += n;
    scaled[reg] |= with_scale;
  };
  bool xlat = false;
  bool first = true;
  for (;;) {
    bool minus = false;
    // The first term may go without a sign, each later one needs it. Empty brackets fail: the "]"
    // is then taken as the first term and ends in "Syntax error".
    if (is_punct('+') || is_punct('-')) {
      minus = is_punct('-');
      if (!next()) return false;
    } else if (!first) {
      if (is_punct(']')) break;
      return fail("Syntax error");
    }
    first = false;
    switch (g_tok.type) {
      case TOK_REG32: {
        const uint32_t reg = g_tok.value;
        if (minus) return fail("Unable to subtract register");
        if (!next()) return false;
        uint32_t scale = 1;
        const bool with_scale = is_punct('*');
        if (with_scale) {
          if (!next()) return false;
          if (g_tok.type == TOK_ANYCONST) return fail("Undefined scale is not allowed");
          if (g_tok.type != TOK_INTEGER && g_tok.type != TOK_DECIMAL) return fail("Syntax error");
          scale = g_tok.value;
          if (!check_scale(scale) || !next()) return false;
        }
        count(reg, scale, with_scale);
        break;
      }
      case TOK_REG16:
        return fail("Sorry, 16-bit addressing is not supported");
      case TOK_INTEGER:
      case TOK_DECIMAL: {
        const uint32_t v = g_tok.value;
        if (!next()) return false;
        // A number may also be a scale written in front, as in [4*ECX]; only the token after it
        // tells which. As an offset it wraps modulo 2^32: [EAX-4] leaves 0xFFFFFFFC.
        if (is_punct('*')) {
          if (!next()) return false;
          if (g_tok.type == TOK_REG16) return fail("Sorry, 16-bit addressing is not supported");
          if (g_tok.type != TOK_REG32) return fail("Syntax error");
          if (minus) return fail("Unable to subtract register");
          if (!check_scale(v)) return false;
          count(g_tok.value, v, true);
          if (!next()) return false;
        } else {
          op->offset = minus ? op->offset - v : op->offset + v;
        }
        break;
      }
      case TOK_ANYCONST:
        op->any_offset = true;
        if (!next()) return false;
        if (is_punct('*')) return fail("Undefined scale is not allowed");
        break;
      case TOK_LOCAL:
      case TOK_ARG: {
        if (minus) return fail("Unable to subtract register");
        const uint32_t n = g_tok.value;
        count(5, 1, false);  // EBP
        // LOCAL.1 is [EBP-4] and ARG.1 is [EBP+8]. The type is read from the current token, so
        // this has to come before next().
        op->offset += g_tok.type == TOK_LOCAL ? 0u - 4u * n : 4u + 4u * n;
        if (!next()) return false;
        break;
      }
      // Only register 0, AL, is accepted, for the [EBX+AL] address of XLAT. Whether EBX is there
      // can be told only after all terms are read.
      case TOK_REG8:
        if (g_tok.value != 0) return fail("Syntax error");
        if (minus) return fail("Unable to subtract register");
        if (xlat) return fail("Too many registers");
        xlat = true;
        if (!next()) return false;
        break;
      default:
        return fail("Syntax error");
    }
    if (is_punct(']')) break;
  }
  // The closing bracket is current; the operand's last step reads past it.

  // Registers from their counts, in the order they were written: the first of two unscaled
  // registers stays the base, so a listed [esi+ecx] reads back as itself and [ebp+eax] keeps
  // the stack segment its base implies.
  int taken = 0;
  for (int w = 0; w < written; ++w) {
    const int r = order[w];
    const uint32_t c = counts[r];
    if (c == 0) continue;
    if (c == 2 && !scaled[r]) {
      // [EAX+EAX] as written, base and index; [EAX*2] is the scaled index alone.
      if (op->base >= 0 || op->index >= 0) return fail("Too many registers");
      op->base = op->index = r;
      op->scale = 1;
    } else if (c == 3 || c == 5 || c == 9) {
      // A factor of 3, 5 or 9 uses the register as base and as index at once: [EAX*5] becomes
      // EAX+EAX*4. Both places must therefore be free, and no other register fits beside it.
      if (op->base >= 0 || op->index >= 0)
        return fail(taken == 0 ? "Invalid scale" : "Too many registers");
      op->base = op->index = r;
      op->scale = c - 1;
    } else if (c == 2 || c == 4 || c == 8) {
      if (op->index >= 0)
        return fail(taken < 2 ? "Only one register may be scaled" : "Too many registers");
      op->index = r;
      op->scale = c;
    } else if (c == 1) {
      // A lone register takes the base if it is free, even when a scaled one was written earlier:
      // [ECX*4+EAX] gets base EAX and index ECX. The second of two lone registers becomes the
      // index with scale 1.
      if (op->base < 0) {
        op->base = r;
      } else if (op->index < 0) {
        op->index = r;
        op->scale = 1;
      } else {
        return fail("Too many registers");
      }
    } else {
      return fail("Invalid scale");
    }
    ++taken;
  }
  if (xlat) {
    // XLAT has a fixed address, so nothing but EBX (3) and AL may appear. The base is then
    // cleared, leaving the type to say it all; size and segment stay as parse_memory set them.
    if (op->base != 3 || op->index >= 0 || op->offset != 0 || op->any_offset)
      return fail("Invalid address");
    op->type = OPND_XLAT;
    op->base = -1;
  } else {
    op->type = OPND_MEM;
  }
  return true;
}

// A memory operand: size word, segment and "[" in any order, then the address.
bool parse_memory(AsmOperand* op, bool have_segment) {
  // The loop stops at the first token that is none of the three and leaves it current, as
  // parse_address expects. have_segment is true when the caller has already consumed "FS:", so
  // that a second segment is refused. Both DWORD DS:[EAX] and [DS:EAX] are accepted.
  bool bracket = false, size = false, segment = have_segment;
  for (;;) {
    if (is_punct('[')) {
      if (bracket) return fail("Only one opening bracket allowed");
      bracket = true;
    } else if (g_tok.type == TOK_SIZE) {
      if (size) return fail("Duplicated size modifier");
      size = true;
      op->size = g_tok.value;
    } else if (g_tok.type == TOK_SEGREG) {
      if (segment) return fail("Duplicated segment register");
      segment = true;
      op->segment = static_cast<int32_t>(g_tok.value);
      if (!next()) return false;
      if (!is_punct(':')) return fail("Semicolon expected");
    } else {
      break;
    }
    if (!next()) return false;
  }
  if (!bracket) return fail("Address expression requires brackets");
  return parse_address(op);
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// 2. Scanner entry points
// ---------------------------------------------------------------------------------------------

void asm_set_name_resolver(AsmNameFn resolver) { g_resolver = resolver; }

// Must come before AsmScan. The text is not copied and has to stay valid while it is scanned; null
// reads as an empty line. Position and token are module-wide, so starting another line drops the
// one in progress. No token is read yet.
void asm_scan_begin(const char* text) {
  if (!g_keywords_ready) build_keywords();
  g_line = text ? text : "";
  g_pos = 0;
  g_tok.type = TOK_END;
  g_tok.value = 0;
  g_tok.text[0] = 0;
  g_tok.error = "";
}

// Reads one token into g_tok and returns its type. The end, or the ";" of a comment, is not
// consumed, so further calls keep returning TOK_END from the same position.
AsmTokenType AsmScan(AsmScanMode mode) {
  g_tok.text[0] = 0;
  skip_blanks();
  const char c = peek();
  if (c == 0 || c == ';') return set_token(TOK_END);
  if (is_ident_start(c)) return scan_identifier(mode);
  if (is_digit(c)) return scan_number();
  if (c == '\'') return scan_character();
  return scan_punct();
}

// Refers to the one shared token, which the next AsmScan overwrites.
const AsmToken& asm_token() { return g_tok; }

uint32_t asm_scan_pos() { return g_pos; }

// Meaningful only after a parser function has returned false: success does not clear it, and an
// error from a direct AsmScan is in the token until a parser passes it on.
const char* asm_error() { return g_error; }

// Expects the operand's first token to be current and, on success, leaves the token behind the
// operand current, normally a comma or the end. After a failure the operand may be partly filled.
bool ParseAsmOperand(AsmOperand* op) {
  *op = AsmOperand{};
  op->index = -1;
  op->base = -1;
  op->segment = -1;
  op->scale = 1;
  if (g_tok.type == TOK_ERROR) return fail(g_tok.error);

  uint8_t mods = 0;
  while (g_tok.type == TOK_JUMPMOD) {
    mods |= static_cast<uint8_t>(g_tok.value);
    if (!next()) return false;
  }
  if (((mods & ASM_SHORT) && (mods & ASM_LONG)) || ((mods & ASM_NEAR) && (mods & ASM_FAR)) ||
      ((mods & ASM_SHORT) && (mods & ASM_FAR)))
    return fail("Invalid combination of jump address modifiers");
  // A written modifier other than FAR implies NEAR; no modifier at all stays none, so that
  // operands which take none (a plain "mov eax,5") are not refused.
  if (mods && !(mods & ASM_FAR)) mods |= ASM_NEAR;
  op->jump_modifiers = mods;

  bool read_next = true;  // step past the operand's last token at the end
  switch (g_tok.type) {
    case TOK_REG8:
    case TOK_REG16:
    case TOK_REG32:
      op->type = OPND_REG;
      op->size = g_tok.type == TOK_REG8 ? 1 : g_tok.type == TOK_REG16 ? 2 : 4;
      op->index = static_cast<int32_t>(g_tok.value);
      break;
    case TOK_FPUREG:
    case TOK_MMXREG:
    case TOK_XMMREG:
    case TOK_CRREG:
    case TOK_DRREG:
      op->type = g_tok.type == TOK_FPUREG   ? OPND_FPU
                 : g_tok.type == TOK_MMXREG ? OPND_MMX
                 : g_tok.type == TOK_XMMREG ? OPND_XMM
                 : g_tok.type == TOK_CRREG  ? OPND_CR
                                            : OPND_DR;
      op->index = static_cast<int32_t>(g_tok.value);
      break;
    case TOK_PUNCT:
      if (is_punct('-') || is_punct('+')) {
        const bool minus = is_punct('-');
        if (!next()) return false;
        if (!is_number_token()) return fail("Integer number expected");
        op->type = OPND_IMM;
        op->any_offset = g_tok.type == TOK_ANYCONST;
        // Negation is modulo 2^32: -5 is stored as 0xFFFFFFFB.
        op->offset = minus ? 0u - g_tok.value : g_tok.value;
        break;
      }
      if (is_punct('[')) {
        if (!parse_memory(op, false)) return false;
        break;
      }
      return fail("Unrecognized operand");
    case TOK_INTEGER:
    case TOK_DECIMAL:
    case TOK_ANYCONST: {
      // The number is saved before looking ahead, since only the next token shows whether it is an
      // immediate or the segment of a far address. "1B:401000" gives segment 0x1B and offset
      // 0x401000; here op->segment holds the written number, not a segment register's index as in
      // memory operands. In the plain case the look-ahead has already moved past the operand, so
      // read_next is cleared.
      const uint32_t first = g_tok.value;
      const bool any = g_tok.type == TOK_ANYCONST;
      if (!next()) return false;
      if (is_punct(':')) {
        if (AsmScan(SCAN_FAR_OFFSET) == TOK_ERROR) return fail(g_tok.error);
        if (!is_number_token()) return fail("Integer address expected");
        op->type = OPND_FAR;
        op->segment = static_cast<int32_t>(first);
        op->offset = g_tok.value;
        op->any_offset = g_tok.type == TOK_ANYCONST;
      } else {
        op->type = OPND_IMM;
        op->offset = first;
        op->any_offset = any;
        read_next = false;
      }
      break;
    }
    case TOK_FLOAT:
      return fail("Floating-point numbers are not allowed in command");
    case TOK_SEGREG: {
      const uint32_t seg = g_tok.value;
      if (!next()) return false;
      // The colon decides: "FS:[0]" is memory with a segment override, while a bare "FS" is the
      // segment register itself, its number going into index.
      if (is_punct(':')) {
        op->segment = static_cast<int32_t>(seg);
        if (!next() || !parse_memory(op, true)) return false;
      } else {
        op->type = OPND_SEG;
        op->index = static_cast<int32_t>(seg);
        read_next = false;
      }
      break;
    }
    case TOK_SIZE:
      if (!parse_memory(op, false)) return false;
      break;
    default:
      return fail("Unrecognized operand");
  }
  if (op->jump_modifiers && op->type != OPND_IMM && op->type != OPND_FAR && op->type != OPND_MEM)
    return fail("Jump address modifier is not allowed");
  if (read_next && !next()) return false;
  return true;
}

// ---------------------------------------------------------------------------------------------
// 4. Statements
// ---------------------------------------------------------------------------------------------

bool asm_read_statement(const char* text, AsmStatement* st) {
  *st = AsmStatement{};
  // Stays true until a mnemonic is read. A blank or comment-only line returns true with this set,
  // so callers have to look at it as well as at the result.
  st->empty = true;
  asm_scan_begin(text);
  if (!text) return fail("Command mnemonic expected");
  // A line far longer than any instruction is refused whole: a runaway text (a plug-in's
  // unterminated buffer) is not read to its end.
  if (strnlen(text, ASM_LINE_MAX + 1) > ASM_LINE_MAX) {
    g_pos = ASM_LINE_MAX;
    return fail("Too long line");
  }
  AsmTokenType t = AsmScan(SCAN_MNEMONIC);
  if (t == TOK_END) return true;
  for (;; t = AsmScan(SCAN_MNEMONIC)) {
    // Prefixes may come in either order, one of the REP family and one LOCK. A prefix with no
    // mnemonic behind it is an error, not an empty line.
    if (t == TOK_REP || t == TOK_REPE || t == TOK_REPNE) {
      if (st->rep != ASM_NO_REP) return fail("Duplicated REP prefix");
      st->rep = t == TOK_REP ? ASM_REP : t == TOK_REPE ? ASM_REPE : ASM_REPNE;
    } else if (t == TOK_LOCK) {
      if (st->lock) return fail("Duplicated LOCK prefix");
      st->lock = true;
    } else {
      break;
    }
  }
  if (t != TOK_IDENT || g_tok.value > ASM_MNEMONIC_MAX) return fail("Command mnemonic expected");
  st->empty = false;
  // Indexed by st->rep, so the order must match the values of ASM_NO_REP, ASM_REP, ASM_REPE and
  // ASM_REPNE. The prefix becomes part of the name: "repz cmpsb" is stored as "REPE CMPSB". LOCK
  // is kept apart as a flag.
  static const char* const REP_WORDS[] = {"", "REP ", "REPE ", "REPNE "};
  uint32_t n = 0;
  for (const char* p = REP_WORDS[st->rep]; *p;) st->name[n++] = *p++;
  for (const char* p = g_tok.text; *p;) st->name[n++] = upper(*p++);
  st->name[n] = 0;
  // Just after the identifier, before the blanks the scanner skipped.
  st->name_end = g_pos;
  while (st->name_end > 0 && (g_line[st->name_end - 1] == ' ' || g_line[st->name_end - 1] == '\t'))
    --st->name_end;

  if (!next()) return false;
  if (g_tok.type != TOK_END) {
    for (;;) {
      // Tested before parsing, so an operand too many is refused before anything is written past
      // the array.
      if (st->count == ASM_MAX_OPERANDS) return fail("Extra input after operand");
      if (!ParseAsmOperand(&st->operands[st->count])) return false;
      ++st->count;
      if (g_tok.type == TOK_END) break;
      if (!is_punct(',')) return fail("Extra input after operand");
      if (!next()) return false;
    }
  }
  // The end token is not consumed, so this is the offset of the ";" or of the terminator. For "mov
  // eax,5 ; x" name_end is 3 and end is 10.
  st->end = g_pos;
  return true;
}
