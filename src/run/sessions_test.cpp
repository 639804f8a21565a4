#include "run/sessions.h"

#include <gtest/gtest.h>

namespace {

// A session with no ID to work costs a driver and a browser for nothing.
TEST(Sessions, StartNoMoreThanTheListHasIds) {
  const struct {
    int asked;
    std::optional<long long> ids;
    int started;
  } cases[] = {
      {1, 0, 1},  {1, 5, 1}, {3, 1, 1}, {3, 0, 1}, {3, 2, 2},
      {3, 3, 3},  {3, 30, 3}, {16, 7, 7}, {4, std::nullopt, 4},
  };
  for (const auto& c : cases)
    EXPECT_EQ(sessions_to_start(c.asked, c.ids), c.started)
        << c.asked << " asked, " << c.ids.value_or(-1) << " IDs";
}

}  // namespace
