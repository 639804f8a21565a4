#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "platform/interrupt.h"

namespace {

using platform::StopLevel;
using platform::StopState;

// Sends each signal to this process while another thread waits for the stop state to change;
// every line of stderr is the state the wait returned, and whether the change woke it. Runs in a
// fresh copy of the test program: the handlers and the state stay with the process.
[[noreturn]] void watch_signals(std::vector<int> signals) {
  // As started from a terminal, whatever the test runner's own start was.
  ::signal(SIGHUP, SIG_DFL);
  platform::install_stop_handlers();
  for (int signal_number : signals) {
    const StopState before = platform::stop_state();
    StopState after;
    bool woken = false;
    std::thread watcher([&] {
      const auto started = std::chrono::steady_clock::now();
      after = platform::wait_for_stop_change(before, std::chrono::seconds(60));
      woken = std::chrono::steady_clock::now() - started < std::chrono::seconds(30);
    });
    // Gives the watcher time to block, so that what is tested is the wake and not its first look;
    // the outcome is the same either way.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    ::kill(::getpid(), signal_number);
    watcher.join();
    const char* level = after.level == StopLevel::none         ? "none"
                        : after.level == StopLevel::after_page ? "after_page"
                                                               : "now";
    std::fprintf(stderr, "%s%s%s\n", level, after.closing ? "+closing" : "",
                 woken ? "" : " (not woken, only timed out)");
  }
  // Still alive after every signal: none of them ended the process.
  std::exit(0);
}

TEST(StopHandlersPosix, SignalsMoveTheStopStateInsteadOfEndingTheProcess) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  struct Case {
    std::vector<int> signals;
    const char* states;
  };
  const Case cases[] = {
      {{SIGINT, SIGINT}, "^after_page\nnow\n$"},
      {{SIGTERM}, "^now\n$"},
      {{SIGHUP}, "^now\n$"},
  };
  for (const Case& c : cases)
    EXPECT_EXIT(watch_signals(c.signals), testing::ExitedWithCode(0), c.states);
}

}  // namespace
