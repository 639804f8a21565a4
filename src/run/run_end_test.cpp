#include "run/run_end.h"

#include <gtest/gtest.h>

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
  EXPECT_TRUE(state.shared->stopping);
  EXPECT_EQ(state.shared->first_stop, 0);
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
  EXPECT_EQ(first.shared->first_stop, 1);
  // The page the other session was on is finished, but no further one is begun.
  EXPECT_FALSE(record_ended(first, RecordEnd{}));
}

}  // namespace
