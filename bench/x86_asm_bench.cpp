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
#include <string>
#include <vector>

#include "tests/unit/x86/x86_code_util.h"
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

// The listing: the decoder's lines that the assembler takes back.
const Listing& listing() {
  static Listing l = [] {
    Listing k;
    CodeSection text;
    const char* path = "/usr/lib/i386-linux-gnu/wine/i386-windows/kernel32.dll";
    if (!read_text_section(path, &text)) {
      std::fprintf(stderr, "cannot read the .text of %s: install wine32\n", path);
      return k;
    }
    k.bytes = text.bytes;
    const uint32_t base = text.address;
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

// Runs fn(line) over the listing per iteration; reports the rates and the rows examined.
template <typename Fn>
void over_listing(benchmark::State& state, Fn fn) {
  const Listing& l = listing();
  uint64_t rows = 0;
  for (auto _ : state) {
    asm_reset_rows_tried();
    for (const Line& line : l.lines) benchmark::DoNotOptimize(fn(line));
    rows = asm_rows_tried();
  }
  report(state, rows);
}

void assemble(benchmark::State& state, bool linear) {
  asm_init();
  asm_set_linear_scan(linear);
  AsmCode code;
  char error[ASM_ERROR_SIZE];
  over_listing(state, [&](const Line& line) {
    return AssembleInstruction(line.text.c_str(), line.address, 3, &code, error);
  });
  asm_set_linear_scan(false);
}

void BM_AsmIndex(benchmark::State& state) { assemble(state, false); }
void BM_AsmPlain(benchmark::State& state) { assemble(state, true); }

void BM_AsmShortest(benchmark::State& state) {
  asm_init();
  AsmCode code;
  char error[ASM_ERROR_SIZE];
  over_listing(state, [&](const Line& line) {
    return AssembleShortest(line.text.c_str(), line.address, &code, error);
  });
}

void BM_DecodeText(benchmark::State& state) {
  disasm_init();
  const Listing& l = listing();
  InstrRecord r;
  over_listing(state, [&](const Line& line) {
    return DecodeInstruction(&l.bytes[line.offset], line.length, line.address, &r, DECODE_TEXT);
  });
}

}  // namespace

BENCHMARK(BM_AsmIndex)->Name("asm/index")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AsmPlain)->Name("asm/plain")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AsmShortest)->Name("asm/shortest")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodeText)->Name("decode/text")->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
