// Helpers shared by the core tests.
#pragma once
#include <stdexcept>
#include <string>
#include <vector>

// Thrown by the fatal handler the tests install, carrying the fatal message.
struct FatalCaught : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Installs a fatal handler that throws FatalCaught for the life of the object.
struct CatchFatal {
  CatchFatal();
  ~CatchFatal();
};

std::string read_file(const std::string& path);
// The log file's lines with their stamps removed; lines without a stamp are kept whole.
std::vector<std::string> split_lines(const std::string& text);
