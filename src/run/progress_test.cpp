/*
 * Checks the arithmetic and wording of a run's progress, and the bookkeeping behind them. The
 * functions that only compute a value are fed tables of inputs and exact expected results. The
 * rest is driven through RunState: a test makes the event calls (page begins, read found nothing,
 * login wait begins) in the order a run would, then reads back either the title set last or the
 * counters in the shared state. Several sessions are imitated on one thread by RunState objects
 * that point to the same `shared`. The title is read without naming a state, so a test must cause
 * a title of its own before it looks.
 */
#include "run/progress.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "run/run_state.h"

namespace {

// The page that is just beginning counts as still to be done, so the pages left are count - page +
// 1: page 5 of 10 at 6 s each gives 6 * 6 = 36 s, and the last page still gives 6 s rather than 0.
// A page number past the count gives no estimate instead of a negative one.
TEST(Progress, EstimatesTheTimeLeftFromThePaceOfTheRecentPages) {
  const std::vector<double> six_seconds(4, 6.0);
  const struct {
    const char* what;
    std::vector<double> recent;
    long long page;
    std::optional<long long> count;
    std::optional<double> left;
  } cases[] = {
      {"first page", {}, 1, 10, std::nullopt},
      {"too few pages for a pace", {6, 6}, 3, 10, std::nullopt},
      {"a few pages passed: this one and the five after it", six_seconds, 5, 10, 36.0},
      {"the mean of the recent pages", {2, 4, 6}, 4, 4, 4.0},
      {"last page", six_seconds, 10, 10, 6.0},
      {"no count", six_seconds, 5, std::nullopt, std::nullopt},
      {"the list grew after it was counted", six_seconds, 11, 10, std::nullopt},
  };
  // The optionals are compared exactly, which holds because the times in the table have means that
  // a double represents without error.
  for (const auto& c : cases) EXPECT_EQ(seconds_left(c.recent, c.page, c.count), c.left) << c.what;
}

// Rounding up comes before the unit is chosen, so a value just under a boundary moves to the
// larger unit: 59.5 s becomes 60 s and reads as one minute, and 3599 s becomes 60 minutes and
// reads as one hour. Hours are the largest unit: 90000 s stays 25 hours.
TEST(Progress, WritesTheTimeLeftRoundedUp) {
  const struct {
    double seconds;
    const char* text;
  } cases[] = {
      {0.2, "около 1 с"},         {36, "около 36 с"},    {36.4, "около 37 с"},
      {59.5, "около 1 мин"},      {60, "около 1 мин"},   {61, "около 2 мин"},
      {3540, "около 59 мин"},     {3599, "около 1 ч"},   {3600, "около 1 ч"},
      {5400, "около 1 ч 30 мин"}, {90000, "около 25 ч"},
  };
  for (const auto& c : cases) EXPECT_EQ(time_left_text(c.seconds), c.text) << c.seconds;
}

// The count is shown only while the page lies within it: page 11 of 10 loses the "из 10". Page 0
// is treated differently by phase: a finished run over an empty list still reads "ID 0 из 0",
// while a run stopped before its first page names no ID at all.
TEST(Progress, TitleTellsTheState) {
  const struct {
    RunPhase phase;
    long long page;
    std::optional<long long> count;
    std::optional<double> left;
    const char* title;
  } cases[] = {
      {RunPhase::starting, 0, std::nullopt, std::nullopt, "Tarvik: запуск"},
      {RunPhase::starting, 0, 10, std::nullopt, "Tarvik: запуск"},
      {RunPhase::logging_in, 0, 10, std::nullopt, "Tarvik: ожидание входа в систему"},
      {RunPhase::working, 1, 10, std::nullopt, "Tarvik: ID 1 из 10"},
      {RunPhase::working, 5, 10, 36.0, "Tarvik: ID 5 из 10, осталось около 36 с"},
      {RunPhase::working, 5, 1000, 1234.0, "Tarvik: ID 5 из 1000, осталось около 21 мин"},
      {RunPhase::working, 5, std::nullopt, std::nullopt, "Tarvik: ID 5"},
      {RunPhase::working, 11, 10, std::nullopt, "Tarvik: ID 11"},
      {RunPhase::done, 10, 10, std::nullopt, "Tarvik: готово, ID 10 из 10"},
      {RunPhase::done, 0, 0, std::nullopt, "Tarvik: готово, ID 0 из 0"},
      {RunPhase::done, 7, std::nullopt, std::nullopt, "Tarvik: готово, ID 7"},
      {RunPhase::stopped, 3, 10, std::nullopt, "Tarvik: остановлено на ID 3 из 10"},
      {RunPhase::stopped, 3, std::nullopt, std::nullopt, "Tarvik: остановлено на ID 3"},
      {RunPhase::stopped, 0, 10, std::nullopt, "Tarvik: остановлено"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(title_text(c.phase, c.page, c.count, c.left), c.title) << c.title;
}

// The figures are filled by position, in the order RunFigures declares its members, and those left
// out at the end stay 0; a member inserted in the middle would shift these values. The run time is
// rounded to whole seconds (12.4 gives 12, 1.6 gives 2), while the mean comes from the page
// seconds: 9.3 / 3 = 3.1.
TEST(Progress, SummaryNamesWhatWasDone) {
  const struct {
    RunFigures figures;
    const char* text;
  } cases[] = {
      {{3, 0, 0, 0, 12.4, 9.3},
       "Итог: открыто страниц: 3; не найдено значений: 0; время работы: 0:00:12; "
       "в среднем на страницу: 3,1 с"},
      {{2, 2, 1, 0, 3725, 20},
       "Итог: открыто страниц: 2; не найдено значений: 2 (на страницах: 1); время работы: "
       "1:02:05; в среднем на страницу: 10,0 с"},
      {{5, 0, 0, 2, 61, 50},
       "Итог: открыто страниц: 5; не найдено значений: 0; повторных входов: 2; время работы: "
       "0:01:01; в среднем на страницу: 10,0 с"},
      {{4, 0, 0, 1, 40, 30, 0, 2},
       "Итог: открыто страниц: 4; не найдено значений: 0; повторных входов: 1; заменено "
       "браузеров: 2; время работы: 0:00:40; в среднем на страницу: 7,5 с"},
      // Stopped before a page opened.
      {{0, 0, 0, 0, 1.6, 0.5},
       "Итог: открыто страниц: 0; не найдено значений: 0; время работы: 0:00:02"},
  };
  for (const auto& c : cases) EXPECT_EQ(summary_text(c.figures), c.text);
}

// A window that waits for the operator must show in the title whatever the other sessions do.
TEST(Progress, TitleNamesTheWindowsThatWaitForALogin) {
  // Session number 0 stands for the only session of a run, so its title carries no number; one
  // numbered session takes the singular word, several take the plural with a comma-separated list.
  const struct {
    std::vector<int> waiting;
    const char* title;
  } cases[] = {
      {{0}, "Tarvik: ожидание входа в систему"},
      {{2}, "Tarvik: ожидание входа в систему (сессия 2)"},
      {{1, 3}, "Tarvik: ожидание входа в систему (сессии 1, 3)"},
  };
  for (const auto& c : cases) EXPECT_EQ(login_wait_title(c.waiting), c.title);
}

TEST(Progress, PagesOfOtherSessionsLeaveTheLoginWaitInTheTitle) {
  RunState waiting, working;
  // Both states must point to the same shared object, or the page of one session could not see
  // that the other is waiting.
  working.shared = waiting.shared;
  waiting.shared->sessions = 2;
  waiting.session_number = 2;
  working.session_number = 1;
  login_wait_begins(waiting);
  // This page is counted although the title keeps naming the waiting window, which is why the next
  // page to begin shows ID 2 and not ID 1.
  page_begins(working);
  EXPECT_EQ(title_shown(), "Tarvik: ожидание входа в систему (сессия 2)");
  login_wait_ends(waiting);
  page_begins(working);
  EXPECT_EQ(title_shown(), "Tarvik: ID 2");
}

TEST(Progress, ARecordDoneAgainInAReplacedBrowserIsTheSameIdInTheTitle) {
  RunState state;
  page_begins(state);
  page_begins(state);
  // The numbers run 1, 2, then 2 again for the repeated record, then 3: the repeat holds back one
  // step only, and later pages count on as usual.
  page_again(state);
  page_begins(state);
  EXPECT_EQ(title_shown(), "Tarvik: ID 2");
  page_begins(state);
  EXPECT_EQ(title_shown(), "Tarvik: ID 3");
}

// The summary counts the reads that found nothing only as far as the value file holds them: a
// page set aside, or stopped while lines are written whole, writes no line, nor does the try of a
// record that is dropped and done again (a replaced browser, a renewed login).
TEST(Progress, CountsTheReadsNotFoundThatTheValueFileHolds) {
  // done_again: the browser was lost and replaced, and the record is done again in the new one.
  // again: the page is worked again from its beginning (its login was lost), then done with
  // no read that found nothing.
  enum class End { done, set_aside, stopped, done_again, again };
  const struct {
    const char* what;
    int sessions;
    bool continue_on_error;
    bool replace_browser;
    std::vector<std::pair<int, End>> pages;  // reads not found on the page, how it ended
    // Totals over the case's pages. In the first case both pages count, 2 + 1 reads on 2 pages,
    // because there a read counts without waiting for reads_kept.
    long long reads, pages_with_reads;
  } cases[] = {
      {"one session: every field is written as it is read", 1, false, false,
       {{2, End::done}, {1, End::stopped}}, 3, 2},
      {"going on: a record set aside writes no line", 1, true, false,
       {{1, End::done}, {2, End::set_aside}, {0, End::done}, {1, End::done}}, 2, 2},
      {"several sessions: a stopped page writes no line", 3, false, false,
       {{1, End::done}, {4, End::stopped}}, 1, 1},
      {"nothing but failures", 2, true, false, {{1, End::set_aside}, {1, End::set_aside}}, 0, 0},
      {"a replaced browser: the lost try's line is dropped", 1, false, true,
       {{1, End::done}, {1, End::done_again}, {1, End::done}, {1, End::done}}, 3, 3},
      {"a replaced browser, lost twice on one record", 1, false, true,
       {{1, End::done}, {2, End::done_again}, {2, End::stopped}}, 1, 1},
      {"a replaced browser going on past failures", 2, true, true,
       {{3, End::done_again}, {1, End::set_aside}, {2, End::done}}, 2, 1},
      {"one session, a page worked again: its first try's reads are gone from the file", 1,
       false, false, {{1, End::done}, {2, End::again}, {1, End::done}}, 2, 2},
      {"going on, a page worked again", 1, true, false, {{3, End::again}, {1, End::done}}, 1, 1},
      {"several sessions, a page worked again", 2, false, false, {{2, End::again}}, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    RunState state;
    state.shared->sessions = c.sessions;
    state.shared->failed.continue_on_error = c.continue_on_error;
    // Must be set before the first page: it decides whether a read that found nothing counts at
    // once or only when reads_kept reports the line written.
    state.shared->whole_lines =
        lines_written_whole(c.sessions, c.continue_on_error, c.replace_browser);
    for (const auto& [reads, end] : c.pages) {
      page_begins(state);
      for (int i = 0; i < reads; ++i) read_not_found(state);
      // A page set aside or stopped gets no closing call. Its reads are left pending, and the
      // page_begins of the next page must not carry them over into that page's count.
      if (end == End::done) reads_kept(state);
      if (end == End::done_again) page_again(state);
      if (end == End::again) {
        // Taking back has to work both ways: with fields written as they are read, the reads are
        // already in the totals and must come out again (1 + 2 - 2 + 1 = 2), while with whole
        // lines they are only pending. The reads_kept that follows then has nothing to add,
        // neither reads nor a page.
        reads_taken_back(state);
        reads_kept(state);
      }
    }
    EXPECT_EQ(state.shared->progress.figures.reads_not_found, c.reads);
    EXPECT_EQ(state.shared->progress.figures.pages_with_reads_not_found, c.pages_with_reads);
  }
}

// While every window waits for a login no page goes on: the mean page time leaves that out.
TEST(Progress, PageTimeLeavesOutTheTimeEveryWindowWaitedForALogin) {
  using namespace std::chrono_literals;
  const struct {
    const char* what;
    int sessions;
    bool all_wait;
  } cases[] = {
      {"one session", 1, true},
      {"both of two sessions", 2, true},
      {"one of two sessions: the other goes on", 2, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    RunState first, second;
    second.shared = first.shared;
    first.shared->sessions = c.sessions;
    first.session_number = c.sessions > 1 ? 1 : 0;
    second.session_number = 2;
    Progress& p = first.shared->progress.figures;
    const auto start = Progress::Clock::now() - 100s;
    // Set before the wait begins, since a wait counts against the page time only once a first page
    // has begun. Setting it by hand, 100 s back, gives a long page time without a real delay.
    p.first_page_start = start;
    login_wait_begins(first);
    if (c.all_wait && c.sessions > 1) login_wait_begins(second);
    // The wait is as long as a clock says: at least this long, whatever the machine.
    std::this_thread::sleep_for(50ms);
    // The common wait is over as soon as one window is logged in, so the second window's end below
    // adds no more time.
    login_wait_ends(first);
    if (c.all_wait && c.sessions > 1) login_wait_ends(second);
    // Read once and used for both sides of the comparison, so that time passing between the two
    // calculations cannot make them differ.
    const auto now = Progress::Clock::now();
    const double whole = std::chrono::duration<double>(now - start).count();
    if (c.all_wait) {
      EXPECT_GE(p.login_wait_seconds, 0.05);
      EXPECT_DOUBLE_EQ(pages_seconds(p, now), whole - p.login_wait_seconds);
    } else {
      // Exactly zero, not merely small: a wait that leaves one session working must never start
      // the common wait.
      EXPECT_EQ(p.login_wait_seconds, 0);
      EXPECT_DOUBLE_EQ(pages_seconds(p, now), whole);
    }
  }
  // Before the first page nothing is counted; a wait that has not ended counts up to now.
  RunState state;
  login_wait_begins(state);
  // The only session is waiting, yet no common wait is recorded, because no page has begun whose
  // time it could distort.
  EXPECT_FALSE(state.shared->progress.figures.all_waiting_since);
  login_wait_ends(state);
  Progress p;
  EXPECT_EQ(pages_seconds(p, Progress::Clock::now()), 0);
  const auto now = Progress::Clock::now();
  p.first_page_start = now - 100s;
  // An open wait and the finished ones are both taken off: 100 s since the first page, less 30 s
  // still running, less 10 s from before, leaves 60 s.
  p.all_waiting_since = now - 30s;
  p.login_wait_seconds = 10;
  EXPECT_NEAR(pages_seconds(p, now), 60, 1e-6);
}

}  // namespace
