/*
 * Checks the percentile, the chart marks and the cutting of values. The first and last run tables
 * of inputs with expected results. The chart test instead checks properties that hold for whatever
 * records it generates, then one hand-made run whose single failure has a known place and time.
 */
#include "run/report_model.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "run/report_samples.h"

namespace {

using namespace report_samples;

TEST(ReportPercentile, TakesTheNearestRank) {
  std::vector<double> one_to_hundred;
  for (int i = 100; i >= 1; --i) one_to_hundred.push_back(i);
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const struct {
    const char* what;
    std::vector<double> values;
    double p;
    double expected;
  } cases[] = {
      {"none", {}, 95, 0},
      {"one", {7.5}, 95, 7.5},
      {"one, p 0", {7.5}, 0, 7.5},
      {"several, median", {3, 1, 2}, 50, 2},
      {"several, p 0 is the smallest", {3, 1, 2}, 0, 1},
      {"several, p 100 is the largest", {3, 1, 2}, 100, 3},
      {"several, p 95", {3, 1, 2}, 95, 3},
      {"a quarter of four", {4, 3, 2, 1}, 25, 1},
      {"just past a quarter of four", {4, 3, 2, 1}, 26, 2},
      {"p 95 of 1..100", one_to_hundred, 95, 95},
      {"p 50 of 1..100", one_to_hundred, 50, 50},
      {"p 99 of 1..100", one_to_hundred, 99, 99},
      {"p beyond 100 is the largest", one_to_hundred, 150, 100},
      {"what is no number is left out", {nan, 2, 1}, 100, 2},
  };
  // Exact comparison of doubles works because percentile returns one of its inputs and does not
  // interpolate.
  for (const auto& c : cases) EXPECT_EQ(percentile(c.values, c.p), c.expected) << c.what;
}

TEST(ReportChart, BucketsTheMarksBeyondTheLimitAndKeepsTheFailures) {
  // The sizes sit on both sides of the limit of 2000; 2001 and 4999 also do not divide evenly into
  // the 1000 buckets.
  for (const std::size_t n : {0u, 1u, 10u, 2000u, 2001u, 4999u, 10000u}) {
    SCOPED_TRACE(n);
    std::vector<ReportRecord> records = sample_records(n);
    std::size_t failures = 0;
    // The samples hold no abandoned records, so "not done" here means the same as ended_badly.
    for (const ReportRecord& r : records) failures += r.result != Result::done;
    const std::vector<ChartMark> marks = chart_marks(records, 2000);
    EXPECT_LE(marks.size(), 2000u);
    std::size_t counted = 0, failed_counted = 0;
    for (const ChartMark& m : marks) {
      counted += m.count;
      if (m.failed) failed_counted += m.count;
      EXPECT_LE(m.y_min, m.y);
      EXPECT_LE(m.y, m.y_max);
    }
    EXPECT_EQ(counted, n);
    EXPECT_EQ(failed_counted, failures);
    if (n <= 2000) {
      ASSERT_EQ(marks.size(), n);
      for (std::size_t i = 0; i < n; ++i) {
        EXPECT_EQ(marks[i].x, static_cast<double>(i + 1));
        EXPECT_EQ(marks[i].y, records[i].seconds);
        EXPECT_EQ(marks[i].count, 1u);
        EXPECT_EQ(marks[i].failed, records[i].result != Result::done);
      }
    } else {
      // Beyond 2000 records each of the 1000 buckets holds at least two, so each gives one mark or
      // more.
      EXPECT_GE(marks.size(), 1000u);
      // Each failure is a failed mark's own, or shares it with the failures near it.
      for (std::size_t i = 0; i < n; ++i) {
        if (records[i].result == Result::done) continue;
        const double x = static_cast<double>(i + 1), s = records[i].seconds;
        bool kept = false;
        // A bucket spans fewer than n / 1000 places between its first and last record, so a
        // failure lies within that distance of its mark. With 4999 records a bucket holds at most
        // 5, and the distance is at most 4.
        for (const ChartMark& m : marks)
          kept |= m.failed && std::abs(m.x - x) < n / 1000.0 && m.y_min <= s && s <= m.y_max;
        EXPECT_TRUE(kept) << "record " << i + 1;
      }
    }
  }

  // One failure among ten thousand fast pages keeps its own place and time.
  std::vector<ReportRecord> quiet(10000);
  for (ReportRecord& r : quiet) r.seconds = 1;
  // Index 4321 is record 4322 and falls in the bucket of indexes 4320 to 4329. Averaged with its
  // nine neighbours its time would show as 0.95 instead of 0.5.
  quiet[4321].result = Result::failed;
  quiet[4321].seconds = 0.5;
  std::size_t failed_marks = 0;
  for (const ChartMark& m : chart_marks(quiet, 2000)) {
    if (!m.failed) continue;
    ++failed_marks;
    EXPECT_EQ(m.x, 4322);
    EXPECT_EQ(m.y, 0.5);
    EXPECT_EQ(m.count, 1u);
  }
  EXPECT_EQ(failed_marks, 1u);
}

TEST(ReportValue, CutsALongValueOnceAndForAll) {
  const std::string x80(80, 'x');
  std::string zh80;
  // This letter takes two bytes in UTF-8, so the 160-byte string passes uncut only if code points
  // are counted, not bytes.
  for (int i = 0; i < 80; ++i) zh80 += "ж";
  const struct {
    std::string value;
    std::string shown;
  } cases[] = {
      {"", ""},
      {"Иванов", "Иванов"},
      {x80, x80},
      {x80 + "y", x80 + "…"},
      {zh80, zh80},
      {zh80 + "ж", zh80 + "…"},
      {x80 + "…", x80 + "…"},  // cut already, or a value that ends so: shown the same
      {std::string(2 * 1024 * 1024, 'v'), std::string(80, 'v') + "…"},
  };
  for (const auto& c : cases) {
    // Only the start is traced, to keep the two-megabyte value out of a failure message.
    SCOPED_TRACE(c.value.substr(0, 90));
    EXPECT_EQ(report_value(c.value), c.shown);
    EXPECT_EQ(report_value(report_value(c.value)), c.shown);
  }
}

}  // namespace
