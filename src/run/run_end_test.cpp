#include "run/run_end.h"

#include <gtest/gtest.h>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>

#include "browser/http_client.h"
#include "run/report_records.h"

namespace {

// Whatever ends a record, a session's thread hands it on as a stop with the run's usual alert;
// an exception nothing expected is no exception to that.
TEST(RunEnd, AnUnexpectedExceptionEndsTheRecordAsAStop) {
  RunState state;
  const RecordEnd end = unexpected_end("vector::_M_range_check");
  EXPECT_EQ(end.kind, RecordEnd::Kind::stopped);
  EXPECT_EQ(end.alert, kCriticalAlert);
  EXPECT_EQ(end.message, "Непредвиденная ошибка: vector::_M_range_check");
  EXPECT_FALSE(record_ended(state, end));
  ASSERT_TRUE(state.stop.has_value());
  EXPECT_EQ(state.stop->message, end.message);
  EXPECT_TRUE(state.shared->stops.stopping);
  EXPECT_EQ(state.shared->stops.first, 0);
}

TEST(RunEnd, ADoneRecordLetsTheSessionGoOnUntilTheRunStops) {
  RunState first, second;
  second.shared = first.shared;
  first.shared->sessions = 2;
  first.session_number = 1;
  second.session_number = 2;
  first.position.row_open = true;
  EXPECT_TRUE(record_ended(first, RecordEnd{}));
  EXPECT_FALSE(first.position.row_open);
  RecordEnd stop;
  stop.kind = RecordEnd::Kind::stopped;
  stop.alert = kCriticalAlert;
  stop.message = "нет элемента";
  second.position.row_open = true;
  EXPECT_FALSE(record_ended(second, stop));
  // The stopped row stays in hand: it goes into the resume file.
  EXPECT_TRUE(second.position.row_open);
  EXPECT_EQ(first.shared->stops.first, 1);
  // The page the other session was on is finished, but no further one is begun.
  EXPECT_FALSE(record_ended(first, RecordEnd{}));
}

// A record whose window waited for a login when the run stopped has no page to finish: it ends
// the session's work, stays in hand for the resume file, and is neither a stop nor a failure,
// even when the run goes on past failed records.
TEST(RunEnd, ARecordLeftInALoginWaitStaysInHandForTheResumeFile) {
  RunState state;
  state.shared->failed.continue_on_error = true;
  state.shared->stops.stopping = true;
  state.position.row_open = true;
  RecordEnd left;
  left.kind = RecordEnd::Kind::left;
  EXPECT_FALSE(record_ended(state, left));
  EXPECT_TRUE(state.position.row_open);
  EXPECT_FALSE(state.stop.has_value());
  EXPECT_EQ(state.shared->stops.first, -1);
  EXPECT_TRUE(state.shared->failed.rows.empty());
}

// A session with row 7 of the list in hand, in a run that goes on past failed records or not.
RunState with_row_7_in_hand(bool continue_on_error) {
  RunState state;
  state.shared->failed.continue_on_error = continue_on_error;
  state.shared->failed.stop_after_failures = 3;
  state.position.row_open = true;
  state.position.row_line = 7;
  state.position.row_id = "7";
  return state;
}

RecordEnd stopped_with(const std::string& message) {
  RecordEnd end;
  end.kind = RecordEnd::Kind::stopped;
  end.alert = kCriticalAlert;
  end.message = message;
  return end;
}

// Going on past failed records: only a record's own failure lets the run go on; one that the
// next record would meet as well stops it as before.
TEST(RunEnd, OnlyARecordsOwnFailureLetsTheRunGoOn) {
  const struct {
    const char* what;
    bool continue_on_error;
    bool of_the_run;
    bool browser_gone;
    bool goes_on;
  } cases[] = {
      {"a record's failure, going on", true, false, false, true},
      {"a record's failure, not going on", false, false, false, false},
      {"the run's own stop (a failed login, a bad row)", true, true, false, false},
      {"the browser or the driver is gone", true, false, true, false},
  };
  for (const auto& c : cases) {
    RunState state = with_row_7_in_hand(c.continue_on_error);
    state.browser.gone = c.browser_gone;
    RecordEnd end = stopped_with("Ошибка поиска XPATH: //button");
    end.of_the_run = c.of_the_run;
    EXPECT_EQ(record_ended(state, end), c.goes_on) << c.what;
    EXPECT_EQ(state.stop.has_value(), !c.goes_on) << c.what;
    EXPECT_EQ(state.shared->failed.rows.size(), c.goes_on ? 1u : 0u) << c.what;
    // A failed record is set aside, not resumed; a stopped one is resumed from.
    EXPECT_EQ(state.position.row_open, !c.goes_on) << c.what;
  }
}

// A driver that ended in the middle of a request can cut its reply off before its port refuses:
// the record seems to have failed by itself. Found gone when the record is to be set aside, the
// browser stopped the record: the run stops at it, and the record is not among the failed.
TEST(RunEnd, ARecordWhoseBrowserIsFoundGoneIsNotSetAsideAsFailed) {
  namespace asio = boost::asio;
  asio::io_context ioc;
  // Bound and never listening: a connection is refused, and no other program can take the port.
  asio::ip::tcp::socket holder(ioc);
  holder.open(asio::ip::tcp::v4());
  holder.bind(asio::ip::tcp::endpoint(asio::ip::make_address_v4("127.0.0.1"), 0));
  RunState state = with_row_7_in_hand(true);
  state.browser = webdriver::Session{http::make_connection(holder.local_endpoint().port()), "s1",
                                     false};
  state.home_window = "w1";
  const RecordEnd end = stopped_with("жмемкнопку: обрыв связи с драйвером");
  EXPECT_FALSE(record_ended(state, end));
  EXPECT_TRUE(state.browser.gone);
  ASSERT_TRUE(state.stop.has_value());
  EXPECT_EQ(state.stop->message, end.message);
  EXPECT_TRUE(state.shared->failed.rows.empty());
  EXPECT_TRUE(state.position.row_open);
}

// A stop at once takes the records in hand as they stand, and closes their sessions' requests in
// the same look: a record that ends after it, done, failed or stopped, is the stop's, abandoned
// in the resume file, and counts nowhere else: not among the failed, not in the report. A record
// whose line reached the value file before the stop was left out of the resume file, and is done.
TEST(RunEnd, ARecordTakenByAStopAtOnceCountsOnlyAsAbandoned) {
  RecordEnd run_stopped = stopped_with("Ошибка поиска XPATH: //button");
  run_stopped.of_the_run = true;
  const struct {
    const char* what;
    RecordEnd end;
    bool line_written;
    bool noted_done;
  } cases[] = {
      {"done", RecordEnd{}, false, false},
      {"done, its line in the value file", RecordEnd{}, true, true},
      {"failed by itself", stopped_with("Ошибка поиска XPATH: //button"), false, false},
      {"stopped the run", run_stopped, false, false},
  };
  for (const auto& c : cases) {
    RunState state = with_row_7_in_hand(true);
    state.shared->report.wanted = true;
    state.getvaluetofile = true;
    state.position.line_written = c.line_written;
    state.shared->stops.stopping = true;
    webdriver::close_requests(*state.gate);
    if (c.noted_done) {
      EXPECT_FALSE(record_ended(state, c.end)) << c.what;
      EXPECT_FALSE(state.position.row_open) << c.what;
    } else {
      EXPECT_THROW(record_ended(state, c.end), webdriver::Halted) << c.what;
      EXPECT_TRUE(state.position.row_open) << c.what;
    }
    EXPECT_TRUE(state.shared->failed.rows.empty()) << c.what;
    const std::vector<ReportRecord> kept = kept_records(state.shared->report);
    ASSERT_EQ(kept.size(), c.noted_done ? 1u : 0u) << c.what;
    if (c.noted_done) EXPECT_EQ(kept[0].result, ReportRecord::Result::done) << c.what;
  }
}

TEST(RunEnd, TooManyFailuresInARowStopTheRunAndASuccessResetsTheCount) {
  RunState state;
  state.shared->failed.continue_on_error = true;
  state.shared->failed.stop_after_failures = 2;
  RecordEnd failed;
  failed.kind = RecordEnd::Kind::stopped;
  failed.alert = kCriticalAlert;
  failed.message = "нет элемента";
  const auto row = [&](std::size_t line) {
    state.position.row_line = line;
    state.position.row_id = std::to_string(line);
    state.position.row_open = true;
  };
  row(1);
  EXPECT_TRUE(record_ended(state, failed));
  row(2);
  EXPECT_TRUE(record_ended(state, RecordEnd{}));
  row(3);
  EXPECT_TRUE(record_ended(state, failed));
  row(4);
  EXPECT_FALSE(record_ended(state, failed));
  ASSERT_TRUE(state.stop.has_value());
  EXPECT_EQ(state.stop->message.rfind("Не обработано записей подряд: 2;", 0), 0u)
      << state.stop->message;
  // The record that reached the bound is a failed one, like those before it.
  ASSERT_EQ(state.shared->failed.rows.size(), 3u);
  EXPECT_EQ(state.shared->failed.rows.back().line, 4u);
  EXPECT_FALSE(state.position.row_open);
}

// The retry pass holds only records that failed once: their second tries are no sign of an
// application that is down, and a failure in a row before the pass does not count in it.
TEST(RunEnd, SecondTriesDoNotCountTowardsTheBoundOfFailuresInARow) {
  RunState state;
  state.shared->failed.continue_on_error = true;
  state.shared->failed.retry_failed = true;
  state.shared->failed.stop_after_failures = 2;
  RecordEnd failed;
  failed.kind = RecordEnd::Kind::stopped;
  failed.alert = kCriticalAlert;
  failed.message = "нет элемента";
  const auto row = [&](std::size_t line, bool retry) {
    state.position.row_line = line;
    state.position.row_id = std::to_string(line);
    state.position.row_open = true;
    state.position.retry = retry;
  };
  row(6, false);
  EXPECT_TRUE(record_ended(state, failed));
  for (std::size_t line : {2, 4, 6}) {
    row(line, true);
    EXPECT_TRUE(record_ended(state, failed)) << line;
  }
  EXPECT_FALSE(state.stop.has_value());
  EXPECT_EQ(state.shared->failed.rows.size(), 4u);
}

// "после ID X" names the record done last, whichever line it stands on.
TEST(RunEnd, TheLastRecordDoneIsTheOneThatFinishedLast) {
  RunState first, second;
  second.shared = first.shared;
  for (auto [s, line] : {std::pair{&first, std::size_t{5}}, std::pair{&second, std::size_t{3}}}) {
    s->position.row_line = line;
    s->position.row_id = std::to_string(line);
    s->position.row_open = true;
    EXPECT_TRUE(record_ended(*s, RecordEnd{}));
  }
  EXPECT_EQ(first.shared->stops.last_done_line, 3u);
  EXPECT_EQ(first.shared->stops.last_done_id, "3");
}

}  // namespace
