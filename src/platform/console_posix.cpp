#include <cstdio>

#include "platform/codepage.h"
#include "platform/console.h"

namespace platform {

void print_line(const std::string& utf8) {
  const std::string bytes = utf8_to_system(utf8) + "\n";
  std::fwrite(bytes.data(), 1, bytes.size(), stdout);
  std::fflush(stdout);
}

}  // namespace platform
