/*
 * Turns fatal errors into exceptions a test can catch, and reads files back as lines. There is one
 * handler setting: a CatchFatal object clears it when it ends and does not restore an earlier one.
 */
#include "test_support.h"

#include <fstream>
#include <sstream>

#include "core/fatal.h"

namespace {
[[noreturn]] void throw_fatal(const char* message) { throw FatalCaught(message); }
}  // namespace

CatchFatal::CatchFatal() { fatal_set_handler(throw_fatal); }
CatchFatal::~CatchFatal() { fatal_set_handler(nullptr); }

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Lines lose only their newline; a newline at the end adds no empty last line.
std::vector<std::string> split_lines(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < text.size()) {
    size_t lf = text.find('\n', start);
    if (lf == std::string::npos) lf = text.size();
    lines.push_back(text.substr(start, lf - start));
    start = lf + 1;
  }
  return lines;
}
