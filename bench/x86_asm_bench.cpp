// Assembler speed on a real listing: the decoder's text of every instruction of the .text of
// Wine's 32-bit kernel32 that the assembler reads (undecodable bytes, prefix pseudo-instructions,
// 16-bit address forms and register forms of memory-only operands left out), each line
// assembled at its own address.
//
//   asm/index       AssembleInstruction, short forms 3, rows found by the index by mnemonic
//   asm/plain       the same with the plain scan of the whole table
//   asm/shortest    AssembleShortest (every accepting row encoded)
//   decode/text     the decoder writing the same listing, for scale
//
// Goal: 500,000 lines/s for asm/index; "goal" is the measured rate over it. "rows/line" is the
// number of table rows the search examined per line. Compare ratios within one run: the machine
// is shared and absolute figures swing.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "x86/asmencode.h"
#include "x86/disasm.h"

namespace {

constexpr double GOAL_LINES_PER_SECOND = 500000.0;

struct Line {
  uint32_t address;
  uint32_t length;
  uint32_t offset;  // into Listing::bytes
  std::string text;
};

struct Listing {
  std::vector<uint8_t> bytes;
  std::vector<Line> lines;
};

uint32_t u32(const std::vector<uint8_t>& f, size_t at) {
  return at + 4 <= f.size() ? f[at] | f[at + 1] << 8 | f[at + 2] << 16 | uint32_t(f[at + 3]) << 24
                            : 0;
}
uint16_t u16(const std::vector<uint8_t>& f, size_t at) {
  return at + 2 <= f.size() ? static_cast<uint16_t>(f[at] | f[at + 1] << 8) : 0;
}

bool read_text(const std::string& path, std::vector<uint8_t>* out, uint32_t* address) {
  std::ifstream in(path, std::ios::binary);
  std::vector<uint8_t> f((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const uint32_t pe = u32(f, 0x3C);
  if (u16(f, 0) != 0x5A4D || u32(f, pe) != 0x00004550) return false;
  const size_t table = pe + 24 + u16(f, pe + 20);
  for (uint16_t i = 0; i < u16(f, pe + 6); ++i) {
    const size_t h = table + 40u * i;
    if (h + 40 > f.size() || std::memcmp(&f[h], ".text", 6) != 0) continue;
    const uint32_t vsize = u32(f, h + 8), raw_size = u32(f, h + 16), raw = u32(f, h + 20);
    const uint32_t size = std::min(vsize ? vsize : raw_size, raw_size);
    if (raw + size > f.size()) return false;
    out->assign(f.begin() + raw, f.begin() + raw + size);
    *address = u32(f, pe + 24 + 28) + u32(f, h + 12);
    return true;
  }
  return false;
}

// The listing: the decoder's lines that the assembler takes back.
const Listing& listing() {
  static Listing l = [] {
    Listing k;
    uint32_t base = 0;
    const char* path = "/usr/lib/i386-linux-gnu/wine/i386-windows/kernel32.dll";
    if (!read_text(path, &k.bytes, &base)) {
      std::fprintf(stderr, "cannot read the .text of %s: install wine32\n", path);
      return k;
    }
    disasm_init();
    asm_init();
    InstrRecord r;
    AsmCode code;
    char error[ASM_ERROR_SIZE];
    for (uint32_t at = 0; at < k.bytes.size();) {
      const uint32_t n = static_cast<uint32_t>(std::min<size_t>(k.bytes.size() - at, 16));
      const uint32_t length = DecodeInstruction(&k.bytes[at], n, base + at, &r, DECODE_TEXT);
      if (AssembleInstruction(r.text, base + at, 3, &code, error) > 0)
        k.lines.push_back({base + at, length, at, r.text});
      at += length;
    }
    std::fprintf(stderr, "listing: %zu lines of kernel32 code\n", k.lines.size());
    return k;
  }();
  return l;
}

void report(benchmark::State& state, uint64_t rows) {
  const double lines = static_cast<double>(listing().lines.size());
  state.counters["lines/s"] =
      benchmark::Counter(lines, benchmark::Counter::kIsIterationInvariantRate);
  state.counters["goal"] = benchmark::Counter(lines / GOAL_LINES_PER_SECOND,
                                              benchmark::Counter::kIsIterationInvariantRate);
  if (rows) state.counters["rows/line"] = static_cast<double>(rows) / lines;
  state.counters["lines"] = lines;
}

void assemble(benchmark::State& state, bool linear) {
  const Listing& l = listing();
  asm_init();
  asm_set_linear_scan(linear);
  AsmCode code;
  char error[ASM_ERROR_SIZE];
  uint64_t rows = 0;
  for (auto _ : state) {
    asm_reset_rows_tried();
    for (const Line& line : l.lines) {
      const int32_t r = AssembleInstruction(line.text.c_str(), line.address, 3, &code, error);
      benchmark::DoNotOptimize(r);
    }
    rows = asm_rows_tried();
  }
  asm_set_linear_scan(false);
  report(state, rows);
}

void BM_AsmIndex(benchmark::State& state) { assemble(state, false); }
void BM_AsmPlain(benchmark::State& state) { assemble(state, true); }

void BM_AsmShortest(benchmark::State& state) {
  const Listing& l = listing();
  asm_init();
  AsmCode code;
  char error[ASM_ERROR_SIZE];
  uint64_t rows = 0;
  for (auto _ : state) {
    asm_reset_rows_tried();
    for (const Line& line : l.lines) {
      const int32_t r = AssembleShortest(line.text.c_str(), line.address, &code, error);
      benchmark::DoNotOptimize(r);
    }
    rows = asm_rows_tried();
  }
  report(state, rows);
}

void BM_DecodeText(benchmark::State& state) {
  const Listing& l = listing();
  disasm_init();
  InstrRecord r;
  for (auto _ : state) {
    for (const Line& line : l.lines) {
      const uint32_t n =
          DecodeInstruction(&l.bytes[line.offset], line.length, line.address, &r, DECODE_TEXT);
      benchmark::DoNotOptimize(n);
    }
  }
  report(state, 0);
}

}  // namespace

BENCHMARK(BM_AsmIndex)->Name("asm/index")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AsmPlain)->Name("asm/plain")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AsmShortest)->Name("asm/shortest")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodeText)->Name("decode/text")->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
