// One table of texts and what they evaluate to: the type, the value's text, or the error.
#include <gtest/gtest.h>

#include <string>

#include "support.h"

namespace {

using Cases = ExprTest;

struct Case {
  const char* text;
  const char* type;   // type_text of the result
  const char* value;  // val_format of the result
  const char* error;  // on failure: the message, "" for a failure without one
};

const Case kCases[] = {
    // Constants and their types.
    {"0x10", "char", "'\\x{10}'", nullptr},
    {"10h", "char", "'\\x{10}'", nullptr},
    {"0x1234", "word", "0x1234", nullptr},
    {"0x12345", "dword", "0x12345", nullptr},
    {"0x123456789", "qword", "0x123456789", nullptr},
    {"65536", "long", "65536", nullptr},
    {"010", "char", "'\\b'", nullptr},
    {"09", "char", "'\\0'", nullptr},  // the octal 0, then the ignored 9
    {"40000", "long", "40000", nullptr},
    {"32767", "short", "32767", nullptr},
    {"255", "char", "'\xFF'", nullptr},
    {"3000000000", "dword", "0xB2D05E00", nullptr},
    {"5000000000", "quad", "5000000000", nullptr},
    {"1.5", "real", "1.5", nullptr},
    {"2.5e2", "real", "250", nullptr},
    {"1e", "char", "'\\x{01}'", nullptr},  // no exponent digits: the integer 1
    {"0.5", nullptr, nullptr, "Field name expected"},
    // Constants that do not fit in 64 bits are refused, not cut to their low bits.
    {"18446744073709551615", "qword", "0xFFFFFFFFFFFFFFFF", nullptr},
    {"18446744073709551616", nullptr, nullptr, "Integer constant does not fit in 64 bits"},
    {"99999999999999999999999", nullptr, nullptr, "Integer constant does not fit in 64 bits"},
    {"0xFFFFFFFFFFFFFFFF", "qword", "0xFFFFFFFFFFFFFFFF", nullptr},
    {"0x10000000000000000", nullptr, nullptr, "Integer constant does not fit in 64 bits"},
    {"10000000000000000h", nullptr, nullptr, "Integer constant does not fit in 64 bits"},
    {"0x00000000000000000000001", "char", "'\\x{01}'", nullptr},  // leading zeros add nothing
    {"01777777777777777777777", "qword", "0xFFFFFFFFFFFFFFFF", nullptr},
    {"02000000000000000000000", nullptr, nullptr, "Integer constant does not fit in 64 bits"},
    {"'ABCDEFGH'", "quad", "4702394921427289928", nullptr},
    {"'ABCDEFGHI'", nullptr, nullptr, "Integer constant does not fit in 64 bits"},
    {"18446744073709551616.0", "real", "1.84467e+19", nullptr},  // floating: no such bound
    {"1 18446744073709551616", nullptr, nullptr, "Integer constant does not fit in 64 bits"},
    {"'AB'", "short", "16706", nullptr},
    {"'A'", "char", "'A'", nullptr},
    {"\"BC\"", "tp_variant", "", nullptr},
    {"L\"AB\"", "tp_variant", "", nullptr},
    // Registers, in any case; flags, parts, FPU and thread words.
    {"eax", "dword", "0x9C40", nullptr},
    {"Eax", "dword", "0x9C40", nullptr},
    {"EAX", "dword", "0x9C40", nullptr},
    {"ax", "word", "0x9C40", nullptr},
    {"al", "byte", "0x40", nullptr},
    {"ah", "byte", "0x9C", nullptr},
    {"Z", "short", "1", nullptr},
    {"C", "short", "0", nullptr},
    {"I", "short", "1", nullptr},
    {"cs", "word", "0x1B", nullptr},
    {"st0", "double", "0", nullptr},
    {"mm0", "qword", "0x0", nullptr},
    {"tib", "dword", "0x7FFDF000", nullptr},
    {"err", "dword", "0x5", nullptr},
    {"eip", "dword", "0x401010", nullptr},
    // Memory references.
    {"[esp]", "dword", "0x11223344", nullptr},
    {"byte ptr [esp+4]", "byte", "0xAB", nullptr},
    {"dword ptr [ebp-8]", "dword", "0xDEADBEEF", nullptr},
    {"word PTR [esp]", "word", "0x3344", nullptr},
    {"[counter]", "dword", "0xFFFFFFFB", nullptr},  // a symbol inside brackets is its address
    {"[0x402000]", "dword", "0xFFFFFFFB", nullptr},
    {"[0x10]", nullptr, nullptr, "Invalid operation"},  // nothing there
    {"[0]", nullptr, nullptr, "Invalid operation"},     // nor at address 0
    {"[eax-eax]", nullptr, nullptr, "Invalid operation"},
    {"byte ptr [0]", nullptr, nullptr, "Invalid operation"},
    {"*(long*)0", nullptr, nullptr, "Invalid operation"},
    {"BYTE ptr [esp]", nullptr, nullptr, "Unknown type 'BYTE'"},
    {"word ptr esp", nullptr, nullptr, "Left bracket expected"},
    {"[esp", nullptr, nullptr, "Closing bracket expected"},
    {"[<kernel32.dll>+/CreateFileA]", "dword", "0x0", nullptr},
    // Casts and parentheses.
    {"(char*)ecx", "char*", "\"abc\"", nullptr},
    {"(long*)0x10", "long*", "{?, ?, ?, ?, ?, ?, ?, ?}", nullptr},  // any integer, unreadable
    {"(eax)", "dword", "0x9C40", nullptr},
    {"(byte)eax", "byte", "0x40", nullptr},
    {"(long)-1.9", "long", "-1", nullptr},
    {"(dword)1e300", "dword", "0xFFFFFFFF", nullptr},  // clamped, then cut to 32 bits
    {"(long)(1e300*1e300*0)", "long", "0", nullptr},   // NaN
    {"(quad)-1", "quad", "-1", nullptr},
    {"(qword)-1", "qword", "0xFFFFFFFFFFFFFFFF", nullptr},
    {"(double)(quad)1", nullptr, nullptr, "Invalid typecast"},
    {"(inner)1", nullptr, nullptr, "Invalid typecast"},
    {"(1", nullptr, nullptr, "Closing brace expected"},
    {"(long", nullptr, nullptr, "Unknown symbol 'long'"},  // not a cast without ")"
    // Arithmetic, precedence, promotion.
    {"2*3+1", "long", "7", nullptr},
    {"7/2", "long", "3", nullptr},
    {"-7/2", "long", "-3", nullptr},
    {"-7%3", "long", "-1", nullptr},
    {"-7>>1", "long", "-4", nullptr},
    {"0xFFFFFFFF>>4", "dword", "0xFFFFFFF", nullptr},
    {"1<<33", "long", "2", nullptr},
    {"1<<3 < 9", "long", "1", nullptr},
    {"2*200", "long", "400", nullptr},
    {"0xFF+1", "long", "256", nullptr},
    {"al+al", "dword", "0x80", nullptr},
    {"eax == 40000", "dword", "0x1", nullptr},
    {"-1 < 0", "long", "1", nullptr},
    {"esi > 0", "dword", "0x1", nullptr},
    // Comparisons convert both sides to their common type, as C does: an unsigned 32-bit side
    // makes them unsigned, a floating side floating, a 64-bit side 64 bits wide. The 0 or 1
    // takes the left operand's type.
    {"esi > 1", "dword", "0x1", nullptr},
    {"1 < esi", "long", "1", nullptr},
    {"edi > 0", "dword", "0x1", nullptr},
    {"0 < edi", "long", "1", nullptr},
    {"0 >= edi", "long", "0", nullptr},
    {"-1 == esi", "long", "1", nullptr},  // -1 becomes 0xFFFFFFFF
    {"-1 < esi", "long", "0", nullptr},
    {"esi <= -1", "dword", "0x1", nullptr},
    {"(long)edi < 0", "long", "1", nullptr},
    {"0 > (long)edi", "long", "1", nullptr},
    {"al < -1", "dword", "0x0", nullptr},  // a byte is promoted to long: 0x40 against -1...
    {"-1 > al", "long", "0", nullptr},     // ... signed, whichever side it stands
    {"ax != -1", "dword", "0x1", nullptr},
    {"1 < 1.5", "long", "1", nullptr},
    {"1.5 > 1", "real", "1", nullptr},
    {"2 <= 1.5", "long", "0", nullptr},
    {"esi == 4294967295.0", "dword", "0x1", nullptr},
    {"0x100000000 == 0", "qword", "0x0", nullptr},
    {"0 == 0x100000000", "long", "0", nullptr},
    {"0x100000000 > esi", "qword", "0x1", nullptr},
    {"esi < 0x100000000", "dword", "0x1", nullptr},
    {"(quad)-1 < esi", "quad", "1", nullptr},  // "quad" holds every "dword": signed
    {"esi > (quad)-1", "dword", "0x1", nullptr},
    {"(qword)-1 > 0", "qword", "0x1", nullptr},
    {"0 < (qword)-1", "long", "1", nullptr},
    {"0x402100 == p", "dword", "0x1", nullptr},  // a pointer is its number on either side
    {"grid == 0x402200", "dword", "0x1", nullptr},
    {"0x402200 == grid", "dword", "0x1", nullptr},
    {"1 < s", nullptr, nullptr, "Invalid operation"},
    {"1 == hue", nullptr, nullptr, "Invalid operation"},
    {"1 && 0", "long", "0", nullptr},
    {"0 || 7", "long", "1", nullptr},
    {"5 & 3 | 8 ^ 1", "long", "9", nullptr},
    {"1 ? 2 : 3", "char", "'\\x{02}'", nullptr},
    {"0 ? 2 : 3", "char", "'\\x{03}'", nullptr},
    {"1 ? 2", nullptr, nullptr, "Colon expected"},
    {"s ? 2 : 3", nullptr, nullptr, "Invalid condition type"},
    {"1.5 + 2", "real", "3.5", nullptr},
    {"1.5 < 2", "real", "1", nullptr},
    {"1.5 % 2", nullptr, nullptr, "Invalid operation"},
    {"1 2", "char", "'\\x{01}'", nullptr},  // the rest is ignored
    {"1/0", nullptr, nullptr, "Division by zero"},
    // The side of && || ?: not taken may fail at run time without failing the whole...
    {"0 && 1/0", "long", "0", nullptr},
    {"1 || [0]", "long", "1", nullptr},
    {"(inner*)0 == 0 || ((inner*)0)->b == 1", "dword", "0x1", nullptr},
    {"ps != 0 && ps->b == 1000", "dword", "0x1", nullptr},
    {"0 ? 1/0 : 5", "char", "'\\x{05}'", nullptr},
    {"1 ? 5 : [0]", "char", "'\\x{05}'", nullptr},
    // ... but not the side taken, and never by a fault of syntax or type.
    {"1 && 1/0", nullptr, nullptr, "Division by zero"},
    {"0 && s + 1", nullptr, nullptr, "Invalid operation"},
    {"0 && nosuch", nullptr, nullptr, "Unknown symbol 'nosuch'"},
    {"5%0", nullptr, nullptr, "Division by zero"},
    {"(long)0x80000000/-1", nullptr, nullptr, "Division overflow"},
    {"1, 2", "tp_variant", "", nullptr},
    // Unary operators.
    {"-0x80", "long", "-128", nullptr},
    {"~0", "long", "-1", nullptr},
    {"!5", "long", "0", nullptr},
    {"-1.5", "real", "-1.5", nullptr},
    {"!1.5", "long", "0", nullptr},
    {"-(quad)1", "quad", "-1", nullptr},
    {"~(qword)0", "qword", "0xFFFFFFFFFFFFFFFF", nullptr},
    {"!p", "dword", "0x0", nullptr},  // a pointer counts as its number
    {"-s", nullptr, nullptr, "Type mismatches"},
    {"-", nullptr, nullptr, "Any term expected"},
    {"-\"a", nullptr, nullptr, "Type mismatches"},
    // Symbols: locals, globals, pointers, members.
    {"counter", "long", "-5", nullptr},
    {"x", "long", "-559038737", nullptr},  // main's local at EBP-8
    {"p", "long*", "{10, 20, 30, 0, 0, 0, 0, 0}", nullptr},
    {"*p", "long", "10", nullptr},
    {"p+1", "long", "20", nullptr},
    {"p-1", "long", "5", nullptr},
    {"p[2]", "long", "30", nullptr},
    {"name", "char*", "\"abc\"", nullptr},
    {"s.id", "long", "7", nullptr},
    {"s.in.b", "long", "1000", nullptr},
    {"s.a[3].b", "long", "31", nullptr},
    {"s.a[3]", "struct inner", "{3, 31}", nullptr},
    {"s.name", "char[]", "\"xyz\"", nullptr},
    {"ps->b", "long", "1000", nullptr},
    {"grid", "long[]", "{100, 200, 300, 400}", nullptr},
    {"hue", "enum color", "0x2", nullptr},
    {"&counter", "long*", "{-5, 0, 0, 0, 4202752, 0, 0, 0}", nullptr},
    {"counter[1]", nullptr, nullptr, "Type 'long' does not support indices"},
    {"counter->id", nullptr, nullptr, "Type 'long' does not support indices"},
    {"p[1", nullptr, nullptr, "Right bracket expected"},
    {"p[s]", nullptr, nullptr, "Invalid index type"},
    {"s.", nullptr, nullptr, "Field name expected"},
    {"s.zz", nullptr, nullptr, "Unknown symbol zz"},
    {"s + 1", nullptr, nullptr, "Invalid operation"},
    {"hue + 1", nullptr, nullptr, "Invalid operation"},
    {"p & 0xFF", "dword", "0x0", nullptr},  // past indexing a pointer is its number
    {"p == 0x402100", "dword", "0x1", nullptr},
    {"nosuch", nullptr, nullptr, "Unknown symbol 'nosuch'"},
    // Modules, sources and symbol offsets.
    {"main+/0x1A", "void", "", nullptr},
    {"<kernel32.dll>+/CreateFileA", "void", "", nullptr},
    {"eip == <kernel32.dll>+/CreateFileA", "dword", "0x0", nullptr},
    {"<kernel32.dll>+/CreateFileA == 0x7C810000", "dword", "0x1", nullptr},
    {"main+/nosuch", nullptr, nullptr, "Unknown symbol nosuch"},
    {"main+/(", nullptr, nullptr, "Symbol or number expected"},
    {"<nosuch.dll>", nullptr, nullptr, "Unknown module 'nosuch.dll'"},
    // Tokens and strings.
    {"#", nullptr, nullptr, "Unknown token"},
    {"1 = 2", nullptr, nullptr, "Unknown token"},  // the token after a term is always read
    {"\"abc\\", nullptr, nullptr, "Unterminated string"},
    {"\"a\\x\"", nullptr, nullptr, "Incorrect string format"},
    {"{", nullptr, nullptr, "Structures are not supported yet"},
    {")", nullptr, nullptr, ""},
    {"", nullptr, nullptr, ""},
    {"1 +", nullptr, nullptr, ""},
};

TEST_F(Cases, TextToTypeValueOrError) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.text);
    ExprValue v;
    bool ok = expr_evaluate(&v, c.text);
    if (c.error && !c.type) {
      EXPECT_FALSE(ok);
      if (*c.error)
        EXPECT_EQ(error_text(), c.error);
      else
        EXPECT_EQ(expr_error(), nullptr) << error_text();
      continue;
    }
    ASSERT_TRUE(ok) << error_text();
    EXPECT_EQ(expr_error(), nullptr);
    EXPECT_EQ(type_name(v.type), c.type);
    EXPECT_EQ(text_of(&v), c.value);
  }
}

