// Fixture of the type tests: a fresh catalogue per test, and every zone block back at the end.
#pragma once
#include <gtest/gtest.h>

#include <string>

#include "core/index.h"
#include "core/tab.h"
#include "core/zone.h"
#include "expr/type.h"

class TypeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    blocks_before_ = zone_totals().blocks;
    pool_init();
    type_init();
  }
  void TearDown() override {
    type_set_owner(nullptr);
    type_done();
    EXPECT_EQ(pool_count(), 0) << "pooled names left behind";
    pool_done();
    EXPECT_EQ(zone_totals().blocks, blocks_before_) << "zone blocks left behind";
  }
  uint32_t blocks_before_ = 0;
};

inline std::string text_of(HTYPE t) {
  BUFFER b;
  buf_init(&b);
  type_text(t, &b);
  std::string s((const char*)buf_data(&b), buf_length(&b));
  buf_free(&b);
  return s;
}

// Stand-ins for modules of the debugged program: only their identity matters here.
inline TypeOwner module_id(int n) {
  static char modules[64];
  return (TypeOwner)(void*)&modules[n];
}
