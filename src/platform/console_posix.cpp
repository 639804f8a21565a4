#include <csignal>
#include <cstdio>
#include <mutex>

#include <unistd.h>

#include "platform/codepage.h"
#include "platform/console.h"

namespace platform {

namespace {

void ignore_broken_pipe() {
  // A launcher that has stopped reading our output must cost the console line, not the run:
  // without this the write raises SIGPIPE and the process dies before its log says why.
  static const bool ignoring = [] {
    std::signal(SIGPIPE, SIG_IGN);
    return true;
  }();
  (void)ignoring;
}

// Sessions print from threads of their own; a line is never cut by another's.
std::mutex g_out_lock;

void write_out(const std::string& bytes) {
  std::lock_guard<std::mutex> lock(g_out_lock);
  std::fwrite(bytes.data(), 1, bytes.size(), stdout);
  std::fflush(stdout);
  std::clearerr(stdout);
}

}  // namespace

void print_line(const std::string& utf8) {
  ignore_broken_pipe();
  write_out(utf8_to_system(utf8) + "\n");
}

void set_title(const std::string& utf8) {
  if (!isatty(STDOUT_FILENO)) return;
  ignore_broken_pipe();
  // OSC 0 sets the window title (and the icon name) in xterm and the terminals that follow it.
  write_out("\x1b]0;" + utf8_to_system(utf8) + "\x07");
}

ConsoleSeat console_seat() { return ConsoleSeat{}; }

void wait_for_enter(const std::string& prompt) {
  print_line(prompt);
  for (int c = std::getchar(); c != EOF && c != '\n'; c = std::getchar()) {
  }
}

}  // namespace platform
