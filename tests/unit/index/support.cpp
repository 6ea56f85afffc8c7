/*
 * Turns fatal errors into C++ exceptions, and captures what a function logs by reading the tick
 * counter before and after it runs and then picking the lines stamped within that range out of the
 * log file.
 */
#include "support.h"

#include <fstream>
#include <sstream>

#include "core/fatal.h"
#include "core/log.h"

namespace {
[[noreturn]] void throw_fatal(const char* message) { throw FatalCaught(message); }
}  // namespace

CatchFatal::CatchFatal() { fatal_set_handler(throw_fatal); }
CatchFatal::~CatchFatal() { fatal_set_handler(nullptr); }

std::vector<std::string> logged_lines(void (*body)(void*), void* arg) {
  log_open();
  uint32_t first = tick + 1;
  body(arg);
  uint32_t last = tick;
  log_close();
  std::ifstream in(log_path(), std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  std::string text = ss.str();
  // Keep the lines stamped between `first` and `last`; drop the stamp " N\t".
  std::vector<std::string> out;
  size_t start = 0;
  while (start < text.size()) {
    size_t lf = text.find('\n', start);
    if (lf == std::string::npos) lf = text.size();
    std::string line = text.substr(start, lf - start);
    start = lf + 1;
    size_t tab = line.find('\t');
    if (line.empty() || line[0] != ' ' || tab == std::string::npos) continue;
    // For " 12\t\tPart 0" the first tab is at 3, so the stamp is 12; only that tab is cut and
    // "\tPart 0" remains.
    uint32_t stamp = (uint32_t)std::stoul(line.substr(1, tab - 1));
    if (stamp >= first && stamp <= last) out.push_back(line.substr(tab + 1));
  }
  return out;
}