// Type texts (casts try them quietly; QK_GetType answers none; the message stays readable).
TEST_F(Cases, TypeTextsAndTheirMessages) {
  const struct {
    const char* text;
    const char* type;
    const char* error;
  } rows[] = {
      {"dword*[]", "dword*[]", nullptr},
      {"inner * *", "struct inner**", nullptr},
      {"12", nullptr, "Type name expected"},
      {"nosuch*", nullptr, "Unknown type nosuch"},
      {"dword[", nullptr, "Right bracket expected"},
      {"dword* #", nullptr, "Unknown token"},
  };
  for (const auto& r : rows) {
    HTYPE t = expr_type_spec(r.text);
    if (r.type) {
      EXPECT_EQ(type_name(t), r.type) << r.text;
      EXPECT_EQ(QK_GetType(r.text), t) << r.text;
    } else {
      EXPECT_EQ(t, nullptr) << r.text;
      EXPECT_EQ(error_text(), r.error) << r.text;
    }
  }
}

// Names over the token length are refused with a message, not cut to a shorter name that may
// exist; strings over the byte-string length likewise.
TEST_F(Cases, OverLongTextsAreErrors) {
  std::string name(256, 'n');
  QK_DefineEntry(name.substr(0, 255).c_str(), 0x402000, QK_FindType("long"), nullptr);
  ExprValue v;
  EXPECT_TRUE(expr_evaluate(&v, name.substr(0, 255).c_str()));
  EXPECT_FALSE(expr_evaluate(&v, name.c_str()));
  EXPECT_EQ(error_text(), "Token too long");
  EXPECT_FALSE(expr_evaluate(&v, ("<" + name + ">").c_str()));
  EXPECT_EQ(error_text(), "Token too long");
  EXPECT_FALSE(expr_evaluate(&v, ("main+/" + name).c_str()));
  EXPECT_EQ(error_text(), "Token too long");
  EXPECT_TRUE(expr_evaluate(&v, ("\"" + std::string(260, 'a') + "\"").c_str()));
  EXPECT_EQ(v.str.length, 260u);
  EXPECT_FALSE(expr_evaluate(&v, ("\"" + std::string(261, 'a') + "\"").c_str()));
  EXPECT_EQ(error_text(), "String too long");
  EXPECT_FALSE(expr_evaluate(&v, ("L\"" + std::string(131, 'a') + "\"").c_str()));
  EXPECT_EQ(error_text(), "String too long");
  // Nesting is bounded, so a long text cannot run the parser out of stack.
  for (const char* open : {"(", "-", "[", "p[", "(char*)"}) {
    std::string deep;
    for (int i = 0; i < 5000; i++) deep += open;
    EXPECT_FALSE(expr_evaluate(&v, (deep + "1").c_str())) << open;
    EXPECT_EQ(error_text(), "Expression too complex") << open;
  }
  EXPECT_TRUE(expr_evaluate(&v, (std::string(50, '(') + "1" + std::string(50, ')')).c_str()));
}

