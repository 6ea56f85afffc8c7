// The README's key table is the main window's key table: the block between its markers must be
// what this test builds from MainKeyTable, so a changed key cannot leave the README behind.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "ui/keyb.h"

namespace {

// One row per modifier state, in the table's order, each key with its label.
std::string KeyBlock() {
  std::string out = "| with | keys |\n|---|---|\n";
  const uint8_t kStates[] = {0, KEYS_CTRL, KEYS_SHIFT, KEYS_ALT};
  const char* const kNames[] = {"no modifier", "Ctrl", "Shift", "Alt"};
  for (int s = 0; s < 4; s++) {
    std::string row;
    for (const KeyEntry* e = MainKeyTable; e->label; e++) {
      if (e->state != kStates[s]) continue;
      char key[KEY_TEXT_SIZE];
      Keyb_KeyText(0, e->key, key);
      row += std::string(row.empty() ? "" : ", ") + "`" + key + "` " + e->label;
    }
    out += "| " + std::string(kNames[s]) + " | " + row + " |\n";
  }
  return out;
}

TEST(ReadmeKeys, TheReadmeShowsTheMainKeyTable) {
  std::ifstream in(std::string(QK_SOURCE_DIR) + "/README.md");
  std::stringstream ss;
  ss << in.rdbuf();
  std::string readme = ss.str();
  const std::string begin = "<!-- keys:begin -->\n", end = "<!-- keys:end -->";
  size_t from = readme.find(begin), to = readme.find(end);
  ASSERT_NE(from, std::string::npos) << "README.md has no key block";
  ASSERT_NE(to, std::string::npos);
  from += begin.size();
  EXPECT_EQ(readme.substr(from, to - from), KeyBlock())
      << "put this between the markers in README.md:\n"
      << KeyBlock();
}

}  // namespace
