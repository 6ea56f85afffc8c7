// The lines a piece of code writes to the diagnostic log, without their stamps.
#pragma once
#include <functional>
#include <string>
#include <vector>

// Opens the log, runs `body`, closes the log and returns what was written between the log's own
// greeting lines and its "Bye!".
std::vector<std::string> logged_lines(const std::function<void()>& body);