// Where a name is looked for: a lower-case register name finds a symbol first; an upper-case
// one is always the register; a leading name is taken from the current module first.
TEST_F(Cases, NameLookupOrder) {
  QK_DefineEntry("eax", 0x402000, QK_FindType("long"), nullptr);
  ExprValue v;
  ASSERT_TRUE(expr_evaluate(&v, "eax"));
  EXPECT_EQ(text_of(&v), "-5");
  ASSERT_TRUE(expr_evaluate(&v, "EAX"));
  EXPECT_EQ(text_of(&v), "0x9C40");
  // main exists in both modules; EIP is in app.exe, so main is app's...
  EXPECT_EQ(expr_address("main+/0x1A"), 0x40101Au);
  // ... and kernel32's from inside kernel32, and through its module name.
  world::memory().regs.eip = 0x7C810004;
  EXPECT_EQ(expr_address("main"), 0x7C820000u);
  world::memory().regs.eip = 0x401010;
  EXPECT_EQ(expr_address("<kernel32.dll>+/main"), 0x7C820000u);
  // A file's own name comes before the global one.
  uint16_t lines[2] = {1, 2};
  uint32_t addresses[2] = {0x401000, 0x401020};
  HSOURCE src = QK_DefineSource("C:\\work\\a.c", 2, lines, addresses);
  QK_DefineEntry("counter", 0x402100, QK_FindType("long"), src);
  ASSERT_TRUE(expr_evaluate(&v, "counter"));
  EXPECT_EQ(v.address, 0x402100u);
}

