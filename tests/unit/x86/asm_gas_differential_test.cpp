// Differential test: our assembler against GNU as (i686-w64-mingw32-as --32, Intel syntax
// without register prefixes) over a few thousand generated instructions in our dialect: the
// integer set with every address form, x87, MMX, SSE and relative jumps.
//
// Each line is assembled by us and, normalised to GNU syntax, by GNU as into a 16-byte slot of
// its own; both encodings must decode, with our decoder, to the same text. The encodings
// themselves may differ (we take the first accepting row in table order: "mov eax,5" is C7 C0,
// GNU's B8), which is why the decoded texts are compared.
//
// Normalised on the way to GNU syntax (our dialect's own spellings): numbers are hexadecimal
// unless they end in "." (decimal) and may carry an "h" suffix, GNU's need "0x"; "][" joins two
// bracket groups; the segment override may stand before the size word; "retn" is "ret"; our
// x87 store-status and environment forms without wait are GNU's "fn..." forms; PUNPCKL* take a
// dword memory operand in GNU's view, a qword in ours (the decoder's).
// The generator also writes the Intel names our dialect takes as aliases (JAE, SETNAE, CMOVAE,
// FNINIT, FNSTSW, ...) and the prefetch hints with a size word, as GNU objdump lists them.
// Normalised on the decoded side: a shift by 1 reads "1" from D1 and "0x1" from C1 /4 01, and
// the two registers of XCHG may come in either order.
// Relative jumps and calls go to GNU as relative to its location counter (".+n"), to us as the
// target address; each slot's instruction is decoded at the slot's address.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <initializer_list>
#include <random>
#include <string>
#include <vector>

#include "x86/asmencode.h"
#include "x86/disasm.h"

namespace {

const char* const AS = "i686-w64-mingw32-as";
const char* const OBJCOPY = "i686-w64-mingw32-objcopy";
constexpr uint32_t SLOT = 16;
constexpr int LINES = 4000;
constexpr uint32_t ADDRESS = 0x401000;  // where slot 0 stands; GNU's section starts there

// ---- the generator ------------------------------------------------------------------------------

struct Gen {
  std::mt19937 rng{20261221};
  int pick(int n) { return static_cast<int>(rng() % static_cast<uint32_t>(n)); }
  bool chance(int percent) { return pick(100) < percent; }
  template <size_t N>
  const char* one(const char* const (&list)[N]) {
    return list[pick(N)];
  }
  template <typename T>
  T one(std::initializer_list<T> list) {
    return list.begin()[pick(static_cast<int>(list.size()))];
  }

