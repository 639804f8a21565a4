#include "platform/interrupt.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

namespace {

using platform::StopEvent;
using platform::StopLevel;
using platform::StopState;
using std::chrono::milliseconds;

std::string describe(StopState s) {
  const char* level = s.level == StopLevel::none         ? "none"
                      : s.level == StopLevel::after_page ? "after_page"
                                                         : "now";
  return std::string(level) + (s.closing ? "+closing" : "");
}

TEST(StopState, EveryEventInEveryState) {
  const StopState none{StopLevel::none, false};
  const StopState after_page{StopLevel::after_page, false};
  const StopState now{StopLevel::now, false};
  const StopState closing{StopLevel::now, true};
  struct Case {
    StopState from;
    StopEvent event;
    StopState to;
  };
  const std::vector<Case> cases{
      {none, StopEvent::interrupt, after_page},   {after_page, StopEvent::interrupt, now},
      {now, StopEvent::interrupt, now},           {closing, StopEvent::interrupt, closing},
      {none, StopEvent::terminate, now},          {after_page, StopEvent::terminate, now},
      {now, StopEvent::terminate, now},           {closing, StopEvent::terminate, closing},
      {none, StopEvent::console_closed, closing}, {after_page, StopEvent::console_closed, closing},
      {now, StopEvent::console_closed, closing},  {closing, StopEvent::console_closed, closing},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(describe(platform::next_stop_state(c.from, c.event)), describe(c.to))
        << describe(c.from) << " + event " << static_cast<int>(c.event);
  }
}

TEST(StopState, AWaitWithoutAnEventEndsAtItsTimeOut) {
  const StopState seen = platform::stop_state();
  EXPECT_EQ(describe(platform::wait_for_stop_change(seen, milliseconds(20))), describe(seen));
}

// The stop state belongs to the process. The cases that move it run in a fresh copy of this test
// program, so that neither the order of the cases nor any other case that raises events changes
// the state they start from. The copy writes what it saw on stderr, which the case compares.
class StopStateInAFreshProcess : public testing::Test {
 protected:
  void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

// Each event comes from another thread while this one waits; every line of stderr is the state
// the wait returned, and whether the change woke it.
[[noreturn]] void watch_raised_events() {
  for (StopEvent event : {StopEvent::interrupt, StopEvent::interrupt, StopEvent::console_closed}) {
    const StopState before = platform::stop_state();
    std::thread raiser([event] {
      // Gives the watcher time to block, so that what is tested is the wake and not its first
      // look; the outcome is the same either way.
      std::this_thread::sleep_for(milliseconds(50));
      platform::raise_stop_event(event);
    });
    const auto started = std::chrono::steady_clock::now();
    const StopState after = platform::wait_for_stop_change(before, std::chrono::seconds(60));
    const bool woken = std::chrono::steady_clock::now() - started < std::chrono::seconds(30);
    raiser.join();
    std::fprintf(stderr, "%s%s\n", describe(after).c_str(),
                 woken ? "" : " (not woken, only timed out)");
  }
  std::exit(0);
}

TEST_F(StopStateInAFreshProcess, EachRaisedEventWakesTheWatcher) {
  EXPECT_EXIT(watch_raised_events(), testing::ExitedWithCode(0),
              "^after_page\nnow\nnow\\+closing\n$");
}

// A close handler holds the process until the run says it has written its record for the
// close; a word from the run about an earlier event does not let it go.
[[noreturn]] void hold_until_handled() {
  platform::raise_stop_event(StopEvent::interrupt);
  platform::stop_request_handled();
  const unsigned closed = platform::stop_detail::record_stop_event(StopEvent::console_closed);
  platform::stop_detail::wake_stop_watchers();

  using clock = std::chrono::steady_clock;
  auto started = clock::now();
  platform::stop_detail::wait_until_stop_handled(closed, milliseconds(200));
  const bool held_to_time_out = clock::now() - started >= milliseconds(200);

  started = clock::now();
  std::thread run([] {
    std::this_thread::sleep_for(milliseconds(50));
    platform::stop_request_handled();
  });
  platform::stop_detail::wait_until_stop_handled(closed, std::chrono::minutes(2));
  run.join();
  const bool let_go_before_time_out = clock::now() - started < std::chrono::minutes(1);
  std::fprintf(stderr, "held %d, let go %d\n", held_to_time_out, let_go_before_time_out);
  std::exit(0);
}

TEST_F(StopStateInAFreshProcess, ACloseIsHeldUntilTheRunHasHandledIt) {
  EXPECT_EXIT(hold_until_handled(), testing::ExitedWithCode(0), "^held 1, let go 1\n$");
}

}  // namespace
