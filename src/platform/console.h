#pragma once
// OS seam: the console, which shows the banner and start-up failures.

#include <string>

namespace platform {

// Writes one UTF-8 line to standard output in a form the console shows correctly.
void print_line(const std::string& utf8);

}  // namespace platform
