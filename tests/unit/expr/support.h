// Fixture of the expression tests: the made-up program of world.h per test, and every zone
// block back at the end.
#pragma once
#include <gtest/gtest.h>

#include <string>

#include "core/tab.h"
#include "core/zone.h"
#include "expr/expr.h"
#include "expr/exprval.h"
#include "world.h"

class ExprTest : public ::testing::Test {
 protected:
  void SetUp() override {
    blocks_before_ = zone_totals().blocks;
    world::start();
  }
  void TearDown() override {
    world::stop();
    EXPECT_EQ(zone_totals().blocks, blocks_before_) << "zone blocks left behind";
  }
  uint32_t blocks_before_ = 0;
};

inline std::string type_name(HTYPE t) {
  BUFFER b;
  buf_init(&b);
  type_text(t, &b);
  std::string s((const char*)buf_data(&b), buf_length(&b));
  buf_free(&b);
  return s;
}

inline std::string text_of(ExprValue* v, int32_t size = 260) {
  std::string out((size_t)size, '\0');
  int32_t n = val_format(v, out.data(), size);
  out.resize((size_t)n);
  return out;
}

inline std::string error_text() {
  const char* e = expr_error();
  return e ? e : "(none)";
}
