// The native build's file system for the source file search: a set of made-up Windows paths.
// Test support only; qk.exe uses symfs_win32.cpp.
#include <string>
#include <vector>

#include "expr/symfs.h"

namespace {

std::vector<std::string> files;  // the paths added, in their folded form
int queries;                     // questions asked since the last clear

// Lower-case letters, one kind of separator, no trailing separator.
std::string fold(const char* path) {
  std::string s;
  for (const char* p = path ? path : ""; *p; p++) {
    char c = *p;
    if (c == '/') c = '\\';
    if (c >= 'A' && c <= 'Z') c = (char)(c + 32);
    s += c;
  }
  while (!s.empty() && s.back() == '\\') s.pop_back();
  return s;
}

}  // namespace

bool symfs_is_file(const char* path) {
  queries++;
  std::string key = fold(path);
  for (const std::string& f : files)
    if (f == key) return true;
  return false;
}

bool symfs_each_subfolder(const char* folder, SymfsVisit visit, void* user) {
  queries++;
  std::string prefix = fold(folder) + "\\";
  std::vector<std::string> seen;
  for (const std::string& f : files) {
    if (f.compare(0, prefix.size(), prefix) != 0) continue;
    size_t cut = f.find('\\', prefix.size());
    if (cut == std::string::npos) continue;  // a file of the folder itself
    std::string name = f.substr(prefix.size(), cut - prefix.size());
    bool known = false;
    for (const std::string& s : seen) known = known || s == name;
    if (known) continue;
    seen.push_back(name);
    if (visit(name.c_str(), user)) return true;
  }
  return false;
}

void symfs_fake_add(const char* path) { files.push_back(fold(path)); }
void symfs_fake_clear() {
  files.clear();
  queries = 0;
}
int symfs_fake_queries() { return queries; }
