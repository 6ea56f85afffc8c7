// Decoder speed on real code: a linear sweep over the .text sections of Wine's 32-bit kernel32,
// ntdll, user32, gdi32 and msvcrt, beside Zydis 4 (decode, decode + Intel formatting) and
// Capstone, in the same run. Compare ratios within one run: the machine is shared and absolute
// figures swing.
//
//   ours/length, ours/analyse, ours/text      DecodeInstruction at DECODE_LENGTH/ANALYSE/TEXT
//   ours_linear/...                           the same with the linear reference scan
//   zydis/length                              ZydisDecoderDecodeInstruction (no operands)
//   zydis/analyse                             ZydisDecoderDecodeFull (operands)
//   zydis/text                                decode full + ZydisFormatterFormatInstruction
//   capstone/text, capstone/detail            cs_disasm_iter without and with detail
#include <Zydis/Zydis.h>
#include <benchmark/benchmark.h>
#include <capstone/capstone.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "x86/disasm.h"

namespace {

// Collects the machine code of several DLLs into one buffer and times three decoders sweeping over
// it. The buffer is built on first use and then shared, so the decoders see the same bytes at the
// same made-up addresses, which run on from one DLL to the next. Each sweep steps by the length of
// the decoded instruction, or by one byte where Zydis or Capstone fails, and counts its steps;
// report turns the count and the buffer size into rates.
struct Code {
  std::vector<uint8_t> bytes;  // all .text sections one after another
  uint32_t address = 0x10001000;
};

// Little-endian read that gives 0 past the end, so a short or empty file fails the signature tests
// instead of being read out of bounds. The top byte is widened first because shifting it by 24 as
// an int could reach the sign bit.
uint32_t u32(const std::vector<uint8_t>& f, size_t at) {
  return at + 4 <= f.size() ? f[at] | f[at + 1] << 8 | f[at + 2] << 16 | uint32_t(f[at + 3]) << 24
                            : 0;
}
uint16_t u16(const std::vector<uint8_t>& f, size_t at) {
  return at + 2 <= f.size() ? static_cast<uint16_t>(f[at] | f[at + 1] << 8) : 0;
}

// Appends nothing when the file cannot be opened or lacks the MZ and PE signatures: an unopened
// file leaves f empty, and its fields read as 0.
void append_text_section(const std::string& path, std::vector<uint8_t>* out) {
  std::ifstream in(path, std::ios::binary);
  std::vector<uint8_t> f((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const uint32_t pe = u32(f, 0x3C);
  if (u16(f, 0) != 0x5A4D || u32(f, pe) != 0x00004550) return;
  // The section table follows the 4-byte signature, the 20-byte file header and the optional
  // header, whose size is at pe + 20. With pe = 0x80 and a size of 0xE0 it starts at 0x178.
  const size_t table = pe + 24 + u16(f, pe + 20);
  for (uint16_t i = 0; i < u16(f, pe + 6); ++i) {
    const size_t h = table + 40u * i;
    // Six bytes take in the terminating zero, so a longer name such as .textbss does not match.
    if (h + 40 > f.size() || std::memcmp(&f[h], ".text", 6) != 0) continue;
    const uint32_t vsize = u32(f, h + 8), raw_size = u32(f, h + 16), raw = u32(f, h + 20);
    // The raw size is padded to the file alignment, so the smaller virtual size cuts the padding
    // off: 0x1234 against 0x1400 gives 0x1234. A virtual size of 0 falls back to the raw size.
    const uint32_t size = std::min(vsize ? vsize : raw_size, raw_size);
    if (raw + size <= f.size()) out->insert(out->end(), f.begin() + raw, f.begin() + raw + size);
  }
}

// Each benchmark calls this before its timed loop, so reading the files is not measured. DLLs that
// yield no code are skipped; with none left the sweeps have nothing to do.
const Code& code() {
  static Code c = [] {
    Code k;
    for (const char* dll : {"kernel32", "ntdll", "user32", "gdi32", "msvcrt"})
      append_text_section(std::string("/usr/lib/i386-linux-gnu/wine/i386-windows/") + dll + ".dll",
                          &k.bytes);
    if (k.bytes.empty()) std::fprintf(stderr, "no DLL code found: install wine32\n");
    return k;
  }();
  return c;
}

// Takes the count of one sweep. The sweeps of a run are alike, so multiplying by the iterations
// gives the total that kIsRate divides by the time.
void report(benchmark::State& state, size_t instructions) {
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * code().bytes.size()));
  state.counters["instr/s"] = benchmark::Counter(
      static_cast<double>(instructions) * state.iterations(), benchmark::Counter::kIsRate);
  state.counters["instr"] = static_cast<double>(instructions);
}

void ours(benchmark::State& state, uint32_t level, bool linear) {
  const Code& c = code();
  disasm_init();
  // The scan mode is global to the decoder, so it is put back after the loop; otherwise later
  // benchmarks would run with the linear scan.
  disasm_set_linear_scan(linear);
  InstrRecord r;
  size_t count = 0;
  for (auto _ : state) {
    count = 0;
    const uint8_t* p = c.bytes.data();
    const size_t n = c.bytes.size();
    for (size_t at = 0; at < n; ++count) {
      // An x86 instruction has at most 15 bytes, so a window of 16 is enough, and near the end it
      // shrinks to what is left.
      const uint32_t left = static_cast<uint32_t>(std::min<size_t>(n - at, 16));
      // The loop relies on a length of at least 1 even for bytes that do not decode; a 0 would
      // keep it in place forever.
      at += DecodeInstruction(p + at, left, c.address + static_cast<uint32_t>(at), &r, level);
    }
    benchmark::DoNotOptimize(r);
  }
  disasm_set_linear_scan(false);
  report(state, count);
}

// depth 0 decodes without operands, 1 adds the operands, 2 also formats the text. The setup stays
// outside the timed loop.
void zydis(benchmark::State& state, int depth) {
  const Code& c = code();
  ZydisDecoder decoder;
  ZydisDecoderInit(&decoder, ZYDIS_MACHINE_MODE_LEGACY_32, ZYDIS_STACK_WIDTH_32);
  ZydisFormatter formatter;
  ZydisFormatterInit(&formatter, ZYDIS_FORMATTER_STYLE_INTEL);
  ZydisDecodedInstruction in;
  ZydisDecodedOperand ops[ZYDIS_MAX_OPERAND_COUNT];
  char text[256];
  size_t count = 0;
  for (auto _ : state) {
    count = 0;
    const uint8_t* p = c.bytes.data();
    const size_t n = c.bytes.size();
    for (size_t at = 0; at < n; ++count) {
      ZyanStatus s;
      if (depth == 0) {
        ZydisDecoderContext ctx;
        s = ZydisDecoderDecodeInstruction(&decoder, &ctx, p + at, n - at, &in);
      } else {
        s = ZydisDecoderDecodeFull(&decoder, p + at, n - at, &in, ops);
      }
      if (!ZYAN_SUCCESS(s)) {
        // The continue still runs the ++count of the loop header, so a skipped byte counts as one
        // step.
        ++at;
        continue;
      }
      if (depth == 2)
        ZydisFormatterFormatInstruction(&formatter, &in, ops, in.operand_count_visible, text,
                                        sizeof text, c.address + at, ZYAN_NULL);
      at += in.length;
    }
    benchmark::DoNotOptimize(text);
  }
  report(state, count);
}

void capstone(benchmark::State& state, bool detail) {
  const Code& c = code();
  csh handle;
  if (cs_open(CS_ARCH_X86, CS_MODE_32, &handle) != CS_ERR_OK) {
    state.SkipWithError("capstone not available");
    return;
  }
  cs_option(handle, CS_OPT_DETAIL, detail ? CS_OPT_ON : CS_OPT_OFF);
  // Must follow the detail option: cs_malloc reserves room for the detail only if it is already
  // switched on.
  cs_insn* insn = cs_malloc(handle);
  size_t count = 0;
  for (auto _ : state) {
    count = 0;
    const uint8_t* p = c.bytes.data();
    size_t left = c.bytes.size();
    uint64_t address = c.address;
    while (left) {
      // On success the call itself moves p, left and address past the instruction, so only the
      // count is left to do here.
      if (cs_disasm_iter(handle, &p, &left, &address, insn)) {
        ++count;
        continue;
      }
      ++p, --left, ++address, ++count;  // skip an undecodable byte, as the others do
    }
    benchmark::DoNotOptimize(insn);
  }
  cs_free(insn, 1);
  cs_close(&handle);
  report(state, count);
}

// The second argument becomes the name after the slash, as in ours/length; the ones after it go to
// the function.
BENCHMARK_CAPTURE(ours, length, DECODE_LENGTH, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(ours, analyse, DECODE_ANALYSE, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(ours, text, DECODE_TEXT, false)->Unit(benchmark::kMillisecond);
// The same sweeps with the table scanned linearly, listed as ours/linear_length and
// ours/linear_text.
BENCHMARK_CAPTURE(ours, linear_length, DECODE_LENGTH, true)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(ours, linear_text, DECODE_TEXT, true)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(zydis, length, 0)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(zydis, analyse, 1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(zydis, text, 2)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(capstone, text, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(capstone, detail, true)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