TEST_F(Cases, ShapeOfTheLastExpression) {
  const struct {
    const char* text;
    int32_t shape;
  } rows[] = {{"eax", 3},   {"[eax]", 7},          {"5", 1},       {"[eax+4]", 4},
              {"eax+4", 0}, {"byte ptr [esp]", 7}, {"counter", 3}, {"[esp]+1", 4}};
  for (const auto& r : rows) {
    ExprValue v;
    expr_evaluate(&v, r.text);
    EXPECT_EQ(expr_shape(), r.shape) << r.text;
  }
}

// Each evaluation asks the program for its registers at most once, and not at all when it
// names none.
TEST_F(Cases, RegistersAreReadOncePerEvaluation) {
  ExprValue v;
  world::memory().register_reads = 0;
  ASSERT_TRUE(expr_evaluate(&v, "eax + ebx + [esp] + counter"));
  EXPECT_EQ(world::memory().register_reads, 1u);
  ASSERT_TRUE(expr_evaluate(&v, "<kernel32.dll>+/CreateFileA + 4"));
  EXPECT_EQ(world::memory().register_reads, 1u);
  // Registers a caller holds already are taken as they are, until it lets go of them.
  RegisterSnapshot held = world::memory().regs;
  held.eax = 7;
  expr_use_registers(&held);
  ASSERT_TRUE(expr_evaluate(&v, "eax + x"));
  EXPECT_EQ(world::memory().register_reads, 1u);
  EXPECT_EQ((int32_t)v.number, (int32_t)0xDEADBEEF + 7);
  expr_use_registers(nullptr);
  ASSERT_TRUE(expr_evaluate(&v, "eax"));
  EXPECT_EQ(v.number, 40000u);
  EXPECT_EQ(world::memory().register_reads, 2u);
}

}  // namespace
