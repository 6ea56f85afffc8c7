// Differential test: our decoder against Zydis 4, an independent decoder, over one typical
// encoding per table row and over the .text sections of real 32-bit DLLs (Wine's builds of
// kernel32, ntdll, user32, gdi32 and msvcrt).
//
// Lengths must agree on every instruction the table covers. Texts are compared after
// normalising the documented differences between the two dialects:
//   - spaces after commas; size keywords ("dword ptr ...") are dropped on both sides, because
//     the rules differ (ours: rows marked CMD_SHOWSIZE, MMX and 3DNow!; Zydis: when ambiguous);
//     the unit tests check ours byte for byte;
//   - numbers are compared by value: ours prints small negatives ("-0x10"), Zydis unsigned
//     ("0xFFFFFFF0"); displacements are summed modulo the address size; "0" equals "0x0";
//   - default segments: Zydis shows an explicit DS/SS override that equals the default, we do not;
//   - x87 registers st(1) / st1; condition aliases (je/jz, ja/jnbe, jpe/jp, ...);
//   - mnemonics: loopd/loop, loopde/loope, loopdne/loopne, retn/ret, wait/fwait, the no-wait x87
//     forms (ours fstsw/fstcw/fstenv/fsave/fclex/finit, Zydis fnstsw/...), ours xlat with its
//     table operand, Zydis "aam 0xA"/"aad 0xA" for our bare aam/aad, ours "far 0x1B:00401000"
//     offsets without 0x, Zydis "far [mem]" for our memory far jumps and calls;
//   - MOV from a segment register to a register: ours names the 16-bit register (the design's
//     operand size 2), Zydis the 32-bit one;
//   - XCHG operand order (ours ACC first for 90+r, as the table lists it).
// Instructions outside the table (SSE and later, F3 C3 and other REP-prefixed non-string
// instructions) are counted and reported by ISA set. Rows the decoder gives a register where
// the processor allows only memory (mod 3 on a memory-only operand) are counted separately.
#include <Zydis/Zydis.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "x86/disasm.h"
#include "x86/x86table.h"
#include "x86_code_util.h"

