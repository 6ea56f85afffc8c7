// The page cache against a made-up memory with holes: every read equals the raw read, and the
// cache reads each page once until it is emptied.
#include "engine/pagecache.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

constexpr uint32_t BASE = 0x400000;
std::vector<uint8_t> memory(16 * CACHE_PAGE_SIZE);  // pages BASE .. BASE + 16 pages
bool readable[16];
int raw_calls = 0;

uint32_t Raw(uint32_t address, void* dst, uint32_t count) {
  raw_calls++;
  if (address < BASE || count == 0 || address - BASE + (uint64_t)count > memory.size()) return 0;
  for (uint32_t p = (address - BASE) / CACHE_PAGE_SIZE;
       p <= (address - BASE + count - 1) / CACHE_PAGE_SIZE; p++)
    if (!readable[p]) return 0;
  memcpy(dst, memory.data() + (address - BASE), count);
  return count;
}

TEST(PageCache, ReadsEqualRawReadsAndFillEachPageOnce) {
  for (size_t i = 0; i < memory.size(); i++) memory[i] = (uint8_t)(i * 13 + (i >> 12));
  for (bool& r : readable) r = true;
  readable[5] = false;  // a hole in the middle
  PageCacheInit(Raw);
  std::vector<uint8_t> a(70000), b(70000);
  uint32_t starts[] = {BASE - 1,
                       BASE,
                       BASE + 4095,
                       BASE + 4 * 4096 + 4000,
                       BASE + 5 * 4096,
                       BASE + 6 * 4096 - 1,
                       BASE + 15 * 4096 + 100,
                       0xFFFFFFF0};
  uint32_t sizes[] = {1, 2, 97, 4096, 4097, 8192, 8193, 70000};
  for (uint32_t s : starts)
    for (uint32_t n : sizes) {
      uint32_t got = CachedRead(s, n, a.data());
      uint32_t want = Raw(s, b.data(), n);
      ASSERT_EQ(got, want) << std::hex << s << " " << n;
      ASSERT_EQ(memcmp(a.data(), b.data(), got), 0) << std::hex << s << " " << n;
    }
  // A thousand small reads over one page cost one raw read; a new moment reads it again.
  InvalidatePageCache();
  raw_calls = 0;
  uint8_t byte;
  for (int i = 0; i < 1000; i++) ASSERT_EQ(CachedRead(BASE + 4096 + (i * 4) % 4096, 1, &byte), 1u);
  EXPECT_EQ(raw_calls, 1);
  memory[4096] ^= 0xFF;
  EXPECT_EQ(CachedRead(BASE + 4096, 1, &byte), 1u);
  EXPECT_NE(byte, memory[4096]);  // still the page as it was read
  InvalidatePageCache();
  EXPECT_EQ(CachedRead(BASE + 4096, 1, &byte), 1u);
  EXPECT_EQ(byte, memory[4096]);
  // Unreadable pages are remembered too.
  raw_calls = 0;
  for (int i = 0; i < 10; i++) EXPECT_EQ(CachedRead(BASE + 5 * 4096 + i, 1, &byte), 0u);
  EXPECT_EQ(raw_calls, 1);
  // Wide reads go straight through, in one call.
  raw_calls = 0;
  EXPECT_EQ(CachedRead(BASE + 6 * 4096, 3 * 4096, a.data()), 3 * 4096u);
  EXPECT_EQ(raw_calls, 1);
  PageCacheDone();
}

}  // namespace
