// Helpers of the index, dictionary and pool tests.
#pragma once
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "core/index.h"
#include "core/zone.h"

// Thrown by the fatal handler the tests install, carrying the fatal message.
struct FatalCaught : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Installs a fatal handler that throws FatalCaught for the life of the object.
struct CatchFatal {
  CatchFatal();
  ~CatchFatal();
};

// Every test starts with a fresh pool and must hand back every zone block it took.
class PoolTest : public ::testing::Test {
 protected:
  void SetUp() override {
    pool_init();
    blocks_before_ = zone_totals().blocks;
  }
  void TearDown() override {
    EXPECT_EQ(pool_count(), 0) << "pooled texts left behind";
    pool_done();
    EXPECT_EQ(zone_totals().blocks, blocks_before_) << "zone blocks left behind";
  }
  uint32_t blocks_before_ = 0;
};

// Runs the body with the log open and returns the lines it wrote, stamps removed.
std::vector<std::string> logged_lines(void (*body)(void*), void* arg);