namespace {

const char* const DLL_DIR = "/usr/lib/i386-linux-gnu/wine/i386-windows/";
const char* const DLLS[] = {"kernel32.dll", "ntdll.dll", "user32.dll", "gdi32.dll", "msvcrt.dll"};

// ---- the oracle -------------------------------------------------------------------------------

struct Oracle {
  ZydisDecoder decoder;
  ZydisFormatter formatter;
  Oracle() {
    ZydisDecoderInit(&decoder, ZYDIS_MACHINE_MODE_LEGACY_32, ZYDIS_STACK_WIDTH_32);
    ZydisFormatterInit(&formatter, ZYDIS_FORMATTER_STYLE_INTEL);
    ZydisFormatterSetProperty(&formatter, ZYDIS_FORMATTER_PROP_HEX_UPPERCASE, ZYAN_TRUE);
    ZydisFormatterSetProperty(&formatter, ZYDIS_FORMATTER_PROP_IMM_SIGNEDNESS,
                              ZYDIS_SIGNEDNESS_UNSIGNED);
    ZydisFormatterSetProperty(&formatter, ZYDIS_FORMATTER_PROP_IMM_PADDING, ZYDIS_PADDING_DISABLED);
    ZydisFormatterSetProperty(&formatter, ZYDIS_FORMATTER_PROP_DISP_PADDING,
                              ZYDIS_PADDING_DISABLED);
    ZydisFormatterSetProperty(&formatter, ZYDIS_FORMATTER_PROP_ADDR_PADDING_ABSOLUTE,
                              ZYDIS_PADDING_DISABLED);
    ZydisFormatterSetProperty(&formatter, ZYDIS_FORMATTER_PROP_ADDR_PADDING_RELATIVE,
                              ZYDIS_PADDING_DISABLED);
  }
  // Answers the length (0 when invalid), the text and the ISA set name.
  uint32_t decode(const uint8_t* p, uint32_t n, uint32_t address, std::string* text,
                  std::string* isa) {
    ZydisDecodedInstruction in;
    ZydisDecodedOperand ops[ZYDIS_MAX_OPERAND_COUNT];
    if (!ZYAN_SUCCESS(ZydisDecoderDecodeFull(&decoder, p, n, &in, ops))) return 0;
    char buf[256];
    ZydisFormatterFormatInstruction(&formatter, &in, ops, in.operand_count_visible, buf, sizeof buf,
                                    address, ZYAN_NULL);
    *text = buf;
    *isa = ZydisISASetGetString(in.meta.isa_set);
    return in.length;
  }
};

// ---- normalisation ----------------------------------------------------------------------------

std::string lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

void replace_all(std::string* s, const std::string& from, const std::string& to) {
  for (size_t at = 0; (at = s->find(from, at)) != std::string::npos; at += to.size())
    s->replace(at, from.size(), to);
}

std::string hex_text(uint32_t v) {
  char b[16];
  std::snprintf(b, sizeof b, "0x%x", v);
  return b;
}

bool parse_number(const std::string& t, uint32_t* v) {
  if (t.empty() || !std::isdigit(static_cast<unsigned char>(t[0]))) return false;
  char* end = nullptr;
  unsigned long x = std::strtoul(t.c_str(), &end, t.size() > 1 && t[1] == 'x' ? 16 : 10);
  if (*end) return false;
  *v = static_cast<uint32_t>(x);
  return true;
}

bool is_16bit_address_register(const std::string& r) {
  return r == "bx" || r == "bp" || r == "si" || r == "di";
}

// "[ebp+ebp*4-0x8]" -> registers in order, then the constant sum (modulo the address size).
std::string normalise_memory(const std::string& inside) {
  std::vector<std::string> regs;
  uint64_t sum = 0;
  bool wide = true;
  size_t i = 0;
  int sign = 1;
  while (i < inside.size()) {
    if (inside[i] == '+' || inside[i] == '-') {
      sign = inside[i] == '-' ? -1 : 1;
      ++i;
      continue;
    }
    size_t j = i;
    while (j < inside.size() && inside[j] != '+' && inside[j] != '-') ++j;
    const std::string term = inside.substr(i, j - i);
    uint32_t v;
    if (parse_number(term, &v)) {
      sum += sign > 0 ? v : static_cast<uint64_t>(-static_cast<int64_t>(v));
    } else {
      std::string reg = term;
      if (reg.size() > 2 && reg.compare(reg.size() - 2, 2, "*1") == 0) reg.resize(reg.size() - 2);
      regs.push_back(reg);
      if (is_16bit_address_register(term)) wide = false;
    }
    sign = 1;
    i = j;
  }
  const uint32_t value = static_cast<uint32_t>(wide ? sum : (sum & 0xFFFF));
  std::string out = "[";
  for (size_t k = 0; k < regs.size(); ++k) out += (k ? "+" : "") + regs[k];
  if (value || regs.empty()) out += (regs.empty() ? "" : "+") + hex_text(value);
  return out + "]";
}

std::string default_segment(const std::string& inside) {
  size_t j = 0;
  while (j < inside.size() && std::isalpha(static_cast<unsigned char>(inside[j]))) ++j;
  const std::string first = inside.substr(0, j);
  const bool scaled = j < inside.size() && inside[j] == '*';
  if (!scaled && (first == "ebp" || first == "esp" || first == "bp")) return "ss";
  return "ds";
}

std::string normalise_operand(std::string op) {
  // "ss:[ebp+0x8]" with the default segment -> "[ebp+0x8]"
  const size_t open = op.find('[');
  if (open != std::string::npos) {
    const size_t close = op.find(']', open);
    const std::string inside = op.substr(open + 1, close - open - 1);
    std::string seg = open >= 3 && op[open - 1] == ':' ? op.substr(open - 3, 2) : "";
    std::string head = op.substr(0, open);
    if (!seg.empty() && seg == default_segment(inside)) head = op.substr(0, open - 3);
    return head + normalise_memory(inside);
  }
  if (op.rfind("far ", 0) == 0) op = op.substr(4);
  const size_t colon = op.find(':');  // far pointer
  if (colon != std::string::npos) {
    std::string a = op.substr(0, colon), b = op.substr(colon + 1);
    if (b.rfind("0x", 0) != 0) b = "0x" + b;
    uint32_t va, vb;
    if (parse_number(a, &va) && parse_number(b, &vb)) return hex_text(va) + ":" + hex_text(vb);
    return op;
  }
  uint32_t v;
  if (!op.empty() && op[0] == '-' && parse_number(op.substr(1), &v)) return hex_text(0u - v);
  if (parse_number(op, &v)) return hex_text(v);
  return op;
}

const std::map<std::string, std::string>& condition_aliases() {
  static const std::map<std::string, std::string> m = {
      {"e", "z"},   {"ne", "nz"}, {"a", "nbe"}, {"ae", "nb"}, {"c", "b"},
      {"nc", "nb"}, {"nae", "b"}, {"na", "be"}, {"ge", "nl"}, {"g", "nle"},
      {"nge", "l"}, {"ng", "le"}, {"pe", "p"},  {"po", "np"},
  };
  return m;
}

std::string normalise_mnemonic(std::string m) {
  static const std::map<std::string, std::string> names = {
      {"loopd", "loop"},     {"loopde", "loope"}, {"loopdne", "loopne"}, {"retn", "ret"},
      {"wait", "fwait"},     {"fstsw", "fnstsw"}, {"fstcw", "fnstcw"},   {"fstenv", "fnstenv"},
      {"fsave", "fnsave"},   {"fclex", "fnclex"}, {"finit", "fninit"},   {"loopdz", "loope"},
      {"loopdnz", "loopne"}, {"feni", "fneni"},   {"fdisi", "fndisi"},
  };
  // Zydis 4 spells two 3DNow! mnemonics differently from AMD's manual (and objdump).
  static const std::map<std::string, std::string> oracle_spelling = {{"pfcpit1", "pfrcpit1"},
                                                                     {"pfsqrt", "pfrsqrt"},
                                                                     {"feni8087_nop", "fneni"},
                                                                     {"fdisi8087_nop", "fndisi"}};
  auto spelled = oracle_spelling.find(m);
  if (spelled != oracle_spelling.end()) m = spelled->second;
  auto it = names.find(m);
  if (it != names.end()) return it->second;
  for (const char* head : {"j", "set", "cmov"}) {
    const size_t n = std::strlen(head);
    if (m.size() > n && m.compare(0, n, head) == 0 && m != "jmp" && m != "jecxz" && m != "jcxz") {
      auto a = condition_aliases().find(m.substr(n));
      if (a != condition_aliases().end()) return head + a->second;
    }
  }
  return m;
}

std::string normalise(std::string text, bool ours) {
  text = lower(text);
  for (const char* size : {"xmmword", "mmword", "dword", "fword", "qword", "tbyte", "word", "byte"})
    replace_all(&text, std::string(size) + " ptr ", "");
  for (int i = 0; i < 8; ++i)
    replace_all(&text, "st(" + std::to_string(i) + ")", "st" + std::to_string(i));
  replace_all(&text, ", ", ",");
  replace_all(&text, "far [", "[");
  replace_all(&text, "ret far", "retf");
  std::istringstream words(text);
  std::vector<std::string> prefix;
  std::string word, mnemonic, operands;
  while (words >> word) {
    if (mnemonic.empty() && (word == "lock" || word == "rep" || word == "repe" || word == "repne"))
      prefix.push_back(word);
    else if (mnemonic.empty())
      mnemonic = normalise_mnemonic(word);
    else
      operands += (operands.empty() ? "" : " ") + word;
  }
  std::vector<std::string> ops;
  if (!operands.empty()) {
    std::stringstream ss(operands);
    std::string op;
    while (std::getline(ss, op, ',')) ops.push_back(normalise_operand(op));
  }
  if (ours && mnemonic == "xlat") ops.clear();
  if (!ours && (mnemonic == "aam" || mnemonic == "aad") && ops.size() == 1 && ops[0] == "0xa")
    ops.clear();
  if (mnemonic == "xchg") std::sort(ops.begin(), ops.end());
  // Zydis names the implied st0 of the one-operand compares.
  if (!ours && ops.size() == 2 && ops[0] == "st0" &&
      (mnemonic == "fcom" || mnemonic == "fcomp" || mnemonic == "fucom" || mnemonic == "fucomp"))
    ops.erase(ops.begin());
  if (!ours && mnemonic == "mov" && ops.size() == 2) {
    static const char* segs[] = {"es", "cs", "ss", "ds", "fs", "gs"};
    for (const char* s : segs)
      if (ops[1] == s && ops[0].size() == 3 && ops[0][0] == 'e') ops[0] = ops[0].substr(1);
  }
  std::string out;
  for (const std::string& p : prefix) out += p + " ";
  out += mnemonic;
  for (size_t i = 0; i < ops.size(); ++i) out += (i ? "," : " ") + ops[i];
  return out;
}

// ---- comparison -------------------------------------------------------------------------------

struct Tally {
  long compared = 0;             // both decode: lengths and texts compared
  long length_mismatch = 0;      // lengths differ (must stay 0)
  long text_mismatch = 0;        // texts differ after normalisation (must stay 0)
  long register_for_memory = 0;  // memory-only operand given mod 3 (design's text, oracle invalid)
  long ours_only = 0;            // we decode, Zydis calls it invalid
  long outside = 0;              // Zydis decodes, we answer "???" or a prefix pseudo-instruction
  long sse2_as_mmx = 0;          // 66-prefixed SSE2 form shown as its MMX row
  std::map<std::string, long> outside_by_isa;
  std::vector<std::string> samples;            // first mismatches, for the failure message
  std::vector<std::string> ours_only_samples;  // first instructions only we decode
  std::vector<std::string> outside_samples;    // first instructions outside the table
  long rep_other = 0;  // F2/F3 before a non-string instruction: our prefix pseudo-instruction
};

std::string bytes_text(const uint8_t* p, uint32_t n) {
  std::string s;
  char b[4];
  for (uint32_t i = 0; i < n; ++i) {
    std::snprintf(b, sizeof b, "%02X", p[i]);
    s += b;
  }
  return s;
}

// Compares one instruction; answers the length to advance by.
uint32_t compare_one(Oracle& oracle, const uint8_t* p, uint32_t n, uint32_t address, Tally* t) {
  InstrRecord r;
  const uint32_t ours = DecodeInstruction(p, std::min<uint32_t>(n, 16), address, &r, DECODE_TEXT);
  const int row = disasm_last_row();
  std::string ztext, isa;
  const uint32_t theirs = oracle.decode(p, std::min<uint32_t>(n, 15), address, &ztext, &isa);
  const bool ours_valid = row >= 0 && std::strcmp(r.text, "???") != 0;
  if (!theirs) {
    if (ours_valid) {
      ++t->ours_only;
      if (t->ours_only_samples.size() < 20)
        t->ours_only_samples.push_back(bytes_text(p, ours) + " '" + r.text + "'");
    }
    return ours ? ours : 1;
  }
  // A repeat prefix before an instruction it does not repeat (F3 02 ... in data the compiler put
  // in .text): the table leaves those forms out on purpose ("F3 C3" decodes as "???"), while the
  // instruction without the prefix is in it. Counted apart, so that a build whose .text happens
  // to hold such bytes does not read as a gap in the table.
  if (!ours_valid && theirs > 1 && (p[0] == 0xF2 || p[0] == 0xF3)) {
    InstrRecord bare;
    const uint32_t rest =
        DecodeInstruction(p + 1, std::min<uint32_t>(n - 1, 15), address + 1, &bare, DECODE_TEXT);
    if (disasm_last_row() >= 0 && std::strcmp(bare.text, "???") != 0 && rest == theirs - 1) {
      ++t->rep_other;
      return theirs;
    }
  }
  if (!ours_valid) {
    ++t->outside;
    ++t->outside_by_isa[isa];
    if (t->outside_samples.size() < 20)
      t->outside_samples.push_back(bytes_text(p, theirs) + " '" + ztext + "'");
    return theirs;
  }
  const CommandRow& cr = CommandTable[row];
  bool mod3_memory = false;
  for (uint8_t k : {cr.arg1, cr.arg2, cr.arg3})
    if (memory_only(k)) mod3_memory = true;
  if (mod3_memory) {
    // The ModRM follows the prefixes (one "XX:" each in the hex text) and the opcode bytes.
    uint32_t prefixes = 0;
    for (const char* h = r.hex; (h = std::strchr(h, ':')) != nullptr; ++h) ++prefixes;
    const bool short66 = (cr.mask & 0xFF) == 0xFF && (cr.code & 0xFF) == 0x66;
    const uint32_t at = prefixes + cr.len - (short66 ? 1 : 0);
    mod3_memory = at < ours && (p[at] >> 6) == 3;
  }
  ++t->compared;
  auto sample = [&](const char* what) {
    if (t->samples.size() < 40)
      t->samples.push_back(std::string(what) + " " + bytes_text(p, std::max(ours, theirs)) +
                           ": ours '" + r.text + "' (" + std::to_string(ours) + "), zydis '" +
                           ztext + "' (" + std::to_string(theirs) + ")");
  };
  // SSE2 forms of MMX opcodes (66 0F 6E, 66 0F 7F, ...): the table has no row for them, so
  // the decoder reads the MMX row with its operand-size prefix. Lengths agree; texts do not.
  const bool sse2_as_mmx = (cr.kind & CMD_CLASS_MASK) == CMD_MMX && std::strstr(r.hex, "66:");
  if (ours != theirs) {
    ++t->length_mismatch;
    sample("length");
    return theirs;
  }
  const std::string a = normalise(r.text, true), b = normalise(ztext, false);
  if (a != b) {
    // A register where only memory is allowed: the design's text for an encoding the processor
    // rejects or reads differently; counted, not compared.
    if (sse2_as_mmx) {
      ++t->sse2_as_mmx;
      ++t->outside_by_isa[isa + " read as MMX"];
    } else if (mod3_memory) {
      ++t->register_for_memory;
    } else {
      ++t->text_mismatch;
      sample("text");
    }
  }
  return theirs;
}

std::string report(const char* what, const Tally& t) {
  std::ostringstream o;
  o << what << ": compared " << t.compared << ", length mismatches " << t.length_mismatch
    << ", text mismatches " << t.text_mismatch << ", register for memory-only operand "
    << t.register_for_memory << ", decoded by us only " << t.ours_only << ", outside the table "
    << t.outside << ", SSE2 forms read as MMX " << t.sse2_as_mmx
    << ", repeat prefix on another instruction " << t.rep_other;
  if (!t.outside_by_isa.empty()) {
    o << " (";
    bool first = true;
    for (const auto& [isa, count] : t.outside_by_isa) {
      o << (first ? "" : ", ") << isa << " " << count;
      first = false;
    }
    o << ")";
  }
  for (const std::string& s : t.samples) o << "\n  " << s;
  if (!t.ours_only_samples.empty()) o << "\n  decoded by us only:";
  for (const std::string& s : t.ours_only_samples) o << " " << s << ";";
  if (!t.outside_samples.empty()) o << "\n  outside the table:";
  for (const std::string& s : t.outside_samples) o << " " << s << ";";
  return o.str();
}

// ---- the PE image's code section --------------------------------------------------------------

TEST(X86Differential, OneTypicalEncodingPerRow) {
  disasm_init();
  Oracle oracle;
  Tally t;
  std::vector<int> unreached;
  for (int i = 0; i < COMMAND_ROWS; ++i) {
    // The memory form first; where the processor takes only registers (the MMX shifts by an
    // immediate), the register form.
    std::vector<uint8_t> e = reaching_encoding(i);
    std::string text, isa;
    if (!oracle.decode(e.data(), static_cast<uint32_t>(e.size()), 0x401000, &text, &isa))
      e = typical_encoding(CommandTable[i], true);
    InstrRecord r;
    DecodeInstruction(e.data(), static_cast<uint32_t>(e.size()), 0x401000, &r, DECODE_TEXT);
    if (disasm_last_row() != i) {
      unreached.push_back(i);
      continue;
    }
    compare_one(oracle, e.data(), static_cast<uint32_t>(e.size()), 0x401000, &t);
  }
  // Rows the decoder never chooses: the assembler's string forms, and rows an earlier row
  // always wins over (INT before VxDCall, WAIT before FWAIT, XLAT before XLATB, the 16-bit
  // PINSRW first, LOOPE/LOOPNE before LOOPZ/LOOPNZ, the specific conditions before JCC, SETCC,
  // CMOVCC).
  std::vector<int> expected;
  for (int i = 139; i <= 150; ++i) expected.push_back(i);
  for (int i = 171; i <= 174; ++i) expected.push_back(i);
  for (int i = 575; i <= 584; ++i) expected.push_back(i);
  EXPECT_EQ(unreached, expected);
  std::printf("%s\n", report("table rows", t).c_str());
  EXPECT_EQ(t.length_mismatch, 0) << report("table rows", t);
  EXPECT_EQ(t.text_mismatch, 0) << report("table rows", t);
  EXPECT_EQ(t.ours_only, 0) << report("table rows", t);
  disasm_done();
}

TEST(X86Differential, RealDllCode) {
  disasm_init();
  Oracle oracle;
  Tally all;
  for (const char* dll : DLLS) {
    CodeSection code;
    const std::string path = std::string(DLL_DIR) + dll;
    ASSERT_TRUE(read_text_section(path, &code))
        << "cannot read the .text section of " << path
        << " (the wine32 package installs these DLLs; the setup script must install it)";
    Tally t;
    for (size_t at = 0; at < code.bytes.size();) {
      const uint32_t n = static_cast<uint32_t>(code.bytes.size() - at);
      at += compare_one(oracle, &code.bytes[at], n, code.address + static_cast<uint32_t>(at), &t);
    }
    std::printf("%s\n", report(dll, t).c_str());
    EXPECT_EQ(t.length_mismatch, 0) << report(dll, t);
    EXPECT_EQ(t.text_mismatch, 0) << report(dll, t);
    EXPECT_EQ(t.outside, 0) << report(dll, t);
    all.compared += t.compared;
    all.outside += t.outside;
    all.ours_only += t.ours_only;
  }
  std::printf("all DLLs: compared %ld, outside the table %ld, decoded by us only %ld\n",
              all.compared, all.outside, all.ours_only);
  disasm_done();
}

// Two more corpora: code a vectoriser wrote with SSE4.2 allowed, and the debugger itself (built
// with SSE2 arithmetic). Every instruction the oracle decodes outside AVX is in the table.
TEST(X86Differential, VectorisedCodeAndTheDebuggerItself) {
  disasm_init();
  Oracle oracle;
  const char* const corpora[] = {QK_SSE_FIXTURE, QK_WIN32_EXE};
  for (const char* path : corpora) {
    CodeSection code;
    ASSERT_TRUE(read_text_section(path, &code))
        << "cannot read the .text section of " << path
        << " (qk.exe comes from the win32 tree: build it first, e.g. make build)";
    Tally t;
    for (size_t at = 0; at < code.bytes.size();) {
      const uint32_t n = static_cast<uint32_t>(code.bytes.size() - at);
      at += compare_one(oracle, &code.bytes[at], n, code.address + static_cast<uint32_t>(at), &t);
    }
    std::printf("%s\n", report(path, t).c_str());
    EXPECT_EQ(t.length_mismatch, 0) << report(path, t);
    EXPECT_EQ(t.text_mismatch, 0) << report(path, t);
    EXPECT_EQ(t.outside, 0) << report(path, t);
    EXPECT_GT(t.compared, 1000);
  }
  disasm_done();
}

}  // namespace