  // A number in one of our spellings: 0x..., bare hexadecimal (leading digit), decimal with a
  // trailing dot.
  std::string number(uint32_t v) {
    char b[24];
    switch (pick(4)) {
      case 0:
        std::snprintf(b, sizeof b, "0%X", v);
        break;
      case 1:
        std::snprintf(b, sizeof b, "%u.", v);
        break;
      case 2:
        std::snprintf(b, sizeof b, "0%Xh", v);
        break;
      default:
        std::snprintf(b, sizeof b, "0x%X", v);
        break;
    }
    return b;
  }
  std::string signed_number(int32_t v) {
    return v < 0 ? "-" + number(static_cast<uint32_t>(-static_cast<int64_t>(v))) : number(v);
  }
  std::string r32() { return one({"eax", "ecx", "edx", "ebx", "esp", "ebp", "esi", "edi"}); }
  std::string r16() { return one({"ax", "cx", "dx", "bx", "sp", "bp", "si", "di"}); }
  std::string r8() { return one({"al", "cl", "dl", "bl", "ah", "ch", "dh", "bh"}); }
  std::string index_reg() { return one({"eax", "ecx", "edx", "ebx", "ebp", "esi", "edi"}); }
  std::string mm() { return "mm" + std::to_string(pick(8)); }
  std::string xmm() { return "xmm" + std::to_string(pick(8)); }
  std::string st() { return "st(" + std::to_string(pick(8)) + ")"; }
  std::string imm8() { return signed_number(pick(256) - 128); }
  std::string uimm8() { return number(static_cast<uint32_t>(pick(256))); }
  std::string imm16() { return number(static_cast<uint32_t>(pick(65536))); }
  std::string imm32() {
    switch (pick(3)) {
      case 0:
        return imm8();
      case 1:
        return signed_number(-pick(100000));
      default:
        return number(static_cast<uint32_t>(rng()));
    }
  }
  int32_t displacement() {
    switch (pick(4)) {
      case 0:
        return 0;
      case 1:
        return pick(256) - 128;
      case 2:
        return pick(0x10000) - 0x8000;
      default:
        return static_cast<int32_t>(rng());
    }
  }
  // A memory operand with an optional size word and segment override.
  std::string mem(const char* size, bool segment_allowed = true) {
    std::string address;
    const int form = pick(6);
    const int32_t d = displacement();
    auto with_disp = [&](std::string a) {
      if (d > 0) a += "+" + number(static_cast<uint32_t>(d));
      if (d < 0) a += "-" + number(static_cast<uint32_t>(-static_cast<int64_t>(d)));
      return a;
    };
    switch (form) {
      case 0:
        address = "[" + number(static_cast<uint32_t>(rng())) + "]";
        break;
      case 1:
        address = "[" + with_disp(r32()) + "]";
        break;
      case 2: {
        const char* scale = one({"", "*2", "*4", "*8"});
        address = "[" + with_disp(r32() + "+" + index_reg() + scale) + "]";
        break;
      }
      case 3:
        // An index alone: scale 2 with a small offset is our [reg+reg+d], GNU's [reg*2+d].
        address = "[" + index_reg() + one({"*4", "*8"}) + "+" +
                  number(static_cast<uint32_t>(rng() | 0x1000)) + "]";
        break;
      case 4:
        address = "[" + r32() + "][" + with_disp(index_reg()) + "]";
        break;
      default:
        address = "[" + with_disp(index_reg() + "+" + index_reg()) + "]";
        break;
    }
    std::string seg;
    if (segment_allowed && chance(15))
      seg = std::string(one({"es", "cs", "ss", "ds", "fs", "gs"})) + ":";
    std::string s = size[0] ? std::string(size) + " ptr " : "";
    if (!seg.empty() && chance(50)) return seg + s + address;
    return s + seg + address;
  }

  // A relative jump or call from `address` to a nearby target, ours with the target's address,
  // GNU's relative to its location counter (the slot's offset in the section).
  void jump(uint32_t address, std::string* ours, std::string* gnu) {
    static const char* const JUMPS[] = {"jmp", "call", "je",    "jnz",   "jb",  "jnb", "jbe", "ja",
                                        "js",  "jns",  "jpe",   "jpo",   "jl",  "jge", "jle", "jg",
                                        "jo",  "jno",  "loopd", "jecxz", "jae", "jnae"};
    const char* m = one(JUMPS);
    const bool short_only = m[0] == 'l' || std::strcmp(m, "jecxz") == 0;
    const int32_t distance = short_only ? pick(200) - 100 : pick(800) - 400;
    char b[64];
    std::snprintf(b, sizeof b, "%s 0x%X", m, address + static_cast<uint32_t>(distance));
    *ours = b;
    std::snprintf(b, sizeof b, "%s .%+d", std::strcmp(m, "loopd") == 0 ? "loop" : m, distance);
    *gnu = b;
  }

