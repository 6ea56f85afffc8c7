// Every symbolic text of an address inside a module reads back to that address, whatever the
// context: a few thousand generated entries in two modules, with names shared between them.
#include <gtest/gtest.h>

#include <random>
#include <set>
#include <string>
#include <vector>

#include "support.h"

namespace {

using RoundTrip = SymTest;

std::string random_name(std::mt19937& rng) {
  static const char kStart[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ_@$";
  static const char kRest[] = "abcdefghijklmnopqrstuvwxyz0123456789_@$";
  std::string s(1, kStart[rng() % (sizeof kStart - 1)]);
  int len = (int)(rng() % 12);
  for (int k = 0; k < len; k++) s += kRest[rng() % (sizeof kRest - 1)];
  if (rng() % 8 == 0) s += "::m";
  return s;
}

TEST_F(RoundTrip, EveryTextReadsBack) {
  modtab_set_program("C:\\work\\app.exe");
  ModuleRecord* a = modtab_add(0x400000, 0x480000, "app.exe", "C:\\work\\app.exe", false, 0);
  ModuleRecord* b = modtab_add(0x10000000, 0x10080000, "Lib.dll", "C:\\work\\Lib.dll", false, 0);
  ModuleSpan spans[2];
  mod_span(a, &spans[0]);
  mod_span(b, &spans[1]);
  std::mt19937 rng(20240601);
  // Unique within a module; the two modules share every name of an even number.
  std::vector<std::string> names;
  for (int i = 0; i < 2000; i++) names.push_back(random_name(rng) + "_" + std::to_string(i));
  for (int m = 0; m < 2; m++) {
    std::set<uint32_t> used;
    for (int i = 0; i < 2000; i++) {
      // Entries from 0x100 in, so the first bytes of each module have none below them.
      uint32_t address = spans[m].base + 0x100 + (uint32_t)(rng() % 0x7FE00);
      if (!used.insert(address).second) continue;
      std::string name = m == 1 && i % 2 ? names[i] + "b" : names[i];
      QK_DefineEntry(name.c_str(), address, nullptr, nullptr);
    }
  }
  const uint32_t contexts[] = {0, spans[0].base + 5, spans[1].base + 5, 0x90000000};
  int symbolic_texts = 0;
  for (int n = 0; n < 6000; n++) {
    const ModuleSpan& s = spans[n % 2];
    uint32_t address = s.base + (uint32_t)(rng() % (s.end - s.base));
    if (n % 5 == 0) address = s.base + (uint32_t)(rng() % 0x100);
    for (uint32_t context : contexts) {
      for (bool offsets : {true, false}) {
        char text[SYM_TEXT_MAX];
        symbolic_texts += sym_text(context, address, offsets, text);
        uint32_t back = 0;
        ASSERT_TRUE(sym_read_text(text, context, &back))
            << '"' << text << "\" from context " << std::hex << context;
        ASSERT_EQ(back, address) << '"' << text << "\" from context " << std::hex << context;
      }
    }
  }
  EXPECT_GT(symbolic_texts, 15000);  // the texts were mostly symbolic, not plain numbers
}

}  // namespace
