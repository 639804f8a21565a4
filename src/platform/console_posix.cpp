#include <csignal>
#include <cstdio>

#include "platform/codepage.h"
#include "platform/console.h"

namespace platform {

void print_line(const std::string& utf8) {
  // A launcher that has stopped reading our output must cost the console line, not the run:
  // without this the write raises SIGPIPE and the process dies before its log says why.
  static const bool ignoring = [] {
    std::signal(SIGPIPE, SIG_IGN);
    return true;
  }();
  (void)ignoring;
  const std::string bytes = utf8_to_system(utf8) + "\n";
  std::fwrite(bytes.data(), 1, bytes.size(), stdout);
  std::fflush(stdout);
  std::clearerr(stdout);
}

}  // namespace platform
