// Fixture of the symbol tests: a fresh type catalogue and database per test, a module table
// and made-up file set that the test fills, and every zone block back at the end.
#pragma once
#include <gtest/gtest.h>

#include <string>

#include "core/index.h"
#include "core/zone.h"
#include "expr/modlookup.h"
#include "expr/sym.h"
#include "expr/symfs.h"
#include "expr/type.h"

class SymTest : public ::testing::Test {
 protected:
  void SetUp() override {
    blocks_before_ = zone_totals().blocks;
    pool_init();
    type_init();
    sym_init();
  }
  void TearDown() override {
    sym_done();
    type_done();
    symfs_fake_clear();
    EXPECT_EQ(pool_count(), 0) << "pooled names left behind";
    pool_done();
    EXPECT_EQ(zone_totals().blocks, blocks_before_) << "zone blocks left behind";
  }
  // The program C:\work\app.exe at 0x400000 and kernel32.dll at 0x7C800000.
  void two_modules() {
    modtab_set_program("C:\\work\\app.exe");
    app_ = modtab_add(0x400000, 0x410000, "app.exe", "C:\\work\\app.exe", false, 0x401234);
    k32_ = modtab_add(0x7C800000, 0x7C900000, "kernel32.dll", "C:\\windows\\system32\\kernel32.dll",
                      false, 0);
  }
  uint32_t blocks_before_ = 0;
  ModuleRecord* app_ = nullptr;
  ModuleRecord* k32_ = nullptr;
};

inline std::string text_at(uint32_t context, uint32_t address, bool offsets, bool* symbolic) {
  char out[SYM_TEXT_MAX];
  *symbolic = sym_text(context, address, offsets, out);
  return out;
}

inline std::string name_of(HENTRY e) {
  char out[SYM_TEXT_MAX];
  return QK_GetEntryName(e, out, sizeof out) ? out : "<none>";
}
