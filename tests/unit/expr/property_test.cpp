// Random expressions over 32-bit operands with the C operators, against a small reference model
// of their meaning: the left operand's signedness decides, except that a comparison is unsigned
// when either side is (C's usual conversions), 8- and 16-bit operands widen to 32 bits (signed),
// shifts count modulo 32, division by zero and INT_MIN / -1 are errors except on the
// side of && || ?: that is not taken.
#include <gtest/gtest.h>

#include <cstdlib>
#include <random>
#include <string>

#include "support.h"

namespace {

using Property = ExprTest;

enum Slot { CHAR, SHORT, LONG, DWORD };
const char* kSlotName[] = {"char", "short", "long", "dword"};

struct Model {
  uint32_t bits;
  Slot slot;
  bool error;
};

struct Gen {
  std::mt19937 rng;
  uint32_t regs[4];
  uint32_t any() { return (uint32_t)rng(); }
  uint32_t below(uint32_t n) { return any() % n; }

  // A constant or register, its text and its model.
  std::string leaf(Model* m) {
    static const char* names[] = {"eax", "ebx", "ecx", "edx"};
    char text[40];
    m->error = false;
    switch (below(5)) {
      case 0: {
        uint32_t r = below(4);
        m->bits = regs[r];
        m->slot = DWORD;
        return names[r];
      }
      case 1: {  // decimal: the smallest type that holds it
        static const uint32_t limits[] = {256, 32768, 65536, 0x80000000u};
        uint32_t v = below(limits[below(4)]);
        m->bits = v;
        m->slot = v <= 0xFF ? CHAR : v <= 0x7FFF ? SHORT : LONG;
        snprintf(text, sizeof text, "%u", v);
        return text;
      }
      case 2:
        m->bits = below(40);  // small values make shifts, divisions and comparisons likely
        m->slot = m->bits <= 0xFF ? CHAR : SHORT;
        snprintf(text, sizeof text, "%u", m->bits);
        return text;
      default: {
        bool is_signed = below(2);
        m->bits = any();
        m->slot = is_signed ? LONG : DWORD;
        snprintf(text, sizeof text, "(%s)0x%X", is_signed ? "long" : "dword", m->bits);
        return text;
      }
    }
  }

  // Operators by precedence (13 ... 4); 0 marks unary nodes.
  struct Op {
    const char* text;
    int prec;
  };
  static constexpr Op kOps[] = {{"*", 13},  {"/", 13},  {"%", 13}, {"+", 12},  {"-", 12},
                                {"<<", 11}, {">>", 11}, {"<", 11}, {"<=", 11}, {">", 11},
                                {">=", 11}, {"==", 9},  {"!=", 9}, {"&", 8},   {"^", 7},
                                {"|", 6},   {"&&", 5},  {"||", 4}};

  static Model apply(const char* op, Model a, Model b) {
    Model r{0, a.slot <= LONG ? LONG : DWORD, a.error || b.error};
    // The side not taken cannot fail the expression.
    if (std::string(op) == "&&" && !a.bits) r.error = a.error;
    if (std::string(op) == "||" && a.bits) r.error = a.error;
    if (a.slot == CHAR || a.slot == SHORT) r.slot = LONG;
    bool s = r.slot == LONG;
    bool cs = a.slot != DWORD && b.slot != DWORD;  // comparisons: signed when both sides are
    uint32_t x = a.bits, y = b.bits;
    int32_t sx = (int32_t)x, sy = (int32_t)y;
    std::string o = op;
    if (o == "*")
      r.bits = x * y;
    else if (o == "/" || o == "%") {
      if (y == 0 || (s && sx == INT32_MIN && sy == -1)) {
        r.error = true;
      } else if (o == "/") {
        r.bits = s ? (uint32_t)(sx / sy) : x / y;
      } else {
        r.bits = s ? (uint32_t)(sx % sy) : x % y;
      }
    } else if (o == "+")
      r.bits = x + y;
    else if (o == "-")
      r.bits = x - y;
    else if (o == "<<")
      r.bits = x << (y & 31);
    else if (o == ">>")
      r.bits = s ? (uint32_t)(sx >> (y & 31)) : x >> (y & 31);
    else if (o == "<")
      r.bits = cs ? sx < sy : x < y;
    else if (o == "<=")
      r.bits = cs ? sx <= sy : x <= y;
    else if (o == ">")
      r.bits = cs ? sx > sy : x > y;
    else if (o == ">=")
      r.bits = cs ? sx >= sy : x >= y;
    else if (o == "==")
      r.bits = x == y;
    else if (o == "!=")
      r.bits = x != y;
    else if (o == "&")
      r.bits = x & y;
    else if (o == "^")
      r.bits = x ^ y;
    else if (o == "|")
      r.bits = x | y;
    else if (o == "&&")
      r.bits = x && y;
    else if (o == "||")
      r.bits = x || y;
    return r;
  }

