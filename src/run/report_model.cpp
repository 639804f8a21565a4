/*
 * Turns run records into what a report displays: shortened values, a percentile of times and a
 * bounded set of chart marks. The functions share no state. The chart asks ended_badly which
 * records to keep apart, so failures are averaged only with other failures.
 */
#include "run/report_model.h"

#include <algorithm>
#include <cmath>

#include "platform/utf8.h"

std::string report_value(std::string_view value) {
  static const std::string_view ellipsis = "…";
  std::size_t pos = 0, n = 0;
  char32_t cp;
  while (pos < value.size() && n < kReportValueChars) {
    utf8::decode(value, pos, cp);
    ++n;
  }
  // A remainder that is just the ellipsis counts as already cut, so a second pass returns the same
  // text.
  if (pos >= value.size() || value.substr(pos) == ellipsis) return std::string(value);
  return std::string(value.substr(0, pos)) + std::string(ellipsis);
}

bool ended_badly(const ReportRecord& r) {
  return r.result == ReportRecord::Result::failed || r.result == ReportRecord::Result::stopped;
}

double percentile(std::vector<double> values, double p) {
  // NaN has no place in an ordering, so it must go before the sort.
  std::erase_if(values, [](double v) { return !std::isfinite(v); });
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  const double n = static_cast<double>(values.size());
  // The small subtraction absorbs rounding: 7 / 100 * 100 comes out just above 7, and ceil would
  // give rank 8.
  const double rank = std::ceil(std::clamp(p, 0.0, 100.0) / 100 * n - 1e-9);
  const std::size_t index = static_cast<std::size_t>(std::clamp(rank, 1.0, n)) - 1;
  return values[index];
}

std::vector<ChartMark> chart_marks(const std::vector<ReportRecord>& records,
                                   std::size_t max_marks) {
  std::vector<ChartMark> marks;
  const std::size_t n = records.size();
  if (n <= max_marks) {
    marks.reserve(n);
    for (std::size_t i = 0; i < n; ++i) {
      const double s = records[i].seconds;
      marks.push_back({static_cast<double>(i + 1), s, s, s, 1, ended_badly(records[i])});
    }
    return marks;
  }
  // Halved because a bucket can yield two marks. With max_marks of 1 and more records, the result
  // is empty.
  const std::size_t buckets = max_marks / 2;
  if (buckets == 0) return marks;
  marks.reserve(max_marks);
  for (std::size_t b = 0; b < buckets; ++b) {
    // Even shares of the records, whatever n: bucket sizes differ by one at most.
    const std::size_t from = b * n / buckets, to = (b + 1) * n / buckets;
    ChartMark kind[2];
    double x_sum[2] = {0, 0}, y_sum[2] = {0, 0};
    std::size_t count[2] = {0, 0};
    for (std::size_t i = from; i < to; ++i) {
      const int f = ended_badly(records[i]);
      const double s = records[i].seconds;
      // The first record of a kind sets both bounds; starting from the default 0 would pin y_min
      // there.
      if (count[f] == 0) kind[f].y_min = kind[f].y_max = s;
      kind[f].y_min = std::min(kind[f].y_min, s);
      kind[f].y_max = std::max(kind[f].y_max, s);
      x_sum[f] += static_cast<double>(i + 1);
      y_sum[f] += s;
      ++count[f];
    }
    for (int f = 0; f < 2; ++f) {
      if (count[f] == 0) continue;
      kind[f].count = count[f];
      kind[f].x = x_sum[f] / static_cast<double>(count[f]);
      // Clamped: the sum's rounding may take the mean of equal times past them.
      kind[f].y =
          std::clamp(y_sum[f] / static_cast<double>(count[f]), kind[f].y_min, kind[f].y_max);
      kind[f].failed = f == 1;
      marks.push_back(kind[f]);
    }
  }
  return marks;
}
