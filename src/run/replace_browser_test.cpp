#include "run/replace_browser.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

const char* const kGone = "окно браузера закрыто или браузер завершён (invalid session id)";

RecordEnd gone_end() {
  RecordEnd end;
  end.kind = RecordEnd::Kind::stopped;
  end.message = kGone;
  return end;
}

RunState lost_state() {
  RunState state;
  state.position.row_open = true;
  state.position.row_id = "7";
  state.position.row_line = 7;
  state.browser.gone = true;
  state.browser.id = "5f2a";
  return state;
}

TEST(ReplaceBrowser, ARunWithoutItReplacesNothing) {
  RunState state = lost_state();
  RecordEnd end = gone_end();
  EXPECT_EQ(after_lost_browser(state, end, false), AfterLoss::not_lost);
  EXPECT_EQ(end.message, kGone);
  EXPECT_EQ(browsers_replaced(*state.shared), 0);
}

// The bounds are met before any browser is asked for: the stop's reason says which.
TEST(ReplaceBrowser, BoundsStopTheRunWithTheReason) {
  const std::string lost = std::string(
                               "Браузер потерян (сессия WebDriver 5f2a) на записи ID 7 "
                               "(строка 7 списка ID): ") +
                           kGone;
  const struct {
    bool again;
    int replaced, underway, max;
    std::string reason;
  } cases[] = {
      {true, 0, 0, 5, lost + "; браузер, заменённый для этой записи, потерян снова, не закончив её"},
      {false, 5, 0, 5,
       lost + "; браузеров уже заменено 5 (maxbrowserreplacements = 5), больше не заменяется"},
      {false, 0, 0, 0,
       lost + "; браузеров уже заменено 0 (maxbrowserreplacements = 0), больше не заменяется"},
      // Other sessions' replacements under way take their slots too, but count as made only
      // once made.
      {false, 3, 2, 5,
       lost + "; браузеров уже заменено 5 (maxbrowserreplacements = 5), больше не заменяется"},
  };
  for (const auto& c : cases) {
    RunState state = lost_state();
    auto part = std::make_shared<Replacements>();
    part->count = c.replaced;
    part->underway = c.underway;
    part->max = c.max;
    state.shared->replacements = part;
    RecordEnd end = gone_end();
    EXPECT_EQ(after_lost_browser(state, end, c.again), AfterLoss::not_lost) << c.reason;
    EXPECT_EQ(end.message, c.reason);
    EXPECT_TRUE(end.of_the_run);
    EXPECT_EQ(browsers_replaced(*state.shared), c.replaced);
  }
}

// Only a stopped record whose browser is gone is a loss: a record done, a record's own failure,
// or a stop with no record in hand goes to record_ended as it stands.
TEST(ReplaceBrowser, OnlyAGoneBrowserWithARecordInHandIsALoss) {
  for (int which = 0; which < 3; ++which) {
    RunState state = lost_state();
    state.shared->replacements = std::make_shared<Replacements>();
    RecordEnd end = gone_end();
    if (which == 0) end.kind = RecordEnd::Kind::done;
    if (which == 1) state.browser.gone = false;
    if (which == 2) state.position.row_open = false;
    EXPECT_EQ(after_lost_browser(state, end, false), AfterLoss::not_lost) << which;
    EXPECT_EQ(end.message, kGone);
  }
}

}  // namespace