  // An expression of at most `depth` levels; `prec` is its own precedence (20 for terms).
  std::string expr(int depth, Model* m, int* prec) {
    if (depth == 0 || below(4) == 0) {
      *prec = 20;
      return leaf(m);
    }
    uint32_t pick = below(12);
    if (pick == 0) {  // unary
      static const char* unary[] = {"-", "~", "!"};
      const char* u = unary[below(3)];
      int p;
      std::string inner = expr(depth - 1, m, &p);
      if (p < 20) inner = "(" + inner + ")";
      m->slot = m->slot == DWORD ? DWORD : LONG;
      m->bits = *u == '-' ? 0u - m->bits : *u == '~' ? ~m->bits : (uint32_t)(m->bits == 0);
      *prec = 20;
      return u + inner;
    }
    if (pick == 1) {  // c ? a : b
      Model c, a, b;
      int pc, pa, pb;
      std::string tc = expr(depth - 1, &c, &pc), ta = expr(depth - 1, &a, &pa),
                  tb = expr(depth - 1, &b, &pb);
      if (pc <= 3) tc = "(" + tc + ")";
      if (pa <= 3) ta = "(" + ta + ")";
      if (pb <= 3) tb = "(" + tb + ")";
      *m = c.bits ? a : b;
      m->error = c.error || m->error;
      *prec = 3;
      return tc + " ? " + ta + " : " + tb;
    }
    const Op& op = kOps[below(sizeof kOps / sizeof kOps[0])];
    Model a, b;
    int pa, pb;
    std::string ta = expr(depth - 1, &a, &pa), tb = expr(depth - 1, &b, &pb);
    if (pa < op.prec) ta = "(" + ta + ")";
    if (pb <= op.prec) tb = "(" + tb + ")";  // equal precedence groups from the left
    *m = apply(op.text, a, b);
    *prec = op.prec;
    const char* space = below(2) ? " " : "";
    return ta + space + op.text + space + tb;
  }
};
constexpr Gen::Op Gen::kOps[];

TEST_F(Property, RandomExpressionsMatchTheModel) {
  uint32_t seed = 12345;
  if (const char* s = getenv("QK_EXPR_SEED")) seed = (uint32_t)strtoul(s, nullptr, 0);
  Gen g{std::mt19937(seed), {}};
  int failures = 0, errors = 0;
  const int kCases = 20000;
  for (int i = 0; i < kCases && failures < 10; i++) {
    RegisterSnapshot& regs = world::memory().regs;
    for (int r = 0; r < 4; r++) g.regs[r] = g.below(3) ? g.any() : g.below(8);
    regs.eax = g.regs[0];
    regs.ebx = g.regs[1];
    regs.ecx = g.regs[2];
    regs.edx = g.regs[3];
    Model m;
    int prec;
    std::string text = g.expr(1 + (int)g.below(5), &m, &prec);
    ExprValue v;
    bool ok = expr_evaluate(&v, text.c_str());
    std::string why;
    if (m.error) {
      errors++;
      if (ok) why = "evaluated, the model fails";
    } else if (!ok) {
      why = "failed: " + error_text();
    } else if (v.type != QK_FindType(kSlotName[m.slot])) {
      why = "type " + type_name(v.type) + ", model " + kSlotName[m.slot];
    } else if ((uint32_t)val_integer(&v) != m.bits) {
      why = "value " + std::to_string((uint32_t)val_integer(&v)) + ", model " +
            std::to_string(m.bits);
    }
    if (!why.empty()) {
      failures++;
      ADD_FAILURE() << "seed " << seed << " case " << i << ": " << text << "\n  eax=" << std::hex
                    << g.regs[0] << " ebx=" << g.regs[1] << " ecx=" << g.regs[2]
                    << " edx=" << g.regs[3] << "\n  " << why;
    }
  }
  // The generator reaches the error paths too, not only the happy ones.
  EXPECT_GT(errors, kCases / 100);
}

}  // namespace
