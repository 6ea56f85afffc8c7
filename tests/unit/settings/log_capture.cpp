/*
 * Runs a piece of code with the diagnostic log open, then reads the closed log file back and
 * returns its lines without stamps, greeting or farewell.
 */
#include "log_capture.h"

#include <fstream>
#include <sstream>

#include "core/log.h"

std::vector<std::string> logged_lines(const std::function<void()>& body) {
  log_open();
  body();
  std::string path = log_path();
  log_close();
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  std::vector<std::string> lines;
  std::string line;
  while (std::getline(ss, line)) {
    // " <stamp>\t<text>"
    size_t tab = line.find('\t');
    // Only a line that begins with a blank loses its text up to the first tab.
    if (!line.empty() && line[0] == ' ' && tab != std::string::npos) line = line.substr(tab + 1);
    if (line.rfind("Hello from <", 0) == 0 || line.rfind("Current time: ", 0) == 0 ||
        line.rfind("Current date: ", 0) == 0 || line == "Bye!")
      continue;
    lines.push_back(line);
  }
  return lines;
}
