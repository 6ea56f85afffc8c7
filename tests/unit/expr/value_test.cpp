// Values: conversion, formatting, the register table, assignment and the evaluations for a
// purpose, against the made-up program of world.h.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <sstream>
#include <string>

#include "core/log.h"
#include "expr/escape.h"
#include "expr/regtable.h"
#include "support.h"

namespace {

using Values = ExprTest;

ExprValue number(const char* type, uint64_t n) {
  ExprValue v;
  val_set_number(&v, QK_FindType(type), n);
  return v;
}

ExprValue at(uint32_t address, HTYPE type) {
  ExprValue v;
  val_locate(&v, type, address);
  return v;
}

TEST_F(Values, CharactersAndNumbersFormatByType) {
  const struct {
    const char* type;
    uint64_t n;
    const char* text;
  } rows[] = {
      {"char", 10, "'\\n'"},
      {"char", 0x1B, "'\\x{1B}'"},
      {"char", 0x22, "'\\q'"},
      {"char", 0x27, "'\\''"},
      {"char", 0x5C, "'\\\\'"},
      {"char", 0xE9, "'\xE9'"},
      {"char", 0x7F, "'\\x{7F}'"},
      {"char", 0, "'\\0'"},
      {"short", 0xFFFF, "-1"},
      {"word", 0xFFFF, "0xFFFF"},
      {"long", 0xFFFFFFFF, "-1"},
      {"byte", 0x1FF, "0xFF"},
      {"dword", 0x401000, "main"},
      {"dword", 0x401001, "0x401001"},
      {"dword", 0x7C810000, "<kernel32.dll>+/CreateFileA"},
      {"quad", (uint64_t)-3, "-3"},
      {"qword", 0x1234, "0x1234"},
      {"void", 5, ""},
  };
  for (const auto& r : rows) {
    ExprValue v = number(r.type, r.n);
    EXPECT_EQ(text_of(&v), r.text) << r.type << " " << r.n;
  }
  ExprValue f;
  val_set_real(&f, 0.1);
  ASSERT_TRUE(val_convert(&f, QK_FindType("float")));
  EXPECT_EQ(text_of(&f), "0.1");
}

// The conversion table, one row per source group and target group.
TEST_F(Values, ConversionTable) {
  const struct {
    const char* from;
    uint64_t n;
    const char* to;
    const char* text;  // nullptr: the conversion fails
  } rows[] = {
      {"char", 0xFF, "long", "255"},
      {"byte", 0xFF, "long", "255"},
      {"short", 0xFFFF, "long", "-1"},
      {"short", 0xFFFF, "dword", "0xFFFFFFFF"},
      {"word", 0xFFFF, "long", "65535"},
      {"long", 0xFFFFFFFF, "quad", "-1"},
      {"long", 0xFFFFFFFF, "qword", "0xFFFFFFFFFFFFFFFF"},
      {"dword", 0xFFFFFFFF, "quad", "4294967295"},
      {"short", 0xFFFF, "real", "-1"},
      {"word", 0xFFFF, "double", "65535"},
      {"dword", 0xFFFFFFFF, "real", "4.29497e+09"},
      {"quad", 1, "double", nullptr},
      {"qword", 1, "float", nullptr},
      {"void", 1, "long", nullptr},
      {"long", 7, "void", ""},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(std::string(r.from) + " -> " + r.to);
    ExprValue v = number(r.from, r.n);
    bool ok = val_convert(&v, QK_FindType(r.to));
    EXPECT_EQ(ok, r.text != nullptr);
    if (ok && r.text) {
      EXPECT_EQ(text_of(&v), r.text);
    }
  }
  // Pointers keep their number, arrays give their address, a struct target is not done yet.
  ExprValue p = number("long", 0x402100);
  ASSERT_TRUE(val_convert(&p, QK_DefinePointer(QK_FindType("long"))));
  EXPECT_EQ(p.number, 0x402100u);
  ASSERT_TRUE(val_convert(&p, QK_FindType("double")));
  EXPECT_EQ(p.number, 0x402100u);
  ExprValue a = at(0x402200, QK_DefineArray(QK_FindType("long"), 16));
  ASSERT_TRUE(val_convert(&a, QK_FindType("dword")));
  EXPECT_EQ(a.number, 0x402200u);
  ExprValue s = number("long", 1);
  EXPECT_FALSE(val_convert(&s, world::types().inner));
  // Floating values out of the integer range, and NaN, are clamped rather than undefined.
  const struct {
    double d;
    const char* to;
    uint64_t n;
  } clamps[] = {{NAN, "quad", 0},
                {1e300, "quad", (uint64_t)INT64_MAX},
                {-1e300, "quad", (uint64_t)INT64_MIN},
                {1e300, "qword", UINT64_MAX},
                {-1.0, "dword", (uint64_t)-1},
                {1e19, "qword", 10000000000000000000ull}};
  for (const auto& c : clamps) {
    ExprValue v;
    val_set_real(&v, c.d);
    ASSERT_TRUE(val_convert(&v, QK_FindType(c.to)));
    EXPECT_EQ(v.number, c.n) << c.d << " -> " << c.to;
  }
}

TEST_F(Values, PointersArraysAndStringsAtAddresses) {
  HTYPE chr = QK_FindType("char"), lng = QK_FindType("long");
  ExprValue null = number("long", 0);
  ASSERT_TRUE(val_convert(&null, QK_DefinePointer(chr)));
  EXPECT_EQ(text_of(&null), "NULL");
  // A pointer to something without printable contents is its symbol text; so is a pointer
  // inside braces.
  ExprValue v;
  ASSERT_TRUE(expr_evaluate(&v, "(long**)0x402010"));
  EXPECT_EQ(text_of(&v), "p");
  ExprValue ptrs = at(0x402010, QK_DefineArray(QK_DefinePointer(lng), 8));
  EXPECT_EQ(text_of(&ptrs), "{0x402100, NULL}");
  // A char array is a string no longer than the array, even without a NUL in it.
  world::poke(0x404100, "0123456789", 10);
  ExprValue a = at(0x404100, QK_DefineArray(chr, 4));
  EXPECT_EQ(text_of(&a), "\"0123\"");
  // A string is read up to a NUL, a failed read or the full buffer.
  world::poke(0x40FFFC, "tail", 4);  // the last four bytes of app.exe
  ExprValue tail = number("dword", 0x40FFFC);
  ASSERT_TRUE(val_convert(&tail, QK_DefinePointer(chr)));
  EXPECT_EQ(text_of(&tail), "\"tail\"");
  ExprValue g = at(0x402200, QK_DefineArray(lng, 16));
  EXPECT_EQ(text_of(&g, 8), "{100, 2");
  EXPECT_EQ(text_of(&g, 1), "");
  // An unreadable value leaves an empty text.
  ExprValue bad = at(0x10, lng);
  EXPECT_EQ(text_of(&bad), "");
}

// Bad debug information may make a struct hold itself: its text stops at a bounded depth.
// A large array is read once, and only as far as the output can show it.
TEST_F(Values, FormattingIsBoundedInDepthOutputAndReads) {
  ExprValue v = at(0x402050, world::types().node);
  EXPECT_EQ(text_of(&v), "{77, {77, {77, {77, {77, {77, {77, {77, ...}}}}}}}}");
  HTYPE big = QK_DefineArray(QK_FindType("word"), 0x10000);
  ExprValue whole = at(0x400000, big);
  world::memory().reads = 0;
  std::string t = text_of(&whole, 64);
  EXPECT_EQ(t.size(), 63u);
  EXPECT_EQ(world::memory().reads, 1u);
  HTYPE outers = QK_DefineArray(world::types().outer, 48 * 3);
  ExprValue three = at(0x403000, outers);
  world::memory().reads = 0;
  EXPECT_EQ(text_of(&three, 4096).substr(0, 40), "{{7, {-2, 1000}, {{0, 1}, {1, 11}, {2, 2");
  EXPECT_LE(world::memory().reads, 2u);
}

// A value that cannot be read formats as nothing and says so in the log; a conversion to a kind
// not done yet says "NIY".
TEST_F(Values, LogTexts) {
  log_open();
  ExprValue bad = at(0x10, QK_FindType("long"));
  EXPECT_EQ(text_of(&bad), "");
  ExprValue s = number("long", 1);
  EXPECT_FALSE(val_convert(&s, world::types().inner));
  log_close();
  std::ifstream in(log_path(), std::ios::binary);
  std::stringstream all;
  all << in.rdbuf();
  EXPECT_NE(all.str().find("\tCannot format value 10\n"), std::string::npos) << all.str();
  EXPECT_NE(all.str().find("\tNIY\n"), std::string::npos) << all.str();
}

TEST_F(Values, CompareAndBytes) {
  ExprValue a = number("long", 1), b = number("long", 2), c = number("dword", 1);
  EXPECT_LT(val_compare(&a, &b), 0);
  EXPECT_EQ(val_compare(&a, &a), 0);
  EXPECT_NE(val_compare(&a, &c), 0);
  uint8_t out[VAL_BYTES_MAX];
  const struct {
    const char* text;
    std::string bytes;
  } rows[] = {
      {"0x41, \"BC\", 0x44", "ABCD"},
      {"1, 2", std::string("\x01\x02", 2)},
      {"0x4142", "BA"},
      {"(tp_variant)0x4142", "BA"},  // a conversion to a byte string makes one
      {"L\"A\"", std::string("A\0", 2)},
      {"s.in", std::string("\xFE\xFF\0\0\xE8\x03\0\0", 8)},  // a struct's own bytes
      {"(quad)-1", std::string(8, '\xFF')},
      {"hue", ""},  // enums give no bytes
      {"nosuch", ""},
  };
  for (const auto& r : rows) {
    int32_t n = expr_bytes(r.text, out);
    EXPECT_EQ(std::string((const char*)out, (size_t)n), r.bytes) << r.text;
  }
}

TEST_F(Values, ConditionsAndAddresses) {
  const struct {
    const char* text;
    bool value;
  } conditions[] = {{nullptr, true},
                    {"", true},
                    {"  ", true},
                    {"eax == 40000", true},
                    {"0", false},
                    {"nosuch", false},
                    {"0x100000000", false},
                    {"s", true},
                    {"hue", true},
                    {"\"\"", false},
                    {"[eax-eax] == 0", false},
                    {"[0] == 0", false},
                    {"byte ptr [eax-eax] != 1", false}};
  for (const auto& c : conditions) EXPECT_EQ(expr_condition(c.text), c.value) << c.text;

  QK_DefineEntry("@ILT+5(_main)", 0x401100, nullptr, nullptr);
  uint16_t lines[1] = {3};
  uint32_t addresses[1] = {0x401200};
  QK_DefineSource("src\\b.c", 1, lines, addresses);
  const struct {
    const char* text;
    uint32_t address;
  } addrs[] = {{"eax", 40000},        {"p", 0x402100},
               {"s", 0x403000},       {"main+/4", 0x401004},
               {"[esp]", 0x11223344}, {"@ILT+5(_main)", 0x401100},
               {"b.c", 0x401200},     {"kernel32.dll", 0x7C800000},
               {"nosuch", 0},         {"1.9", 1}};
  for (const auto& a : addrs) EXPECT_EQ(expr_address(a.text), a.address) << a.text;
}

// Address 0 is an address like any other: read, written, formatted and tested where the program
// has memory there, and failing where it has none.
TEST_F(Values, AddressZeroIsAnAddress) {
  world::memory().regions[0].assign(0x1000, 0);
  world::memory().regs.eax = 0;
  ExprValue v;
  ASSERT_TRUE(expr_evaluate(&v, "[eax]")) << error_text();
  EXPECT_TRUE(v.located);
  EXPECT_EQ(v.address, 0u);
  EXPECT_TRUE(expr_condition("[eax] == 0"));
  world::poke<uint32_t>(0, 7);
  EXPECT_FALSE(expr_condition("[eax] == 0"));
  EXPECT_TRUE(expr_condition("[0] == 7"));
  EXPECT_EQ(expr_address("[0]"), 7u);
  ASSERT_TRUE(expr_evaluate(&v, "word ptr [0]"));
  ASSERT_TRUE(expr_assign(&v, "0x1234")) << error_text();
  EXPECT_EQ(world::peek<uint32_t>(0), 0x1234u);
  EXPECT_EQ(text_of(&v), "0x1234");
  world::poke<int32_t>(4, 99);
  ASSERT_TRUE(expr_evaluate(&v, "*(inner*)0"));
  EXPECT_EQ(text_of(&v), "{4660, 99}");
  ASSERT_TRUE(expr_evaluate(&v, "((inner*)0)->b"));
  EXPECT_EQ(text_of(&v), "99");
  // A value that has no address still cannot be written, and its text is its number.
  ASSERT_TRUE(expr_evaluate(&v, "eax"));
  EXPECT_FALSE(v.located);
  EXPECT_FALSE(expr_assign(&v, "1"));
  EXPECT_EQ(error_text(), "Expression has no valid write address");
  // With nothing there the same texts fail.
  world::memory().regions.erase(0);
  EXPECT_FALSE(expr_evaluate(&v, "[eax]"));
  EXPECT_EQ(error_text(), "Invalid operation");
  EXPECT_FALSE(expr_condition("[eax] == 0"));
  EXPECT_FALSE(expr_evaluate(&v, "((inner*)0)->b"));
  EXPECT_EQ(expr_address("[0]"), 0u);
}

TEST_F(Values, Assignment) {
  ExprValue v;
  // To a byte: one byte written.
  world::poke<uint32_t>(0x405000, 0xAAAAAAAA);
  ExprValue b = at(0x405000, QK_FindType("byte"));
  ASSERT_TRUE(expr_assign(&b, "5")) << error_text();
  EXPECT_EQ(world::peek<uint32_t>(0x405000), 0xAAAAAA05u);
  EXPECT_EQ(b.number, 5u);
  // A string to a char array: its bytes, never past the array.
  world::poke(0x405010, "................", 16);
  ExprValue arr = at(0x405010, QK_DefineArray(QK_FindType("char"), 4));
  ASSERT_TRUE(expr_assign(&arr, "\"abcdefgh\""));
  EXPECT_EQ(std::string((const char*)world::find(0x405010, 8), 8), "abcd....");
  // Through a char pointer: at the address it holds.
  ASSERT_TRUE(expr_evaluate(&v, "name"));
  ASSERT_TRUE(expr_assign(&v, "\"xy\""));
  EXPECT_EQ(std::string((const char*)world::find(0x404000, 3), 3), "xyc");
  // A member, through the language.
  ASSERT_TRUE(expr_evaluate(&v, "s.a[2].b"));
  ASSERT_TRUE(expr_assign(&v, "-9"));
  EXPECT_EQ(world::peek<int32_t>(0x40300C + 8 * 2 + 4), -9);
  EXPECT_EQ(text_of(&v), "-9");
  // Failures and their messages.
  const struct {
    const char* target;
    const char* text;
    const char* error;
  } rows[] = {
      {"counter", "\"text\"", "Invariant variable"},
      {"counter", "s", "Expression type mismatches"},
      {"eax", "1", "Expression has no valid write address"},
      {"counter", "nosuch", "Unknown symbol 'nosuch'"},
  };
  for (const auto& r : rows) {
    ASSERT_TRUE(expr_evaluate(&v, r.target));
    EXPECT_FALSE(expr_assign(&v, r.text));
    EXPECT_EQ(error_text(), r.error) << r.target << " = " << r.text;
  }
  world::memory().writable = false;
  ASSERT_TRUE(expr_evaluate(&v, "counter"));
  EXPECT_FALSE(expr_assign(&v, "1"));
  EXPECT_EQ(error_text(), "Cannot write to address 0x402000");
}

TEST_F(Values, RegisterTableStoresIntoTheSnapshot) {
  // Every name is found, in the panel's order, and gives its table type.
  for (int32_t r = 0; r < RG_COUNT; r++) {
    const RegisterInfo* info = reg_info(r);
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(reg_find(info->name), r);
    ExprValue v;
    reg_load(&world::memory().regs, r, &v);
    EXPECT_EQ(v.type, type_base(info->type)) << info->name;
    EXPECT_EQ(QK_GetTypeSize(v.type), info->size) << info->name;
  }
  EXPECT_EQ(reg_find("eax"), -1);
  EXPECT_EQ(reg_info(RG_COUNT), nullptr);

  RegisterSnapshot& regs = world::memory().regs;
  regs.eax = 0x11223344;
  ASSERT_TRUE(expr_assign_register(RG_AX, "0xBEEF"));
  EXPECT_EQ(regs.eax, 0x1122BEEFu);
  ASSERT_TRUE(expr_assign_register(RG_AH, "1"));
  EXPECT_EQ(regs.eax, 0x112201EFu);
  ASSERT_TRUE(expr_assign_register(RG_AL, "0x1FF"));
  EXPECT_EQ(regs.eax, 0x112201FFu);
  ASSERT_TRUE(expr_assign_register(RG_FC, "0x10000"));  // as "word" it is 0: cleared
  EXPECT_EQ(regs.eflags & 1, 0u);
  ASSERT_TRUE(expr_assign_register(RG_FC, "2"));
  EXPECT_EQ(regs.eflags & 1, 1u);
  ASSERT_TRUE(expr_assign_register(RG_ESP, "esp - 8"));
  EXPECT_EQ(regs.esp, 0x12FEF8u);
  ASSERT_TRUE(expr_assign_register(RG_ST3, "-2.75"));
  ASSERT_TRUE(expr_assign_register(RG_MM0, "(qword)0x123456789"));
  ExprValue st;
  reg_load(&regs, RG_ST3, &st);
  EXPECT_EQ(st.real, -2.75);
  ASSERT_TRUE(expr_evaluate(&st, "mm0"));
  EXPECT_EQ(st.number, 0x123456789u);
  EXPECT_FALSE(expr_assign_register(RG_EAX, "s"));
  EXPECT_EQ(error_text(), "Expression type mismatches");
  // The 80-bit format and double, both ways, special values included.
  for (double d : {0.0, -0.0, 1.0, -2.75, 1e-310, 1e308, 3.141592653589793, (double)INFINITY}) {
    uint8_t ten[10];
    fpu_from_double(d, ten);
    EXPECT_EQ(fpu_to_double(ten), d);
    EXPECT_EQ(std::signbit(fpu_to_double(ten)), std::signbit(d));
  }
  uint8_t ten[10];
  fpu_from_double(NAN, ten);
  EXPECT_TRUE(std::isnan(fpu_to_double(ten)));
  const uint8_t one[10] = {0, 0, 0, 0, 0, 0, 0, 0x80, 0xFF, 0x3F};
  EXPECT_EQ(fpu_to_double(one), 1.0);
}

// Every byte's escape reads back as that byte; the longer literal forms decode as documented.
TEST_F(Values, EscapesRoundTrip) {
  for (int c = 0; c < 256; c++) {
    char text[ESC_CHAR_MAX];
    int32_t n = esc_char((uint8_t)c, text);
    ASSERT_EQ((int32_t)strlen(text), n);
    if (n == 1) {
      EXPECT_NE(text[0], '\\');
      continue;
    }
    const char* p = text + 1;
    uint8_t back;
    ASSERT_TRUE(esc_decode(&p, text + n, &back)) << text;
    EXPECT_EQ(back, c) << text;
    EXPECT_EQ(p, text + n) << text;
  }
  const struct {
    const char* literal;
    std::string bytes;
  } rows[] = {{"\"\\s\\ \\q\\'\\\\\"", std::string(" \xFF\"'\\")},
              {"\"\\x41\\x07\\x{42}\\x{0101}\\x{7f\"", std::string("A\x07"
                                                                   "BA\x7F")},
              {"\"a\\\"b\"", "a\"b"}};
  for (const auto& r : rows) {
    ExprValue v;
    ASSERT_TRUE(expr_evaluate(&v, r.literal)) << r.literal << ": " << error_text();
    EXPECT_EQ(std::string((const char*)v.str.bytes, v.str.length), r.bytes) << r.literal;
  }
  for (const char* bad : {"\"\\x\"", "\"\\x4\"", "\"\\x08\"", "\"\\x{}\"", "\"\\x{100}\""}) {
    ExprValue v;
    EXPECT_FALSE(expr_evaluate(&v, bad)) << bad;
    EXPECT_EQ(error_text(), "Incorrect string format") << bad;
  }
}

}  // namespace