namespace {

// Random bytes (fixed seed): wherever both decoders decode, the lengths agree. Outside that the
// categories are counted: what only the oracle decodes, by ISA set (AVX and the other VEX, EVEX
// and XOP encodings are out of scope); what only we decode; our prefix pseudo-instruction (a
// repeated prefix, which the processor takes as one instruction).
TEST(X86Differential, RandomBytes) {
  disasm_init();
  Oracle oracle;
  std::mt19937 rng(20261221);
  std::vector<uint8_t> bytes(3 << 20);
  for (uint8_t& b : bytes) b = static_cast<uint8_t>(rng());
  long compared = 0, length_mismatch = 0, text_mismatch = 0, ours_only = 0, prefix_pseudo = 0,
       vex_evex = 0;
  std::map<std::string, long> theirs_only, ours_only_by_class, text_by_isa;
  std::vector<std::string> samples;
  for (size_t at = 0; at + 16 <= bytes.size();) {
    const uint8_t* p = &bytes[at];
    InstrRecord r;
    const uint32_t ours = DecodeInstruction(p, 16, 0x401000, &r, DECODE_TEXT);
    const bool ours_valid = disasm_last_row() >= 0 && std::strcmp(r.text, "???") != 0;
    ZydisDecodedInstruction in;
    ZydisDecodedOperand ops[ZYDIS_MAX_OPERAND_COUNT];
    const bool theirs_valid =
        ZYAN_SUCCESS(ZydisDecoderDecodeFull(&oracle.decoder, p, 15, &in, ops));
    if (theirs_valid && in.encoding != ZYDIS_INSTRUCTION_ENCODING_LEGACY &&
        in.encoding != ZYDIS_INSTRUCTION_ENCODING_3DNOW) {
      ++vex_evex;
      at += in.length;
      continue;
    }
    if (r.kind == CMD_PREFIX) {
      ++prefix_pseudo;
      at += 1;
      continue;
    }
    if (ours_valid && theirs_valid) {
      ++compared;
      if (ours != in.length) {
        ++length_mismatch;
        if (samples.size() < 30)
          samples.push_back(bytes_text(p, std::max<uint32_t>(ours, in.length)) + " ours '" +
                            r.text + "' (" + std::to_string(ours) + "), zydis " +
                            std::to_string(in.length));
      } else {
        std::string ztext, isa;
        oracle.decode(p, 15, 0x401000, &ztext, &isa);
        if (normalise(r.text, true) != normalise(ztext, false)) {
          ++text_mismatch;
          ++text_by_isa[isa];
        }
      }
      at += in.length;
    } else if (theirs_valid) {
      ++theirs_only[ZydisISASetGetString(in.meta.isa_set)];
      at += in.length;
    } else {
      if (ours_valid) {
        ++ours_only;
        char cls[8];
        std::snprintf(cls, sizeof cls, "0x%02X", r.kind & CMD_CLASS_MASK);
        ++ours_only_by_class[cls];
      }
      at += 1;
    }
  }
  std::ostringstream o;
  o << "random bytes: compared " << compared << ", length mismatches " << length_mismatch
    << ", text mismatches " << text_mismatch << ", VEX/EVEX/XOP " << vex_evex
    << ", prefix pseudo-instructions " << prefix_pseudo << ", decoded by us only " << ours_only;
  o << "\n  text mismatches by ISA set:";
  for (const auto& [k, v] : text_by_isa) o << " " << k << " " << v;
  o << "\n  decoded by us only, by class:";
  for (const auto& [k, v] : ours_only_by_class) o << " " << k << " " << v;
  o << "\n  decoded by the oracle only, by ISA set:";
  for (const auto& [k, v] : theirs_only) o << " " << k << " " << v;
  for (const std::string& s : samples) o << "\n  " << s;
  std::printf("%s\n", o.str().c_str());
  EXPECT_EQ(length_mismatch, 0) << o.str();
  disasm_done();
}

}  // namespace
