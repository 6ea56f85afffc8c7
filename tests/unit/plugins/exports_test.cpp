// qk.exe exports exactly the functions the plug-in header declares, by their plain names.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <regex>
#include <set>
#include <string>

namespace {

// Reads the header line by line and collects the names behind QK_CALL. A declaration counts only
// if it starts in the first column and has its name and opening bracket on the same line, as in
// "int QK_CALL QK_Read(".
std::set<std::string> HeaderNames() {
  std::ifstream in(QK_PLUGIN_HEADER);
  std::set<std::string> names;
  const std::regex decl("^[A-Za-z].* QK_CALL (QK_[A-Za-z]+)\\(");
  std::smatch m;
  for (std::string line; std::getline(in, line);)
    if (std::regex_search(line, m, decl)) names.insert(m[1]);
  return names;
}

// The name table of the export directory as objdump lists it: "[   0] QK_Read".
std::set<std::string> ExportedNames(std::string* all) {
  std::set<std::string> names;
  const std::string command = std::string("i686-w64-mingw32-objdump -p \"") + QK_WIN32_EXE + "\"";
  FILE* p = popen(command.c_str(), "r");
  if (!p) return names;
  char line[512];
  bool in_table = false;
  const std::regex row("^\\s*\\[\\s*\\d+\\]\\s+(\\S+)\\s*$");
  std::cmatch m;
  while (fgets(line, sizeof line, p)) {
    if (std::strstr(line, "[Ordinal/Name Pointer] Table")) {
      in_table = true;
      continue;
    }
    // A blank line closes the name table, so numbered rows of later tables are not taken for
    // names.
    if (in_table && (line[0] == '\n' || line[0] == 0)) in_table = false;
    if (in_table && std::regex_search(line, m, row)) {
      names.insert(m[1]);
      *all += line;
    }
  }
  pclose(p);
  return names;
}

TEST(Exports, QkExeExportsExactlyTheHeadersFunctions) {
  const std::set<std::string> declared = HeaderNames();
  // Adding or removing a function in the header means changing this count too. It also catches
  // declarations the pattern fails to match.
  EXPECT_EQ(declared.size(), 51u);
  std::string listing;
  const std::set<std::string> exported = ExportedNames(&listing);
  // A command that cannot run also gives an empty set, so stop here with a hint.
  ASSERT_FALSE(exported.empty()) << "no export table read from " << QK_WIN32_EXE
                                 << " (build the win32 tree first, e.g. make build)";
  EXPECT_EQ(exported, declared) << listing;
}

}  // namespace
