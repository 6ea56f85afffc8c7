/*
 * Checks the zone allocator through block sizes, the extent that holds slack beyond the size, and
 * the running totals. Totals are compared with a value taken at the start of a test, since other
 * blocks may be alive. Failures are provoked under a CatchFatal object, which turns the fatal call
 * into an exception. Blocks are freed by the tests, and those used after a failed call are checked
 * first.
 */
#include "core/zone.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "core/log.h"
#include "test_support.h"

namespace {

TEST(Zone, AllocFillsAndCounts) {
  ZoneTotals before = zone_totals();
  // A request for zero bytes gives null and is not counted as a block.
  EXPECT_EQ(zone_alloc(0), nullptr);
  EXPECT_EQ(zone_totals().blocks, before.blocks);
  unsigned char* p = (unsigned char*)zone_alloc(10);
  for (int i = 0; i < 10; i++) EXPECT_EQ(p[i], 0x31);
  ZoneTotals after = zone_totals();
  EXPECT_EQ(after.blocks, before.blocks + 1);
  EXPECT_EQ(after.size, before.size + 10);
  EXPECT_EQ(after.extent, before.extent + 10);
  zone_free(p);
  EXPECT_EQ(zone_totals().blocks, before.blocks);
  EXPECT_EQ(zone_totals().size, before.size);
}

TEST(Zone, GrowSlackReallocAndFit) {
  void* p = zone_alloc(100);
  // 101 bytes do not fit in 100, so the block gets 40 % slack: 101 + 40 = 141. The next growth by
  // 40 ends exactly at that extent.
  p = zone_grow(p, 1);
  EXPECT_EQ(zone_size(p), 101u);
  EXPECT_EQ(zone_extent(p), 141u);
  void* q = zone_grow(p, 40);
  EXPECT_EQ(q, p);  // within the slack: the block does not move
  EXPECT_EQ(zone_size(q), 141u);
  zone_free(q);

  void* r = zone_alloc(100);
  // Shrinking changes the size only; the extent stays 100, and zone_fit returns that extent, not
  // the 50.
  r = zone_realloc(r, 50);
  EXPECT_EQ(zone_extent(r), 100u);
  EXPECT_EQ(zone_fit(r), 100u);
  zone_check_block(r);
  EXPECT_EQ(zone_realloc(r, 0), nullptr);  // frees
  EXPECT_EQ(zone_fit(nullptr), 0u);
  zone_free(nullptr);
  zone_zero(nullptr);
  EXPECT_EQ(zone_strdup(nullptr), nullptr);
}

TEST(Zone, InsertAndRemoveElements) {
  int32_t three[3] = {10, 11, 12};
  int32_t* a = (int32_t*)zone_dup(sizeof three, three);
  // Arguments are position, count and element size: two 4-byte elements open up at index 1, giving
  // 10, ?, ?, 11, 12.
  a = (int32_t*)zone_insert(a, 1, 2, 4);
  ASSERT_EQ(zone_size(a), 20u);
  EXPECT_EQ(a[0], 10);
  EXPECT_EQ(a[3], 11);
  EXPECT_EQ(a[4], 12);
  a[1] = 20;
  a[2] = 21;
  // Removing two from the front of 10, 20, 21, 11, 12 leaves 21, 11, 12.
  a = (int32_t*)zone_remove(a, 0, 2, 4);
  ASSERT_EQ(zone_size(a), 12u);
  EXPECT_EQ(a[0], 21);
  EXPECT_EQ(a[1], 11);
  EXPECT_EQ(a[2], 12);
  zone_check_block(a);
  zone_free(a);
}

TEST(Zone, StrdupKeepsText) {
  char* s = zone_strdup("kernel32.dll");
  EXPECT_STREQ(s, "kernel32.dll");
  EXPECT_EQ(zone_size(s), 13u);
  zone_free(s);
}

TEST(Zone, OverrunIsReportedWithDumpAndFatalMessage) {
  // The log must be open for the bumper report to reach the file.
  log_open();
  unsigned char* p = (unsigned char*)zone_alloc(8);
  p[8] = 0x55;  // one byte past the data: the first byte of the back bumper
  std::string message;
  {
    CatchFatal catcher;
    try {
      zone_dump_blocks();
    } catch (const FatalCaught& e) {
      message = e.what();
    }
  }
  log_close();
  char want[96];
  snprintf(want, sizeof want, "Heap check failed at [0]==0x55 in block 0x%lX",
           (unsigned long)(uintptr_t)p);
  EXPECT_EQ(message, want);
  std::string text = read_file(log_path());
  char line[64];
  snprintf(line, sizeof line, "\tcheck_bumper 0x%lX by ", (unsigned long)(uintptr_t)p);
  size_t at = text.find(line);
  ASSERT_NE(at, std::string::npos) << text;
  // The four bumper bytes follow as an unstamped dump row.
  EXPECT_NE(text.find(" 55 21 21 21", at), std::string::npos) << text;
  // The bumper byte gets its value back, so the block is whole again when it is freed.
  p[8] = 0x21;
  zone_free(p);
}

TEST(Zone, HugeRequestsAreRefused) {
  CatchFatal catcher;
  // Only 16 below 2^32, so a little bookkeeping added to it in 32 bits would wrap to a small
  // number.
  EXPECT_THROW(zone_alloc((size_t)0xFFFFFFF0u), FatalCaught);
  void* p = zone_alloc(16);
  EXPECT_THROW(zone_grow(p, (size_t)0xFFFFFFF0u), FatalCaught);
  // The refused growth must leave the old block valid and still owned by the caller.
  zone_check_block(p);
  zone_free(p);
}

TEST(Zone, HistoryNamesTheCallers) {
  void* p = zone_alloc(4);
  char text[1024];
  zone_history_text(p, text, sizeof text);
  // At least this test's frame and the frames above it, joined by "\".
  EXPECT_NE(strchr(text, '\\'), nullptr) << text;
  zone_free(p);
}

}  // namespace
