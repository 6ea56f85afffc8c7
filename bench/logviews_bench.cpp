// The log panel's line engine on a generated 1 MB and 1 GB log: opening at the end and going to
// 50 % and back must not depend on the file's size. The animation's tick with 1,000 particles
// against its 1 ms budget.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstring>

#include "ui/rendput.h"
#include "ui/rendrec.h"
#include "views/logtail.h"
#include "views/particles.h"

namespace {

// Computes the text from the offset, so a 1 GB log needs no storage. Each line is 47 equal letters
// and a newline: offsets 0 to 46 give 'a', 47 the newline, 48 starts the 'b' line. The count
// returned falls short of n at the end of the log and is 0 from there on.
uint32_t gen_read(void* user, uint64_t offset, void* buf, uint32_t n) {
  uint64_t size = *static_cast<uint64_t*>(user);
  char* out = static_cast<char*>(buf);
  uint32_t i = 0;
  for (; i < n && offset + i < size; i++) {
    uint64_t o = offset + i;
    out[i] = o % 48 == 47 ? '\n' : char('a' + (o / 48) % 26);
  }
  return i;
}

// Returns the mean microseconds of one round, which includes setting up and freeing the view.
// Resetting the recorder and the cache stays outside the clock.
double open_and_go(uint64_t size, int rounds) {
  RecReset();
  Rend_CacheInit();
  auto t0 = std::chrono::steady_clock::now();
  for (int r = 0; r < rounds; r++) {
    LogView v;
    // The source keeps a pointer to the parameter `size`, which outlives every view made in this
    // loop.
    log_view_init(&v, {&size, gen_read}, "Error, Warn, Info, Debug");
    v.width = 800;
    v.height = 600;
    log_set_size(&v, size);
    log_goto_text(&v, "%50");
    log_goto(&v, size);
    benchmark::DoNotOptimize(v.top);
    log_view_free(&v);
  }
  auto t1 = std::chrono::steady_clock::now();
  Rend_CacheDone();
  return std::chrono::duration<double, std::micro>(t1 - t0).count() / rounds;
}

// Both sizes are timed within one iteration, under the same conditions. ts and tb are overwritten
// each time, so the reported ratio comes from the last iteration.
void BM_LogOpenEndAndHalf(benchmark::State& state) {
  uint64_t small = 1ull << 20, big = 1ull << 30;
  double ts = 0, tb = 0;
  for (auto _ : state) {
    ts = open_and_go(small, 20);
    tb = open_and_go(big, 20);
  }
  double ratio = tb / ts;
  state.counters["1MB_us"] = ts;
  state.counters["1GB_us"] = tb;
  state.counters["ratio_1GB_to_1MB"] = ratio;
  printf("log line engine: 1 MB %.1f us, 1 GB %.1f us, ratio %.2f (limit 2.00)\n", ts, tb, ratio);
  // Written as !(ts > 0) so that a NaN fails too. The figures are printed first and so appear even
  // when the limit is broken.
  if (!(ts > 0) || ratio > 2.0) state.SkipWithError("the 1 GB log is more than 2x the 1 MB one");
}
// With a fixed count the function is not called again for trial runs, so its line is printed once.
BENCHMARK(BM_LogOpenEndAndHalf)->Iterations(3)->Unit(benchmark::kMicrosecond);

// The state lives in the caller's seed, so each run draws the same sequence. The product wraps at
// 32 bits and the result lies in 0 to 32767: seed 1 gives 16838.
int bench_random(void* user) {
  uint32_t* s = static_cast<uint32_t*>(user);
  *s = *s * 1103515245u + 12345u;
  return int((*s >> 16) & 0x7FFF);
}
// Clears the low four bits, so 0x10012 gets key 0x10010. The chains below step by 16, which gives
// each address its own key.
bool bench_lookup(uint32_t address, uint32_t* key, const char** name) {
  *key = address & ~0xFu;
  *name = "function";
  return true;
}

void BM_AnimationTick1000(benchmark::State& state) {
  uint32_t seed = 1;
  ParticleGraph g;
  anim_init(&g, bench_random, &seed);
  // 1,000 functions seen in chains of 100 frames: 1,000 particles and about as many links.
  uint32_t chain[ANIM_MAXFRAMES];
  for (int c = 0; c < 10; c++) {
    // Chain 3, frame 5 is 0x10000 + 305 * 16 = 0x11310; no address repeats between chains. The
    // array keeps the last chain, which the timed ticks replay, so they bring in no new functions.
    for (int i = 0; i < ANIM_MAXFRAMES; i++) chain[i] = 0x10000 + (c * 100 + i) * 16;
    anim_tick(&g, chain, ANIM_MAXFRAMES, bench_lookup);
  }
  int particles = anim_particle_count(&g);
  double worst = 0, total = 0;
  int n = 0;
  for (auto _ : state) {
    // Timed by hand because the limit check below needs the mean inside this function.
    auto t0 = std::chrono::steady_clock::now();
    anim_tick(&g, chain, ANIM_MAXFRAMES, bench_lookup);
    double us =
        std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0).count();
    total += us;
    n++;
    if (us > worst) worst = us;
  }
  double mean = n ? total / n : 0;
  state.counters["particles"] = particles;
  state.counters["tick_us"] = mean;
  state.counters["ratio_to_1ms"] = mean / 1000;
  printf("animation tick: %d particles, %.1f us a tick, %.3f of the 1 ms limit\n", particles, mean,
         mean / 1000);
  // Too few particles also fails the run, since a fast tick over a smaller graph would prove
  // nothing.
  if (particles < 1000 || !(mean > 0) || mean > 1000)
    state.SkipWithError("the tick with 1,000 particles is over 1 ms");
  anim_free(&g);
}
BENCHMARK(BM_AnimationTick1000)->Iterations(200)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
