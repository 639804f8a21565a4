/*
 * Feeds sequences of ended records through keep_record and compares what kept_records returns,
 * order included. Each record is reduced to one line of text, so a case can state its expected
 * list in plain strings.
 */
#include "run/report_records.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using Result = ReportRecord::Result;

ReportRecord ended(std::size_t line, Result result, int tries = 1) {
  ReportRecord r;
  r.line = line;
  r.id = "ID" + std::to_string(line);
  r.result = result;
  r.tries = tries;
  if (result != Result::done) {
    r.reason = "причина " + std::to_string(line) + "/" + std::to_string(tries);
    r.screenshot = "x_error_" + std::to_string(line) + (tries > 1 ? "_1" : "") + ".png";
  }
  return r;
}

// What a record shows: its line, how it ended, on which try, and what its first try left.
std::string shown(const ReportRecord& r) {
  // Indexed by the enum's value, so the words must stay in the order in which Result declares its
  // members.
  const char* result[] = {"done", "failed", "stopped", "abandoned"};
  std::string text = std::to_string(r.line) + " " + result[static_cast<int>(r.result)] + " " +
                     std::to_string(r.tries);
  if (!r.first_reason.empty()) text += " (" + r.first_reason + ", " + r.first_screenshot + ")";
  return text;
}

TEST(ReportRecords, KeepsOneRecordForEachRowOfTheList) {
  const struct {
    const char* what;
    std::vector<ReportRecord> ends;
    std::vector<std::string> kept;
  } cases[] = {
      {"no tries again",
       {ended(1, Result::done), ended(2, Result::failed), ended(3, Result::done)},
       {"1 done 1", "2 failed 1", "3 done 1"}},
      {"a second try that passed takes its first try's place, at the end",
       {ended(1, Result::done), ended(2, Result::failed), ended(3, Result::done),
        ended(2, Result::done, 2)},
       {"1 done 1", "3 done 1", "2 done 2 (причина 2/1, x_error_2.png)"}},
      {"a second try that failed as well",
       {ended(2, Result::failed), ended(4, Result::failed), ended(2, Result::failed, 2),
        ended(4, Result::done, 2)},
       {"2 failed 2 (причина 2/1, x_error_2.png)", "4 done 2 (причина 4/1, x_error_4.png)"}},
      {"a second try the run stopped in",
       {ended(5, Result::failed), ended(5, Result::stopped, 2)},
       {"5 stopped 2 (причина 5/1, x_error_5.png)"}},
      {"a second try without its first among the kept is kept as it is",
       {ended(7, Result::done, 2)},
       {"7 done 2"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // A fresh store for each case, since the cases reuse line numbers and a leftover failure could
    // be matched.
    ReportRecords kept;
    kept.wanted = true;
    for (const ReportRecord& r : c.ends) keep_record(kept, r);
    std::vector<std::string> got;
    for (const ReportRecord& r : kept_records(kept)) got.push_back(shown(r));
    // Comparing whole lists also catches a first try left behind or a second try put in the wrong
    // position.
    EXPECT_EQ(got, c.kept);
  }
}

TEST(ReportRecords, KeepsNothingWhenTheReportIsNotWanted) {
  // The wanted flag is false by default, so keep_record returns before storing anything.
  ReportRecords kept;
  keep_record(kept, ended(1, Result::done));
  EXPECT_TRUE(kept_records(kept).empty());
}

}  // namespace