  std::string line() {
    static const char* const ALU[] = {"add", "or", "adc", "sbb", "and", "sub", "xor", "cmp"};
    static const char* const UNARY[] = {"inc", "dec", "not", "neg", "mul", "imul", "div", "idiv"};
    static const char* const SHIFT[] = {"rol", "ror", "rcl", "rcr", "shl", "shr", "sar"};
    static const char* const CC[] = {"o",  "no", "b",  "nb", "e",  "ne", "be", "a",  "s",
                                     "ns", "p",  "np", "l",  "ge", "le", "g",  "ae", "nae"};
    static const char* const BT[] = {"bt", "bts", "btr", "btc"};
    static const char* const MMX2[] = {"paddb",    "paddw",  "paddd",  "psubb",   "psubusw",
                                       "pand",     "pandn",  "por",    "pxor",    "pcmpeqb",
                                       "pcmpgtw",  "pmullw", "pmulhw", "pmaddwd", "punpcklbw",
                                       "packsswb", "pavgb",  "pminub", "pmaxsw",  "psadbw"};
    static const char* const PLAIN[] = {
        "nop",    "cld",       "std",       "clc",         "stc",        "cmc",       "cdq",
        "cwde",   "cbw",       "cwd",       "leave",       "ret",        "int3",      "cpuid",
        "rdtsc",  "sahf",      "lahf",      "pushad",      "popad",      "pushfd",    "popfd",
        "movsb",  "movsd",     "movsw",     "stosb",       "stosd",      "lodsd",     "scasb",
        "cmpsb",  "rep movsd", "rep stosb", "repne scasb", "repe cmpsb", "rep movsw", "fchs",
        "fabs",   "fsqrt",     "fld1",      "fldz",        "fucompp",    "emms",      "fwait",
        "sfence", "fstsw ax",  "fclex",     "finit",       "fnstsw ax",  "fnclex",    "fninit"};
    static const char* const SSE_PACKED[] = {
        "addps",  "subps",  "mulps",   "divps",    "andps",    "orps",      "xorps",
        "maxps",  "minps",  "sqrtps",  "movaps",   "movups",   "addpd",     "mulpd",
        "paddd",  "psubw",  "pand",    "por",      "pxor",     "pcmpeqb",   "punpcklbw",
        "movdqa", "movdqu", "pmaddwd", "cvtdq2ps", "unpcklps", "punpckhqdq"};
    static const char* const SSE_SINGLE[] = {"addss",  "subss", "mulss",  "divss",
                                             "sqrtss", "movss", "comiss", "ucomiss"};
    static const char* const SSE_DOUBLE[] = {"addsd",   "mulsd",  "movsd", "comisd",
                                             "ucomisd", "sqrtsd", "minsd"};
    const std::string A = one(ALU);
    switch (pick(48)) {
      case 0:
        return A + " " + r32() + "," + r32();
      case 1:
        return A + " " + r16() + "," + r16();
      case 2:
        return A + " " + r8() + "," + r8();
      case 3:
        return A + " " + r32() + "," + mem("");
      case 4:
        return A + " " + mem("") + "," + r32();
      case 5:
        return A + " " + r8() + "," + mem("byte");
      case 6:
        return A + " " + mem("dword") + "," + imm32();
      case 7:
        return A + " " + mem("word") + "," + imm16();
      case 8:
        return A + " " + mem("byte") + "," + uimm8();
      case 9:
        return A + " " + r32() + "," + imm32();
      case 10:
        return A + " " + r16() + "," + imm16();
      case 11:
        return A + " " + r8() + "," + uimm8();
      case 12:
        return "mov " + r32() + "," + one({"", "dword ptr "}) + mem("");
      case 13:
        return "mov " + mem("") + "," + one({r32(), r16(), r8()});
      case 14:
        return chance(50) ? "mov " + r8() + "," + uimm8()
                          : "mov " + one({r32(), r16()}) + "," + imm16();
      case 15:
        return "mov " + mem("byte") + "," + uimm8();
      case 16:
        return std::string("mov ") + r16() + "," + one({"es", "cs", "ss", "ds", "fs", "gs"});
      case 17:
        return std::string("mov ") + one({"es", "ss", "ds", "fs", "gs"}) + "," + r16();
      case 18:
        return "test " + r32() + "," + one({r32(), imm32()});
      case 19:
        return "test " + mem("dword") + "," + imm32();
      case 20:
        return std::string(one(UNARY)) + " " + one({r32(), r16(), r8()});
      case 21:
        return std::string(one(UNARY)) + " " + mem(one({"byte", "word", "dword"}));
      case 22:
        return std::string(one(SHIFT)) + " " + r32() + "," + number(1 + pick(31));
      case 23:
        return std::string(one(SHIFT)) + " " + mem(one({"byte", "dword"})) + "," + one({"1", "cl"});
      case 24:
        return "push " + one({r32(), mem("dword"), imm32()});
      case 25:
        return "pop " + one({r32(), mem("dword")});
      case 26:
        return std::string(one({"push ", "pop "})) + one({"es", "ss", "ds", "fs", "gs"});
      case 27:
        return "lea " + r32() + "," + mem("", false);
      case 28:
        return std::string(one({"movzx ", "movsx "})) + one({r32(), r16()}) + "," +
               one({r8(), mem("byte")});
      case 29:
        return std::string(one({"movzx ", "movsx "})) + r32() + "," + mem("word");
      case 30:
        return "imul " + r32() + "," + one({r32(), mem("")}) + "," + imm32();
      case 31:
        return "imul " + r16() + "," + r16() + "," + imm8();
      case 32:
        return std::string("set") + one(CC) + " " + one({r8(), mem("byte")});
      case 33:
        return std::string("cmov") + one(CC) + " " + r32() + "," + one({r32(), mem("")});
      case 34:
        return std::string(one(BT)) + " " + one({r32(), mem("dword")}) + "," +
               one({r32(), number(pick(32))});
      case 35:
        return std::string(one({"shld ", "shrd "})) + one({r32(), mem("")}) + "," + r32() + "," +
               one({"cl", number(pick(32)).c_str()});
      case 36:
        return chance(25) ? "bswap " + r32()
                          : std::string(one({"xadd ", "cmpxchg ", "xchg "})) + r32() + "," + r32();
      case 37:
        return std::string(one({"lock add ", "lock xadd ", "lock or ", "xchg "})) + mem("") + "," +
               r32();
      case 38: {
        const char* size = one({"dword", "qword"});
        return std::string(one({"fld ", "fstp ", "fadd ", "fmul ", "fcomp ", "fdivr "})) +
               mem(size);
      }
      case 39:
        return std::string(one({"fild ", "fistp "})) + mem(one({"word", "dword", "qword"}));
      case 40: {
        const std::string i = st();
        switch (pick(8)) {
          case 0:
            return "fadd st(0)," + i;
          case 1:
            return "fmul st," + i;
          case 2:
            return "faddp " + i + ",st";
          case 3:
            return "fsubrp " + i + ",st(0)";
          case 4:
            return "fxch " + i;
          case 5:
            return "fld " + i;
          case 6:
            return "fstp " + i;
          default:
            return "fucom " + i;
        }
      }
      case 41:
        return std::string(one(MMX2)) + " " + mm() + "," + one({mm(), mem("qword")});
      case 42:
        return chance(50) ? "movq " + mm() + "," + one({mm(), mem("qword")})
                          : "movd " + mm() + "," + one({r32(), mem("dword")});
      case 43:
        return std::string(one(SSE_PACKED)) + " " + xmm() + "," + one({xmm(), mem("xmmword")});
      case 44:
        return chance(50)
                   ? std::string(one(SSE_SINGLE)) + " " + xmm() + "," + one({xmm(), mem("dword")})
                   : std::string(one(SSE_DOUBLE)) + " " + xmm() + "," + one({xmm(), mem("qword")});
      case 45:
        switch (pick(8)) {
          case 0:
            return "cvtsi2sd " + xmm() + "," + one({r32(), mem("dword")});
          case 1:
            return "cvttsd2si " + r32() + "," + one({xmm(), mem("qword")});
          case 2:
            return "cvttss2si " + r32() + "," + one({xmm(), mem("dword")});
          case 3:
            return std::string(one({"pshufd ", "shufps ", "pshuflw "})) + xmm() + "," +
                   one({xmm(), mem("xmmword")}) + "," + uimm8();
          case 4:
            return std::string(one({"psrldq ", "pslldq ", "psrld ", "psllw ", "psraw "})) + xmm() +
                   "," + number(static_cast<uint32_t>(pick(16)));
          case 5:
            return chance(50) ? "movd " + xmm() + "," + one({r32(), mem("dword")})
                              : "movd " + one({r32(), mem("dword")}) + "," + xmm();
          case 6:
            return "popcnt " + r32() + "," + one({r32(), mem("dword")});
          default:
            return one({"pause", "lfence", "mfence"});
        }
      case 46:
        switch (pick(3)) {
          case 0:
            return std::string(one({"fstcw ", "fnstcw ", "fstsw ", "fnstsw "})) +
                   mem(one({"", "word"}));
          case 1:
            return std::string(one({"fstenv ", "fnstenv ", "fsave ", "fnsave "})) + mem("");
          default:
            return std::string(one({"prefetchnta ", "prefetcht0 ", "prefetcht1 ", "prefetcht2 ",
                                    "prefetch ", "prefetchw "})) +
                   mem(one({"", "byte"}));
        }
      default:
        return one(PLAIN);
    }
  }
};

// ---- our dialect to GNU syntax ----------------------------------------------------------------

std::string to_gnu(const std::string& ours) {
  std::string s;
  for (size_t i = 0; i < ours.size();) {
    const char c = ours[i];
    const bool starts = std::isdigit(static_cast<unsigned char>(c)) &&
                        (i == 0 || !(std::isalnum(static_cast<unsigned char>(ours[i - 1])) ||
                                     ours[i - 1] == '_' || ours[i - 1] == '('));
    if (!starts) {
      if (c == ']' && i + 1 < ours.size() && ours[i + 1] == '[') {
        s += '+';
        i += 2;
        continue;
      }
      s += c;
      ++i;
      continue;
    }
    if (ours.compare(i, 2, "0x") == 0) {
      size_t j = i + 2;
      while (j < ours.size() && std::isxdigit(static_cast<unsigned char>(ours[j]))) ++j;
      s += ours.substr(i, j - i);
      i = j;
      continue;
    }
    size_t j = i;
    while (j < ours.size() && std::isxdigit(static_cast<unsigned char>(ours[j]))) ++j;
    const std::string digits = ours.substr(i, j - i);
    if (j < ours.size() && ours[j] == '.') {
      s += digits;  // decimal
      ++j;
    } else {
      s += "0x" + digits;  // hexadecimal, with or without "h"
      if (j < ours.size() && ours[j] == 'h') ++j;
    }
    i = j;
  }
  // Size word before the segment override.
  for (const char* size : {"byte ptr ", "word ptr ", "dword ptr ", "qword ptr ", "tbyte ptr "}) {
    for (const char* seg : {"es:", "cs:", "ss:", "ds:", "fs:", "gs:"}) {
      const std::string wrong = std::string(seg) + size;
      const size_t at = s.find(wrong);
      if (at != std::string::npos) s.replace(at, wrong.size(), std::string(size) + seg);
    }
  }
  // GNU takes the low halves PUNPCKL* read as a dword operand.
  if (s.compare(0, 7, "punpckl") == 0) {
    const size_t at = s.find("qword ptr");
    if (at != std::string::npos) s.replace(at, 5, "dword");
  }
  static const char* const RENAMES[][2] = {
      {"fstsw", "fnstsw"}, {"fstcw", "fnstcw"}, {"fstenv", "fnstenv"}, {"fsave", "fnsave"},
      {"fclex", "fnclex"}, {"finit", "fninit"}, {"retn", "ret"}};
  for (const auto& r : RENAMES)
    if (s.compare(0, std::strlen(r[0]), r[0]) == 0) s = r[1] + s.substr(std::strlen(r[0]));
  return s;
}

// Texts that name one instruction two ways: a shift by 1 from D1 ("1") and from C1 /4 01
// ("0x1"); XCHG of two registers, whose order our decoder gives as the row lists it (EAX first
// for 90+r, GNU's choice for "xchg ecx,eax").
std::string same_instruction(std::string s) {
  if (s.compare(0, 5, "xchg ") == 0 && s.find('[') == std::string::npos) {
    const size_t comma = s.find(',');
    std::string a = s.substr(5, comma - 5), b = s.substr(comma + 1);
    if (b < a) std::swap(a, b);
    return "xchg " + a + "," + b;
  }
  const size_t n = s.size();
  if (n >= 4 && s.compare(n - 4, 4, ",0x1") == 0 &&
      (s.compare(0, 2, "ro") == 0 || s.compare(0, 2, "rc") == 0 || s.compare(0, 2, "sh") == 0 ||
       s.compare(0, 2, "sa") == 0))
    s.replace(n - 4, 4, ",1");
  return s;
}

bool run(const std::string& command) { return std::system(command.c_str()) == 0; }

TEST(AsmGasDifferential, GeneratedInstructions) {
  disasm_init();
  ASSERT_TRUE(asm_init());
  Gen gen;
  std::vector<std::string> lines;
  std::vector<AsmCode> ours;
  AsmCode code;
  char error[ASM_ERROR_SIZE];
  std::vector<std::string> gnu;
  for (int i = 0; i < LINES; ++i) {
    const uint32_t address = ADDRESS + SLOT * static_cast<uint32_t>(i);
    std::string line, theirs;
    if (gen.chance(10)) {
      gen.jump(address, &line, &theirs);
    } else {
      line = gen.line();
      theirs = to_gnu(line);
    }
    const int32_t r = AssembleInstruction(line.c_str(), address, 3, &code, error);
    ASSERT_GT(r, 0) << line << ": " << error;
    lines.push_back(line);
    gnu.push_back(theirs);
    ours.push_back(code);
  }

  char dir[] = "/tmp/qk_gas_XXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  const std::string base = dir;
  {
    std::ofstream s(base + "/in.s");
    s << ".intel_syntax noprefix\n.text\n";
    for (const std::string& line : gnu) s << line << "\n.balign " << SLOT << ", 0xCC\n";
  }
  ASSERT_TRUE(
      run(std::string(AS) + " --32 " + base + "/in.s -o " + base + "/in.o 2>" + base + "/as.log"))
      << "GNU as refused the generated lines (binutils-mingw-w64-i686 installs it; see " << base
      << "/as.log)";
  ASSERT_TRUE(
      run(std::string(OBJCOPY) + " -O binary -j .text " + base + "/in.o " + base + "/in.bin"));
  std::ifstream in(base + "/in.bin", std::ios::binary);
  const std::vector<uint8_t> theirs((std::istreambuf_iterator<char>(in)),
                                    std::istreambuf_iterator<char>());
  ASSERT_GE(theirs.size(), SLOT * (lines.size() - 1));

  int mismatches = 0, same_bytes = 0;
  std::string report;
  for (size_t i = 0; i < lines.size(); ++i) {
    const uint8_t* slot = &theirs[SLOT * i];
    const uint32_t left = static_cast<uint32_t>(std::min<size_t>(SLOT, theirs.size() - SLOT * i));
    InstrRecord a, b;
    const uint32_t address = ADDRESS + SLOT * static_cast<uint32_t>(i);
    DecodeInstruction(ours[i].bytes, ours[i].count, address, &a, DECODE_TEXT);
    const uint32_t n = DecodeInstruction(slot, left, address, &b, DECODE_TEXT);
    if (n == ours[i].count && std::memcmp(slot, ours[i].bytes, n) == 0) ++same_bytes;
    if (same_instruction(a.text) != same_instruction(b.text)) {
      if (++mismatches <= 30)
        report += "\n  '" + lines[i] + "' / '" + gnu[i] + "' -> ours '" + a.text + "', GNU '" +
                  b.text + "'";
    }
  }
  std::printf("%zu lines: %d with the same bytes as GNU as, %d decode differently\n", lines.size(),
              same_bytes, mismatches);
  EXPECT_EQ(mismatches, 0) << report;
  run("rm -rf " + base);
  asm_done();
  disasm_done();
}

}  // namespace
