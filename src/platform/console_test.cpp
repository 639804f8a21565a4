/*
 * Checks the rule for waiting for Enter, first over made-up seats and then on the seat the test
 * process really has.
 */
#include "platform/console.h"

#include <gtest/gtest.h>

namespace {

TEST(Console, WaitsForEnterOnlyWhenTheWindowWouldCloseWithTheProgram) {
  // Only the first row meets all three conditions; each other row breaks at least one of them.
  const struct {
    const char* what;
    platform::ConsoleSeat seat;
    bool waits;
  } cases[] = {
      {"double-clicked: alone on its console", {1, true, true}, true},
      {"started from cmd.exe, which shares the console", {2, true, true}, false},
      {"started by a script in cmd.exe", {3, true, true}, false},
      {"output redirected to a file", {1, true, false}, false},
      {"input redirected", {1, false, true}, false},
      {"no console at all", {0, false, false}, false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(platform::console_closes_with_program(c.seat), c.waits) << c.what;
}

// On POSIX a terminal belongs to the shell, so no seat counts processes and nothing waits.
TEST(Console, WithoutProcessesOnTheConsoleNothingWaits) {
  const platform::ConsoleSeat seat = platform::console_seat();
  // With a real process count the answer depends on how the tests were started, so nothing fixed
  // can be expected.
  if (seat.processes != 0)
    GTEST_SKIP() << "a Windows console with " << seat.processes << " processes";
  EXPECT_FALSE(platform::console_closes_with_program(seat));
}

}  // namespace
