#pragma once
// What the run report "<stem>_report.html" tells: the run, and each record as it ended. The page
// itself is written by report_html.h.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

// One record: one row of the ID list, however many tries it took.
struct ReportRecord {
  std::size_t line = 0;  // the ID's line in the ID list, from 1
  std::string id;        // UTF-8, as read
  int session = 1;       // from 1
  std::string started;   // local time of day "09:05:41"
  double seconds = 0;    // the page's time (of its last try)
  enum class Result { done, failed, stopped, abandoned } result = Result::done;
  std::string reason;               // why it failed or stopped; empty when done
  std::vector<std::string> values;  // the first values it read, cut as the table shows them
  std::size_t values_read = 0;      // how many it read in all (the value file has them)
  std::string screenshot;           // file name beside the report ("x_error_12.png"), empty if none
  std::string page_source;  // file name beside the report ("x_error_12.html"), empty if none
  // A record that failed and was tried again: the try it ended on, and what the first try left.
  int tries = 1;
  std::string first_reason, first_screenshot, first_page_source;
};

struct ReportRun {
  std::string started, ended;  // "2024-07-15 09:05:41"
  double seconds = 0;          // the run's duration
  std::string ending;  // how it ended, in words, e.g. "Завершена без ошибок"
  int exit_status = 0;
  std::string stop_reason;   // empty when the run did not stop
  std::string url, urltail;  // the address head and tail
  std::string idlist;        // ID list file name
  long long id_count = 0;    // IDs in the list
  std::string commandfile;
  int sessions = 1;
  // Records done (on either try) and failed; IDs left in the resume file, never begun or
  // abandoned on the way.
  long long done = 0, failed = 0, not_reached = 0, reads_not_found = 0, logins_renewed = 0;
  long long browsers_replaced = 0;  // shown only when some were
  std::string failed_file, remaining_file;  // the failed-rows file and the resume file, if written
};

// Above this many records the chart draws buckets and the table shows only its two ends.
inline constexpr std::size_t kReportMarksMax = 2000;
inline constexpr std::size_t kReportRowsMax = 2000;
// The rows kept at each end of a cut table.
inline constexpr std::size_t kReportRowsKept = 1000;
// Values of a record the table shows; the value file has them all.
inline constexpr std::size_t kReportValuesShown = 3;
// Code points of a value the table shows before it cuts it with "…".
inline constexpr std::size_t kReportValueChars = 80;
// Failed and stopped records listed with their screenshots; the rest are counted in a note.
inline constexpr std::size_t kReportFailuresShown = 200;

// The value as the table shows it: its first kReportValueChars code points, with "…" when more
// followed. Cutting what is cut already gives the same text.
std::string report_value(std::string_view value);

// The record failed or stopped the run (on its last try).
bool ended_badly(const ReportRecord& r);

// The nearest-rank percentile: the smallest value that at least `p` percent of `values` do not
// exceed (p in [0, 100]; 0 gives the smallest). 0 for no values.
double percentile(std::vector<double> values, double p);

// One mark of the page-time chart: a record, or a bucket of consecutive records.
struct ChartMark {
  double x = 0;                 // the record's number in end order, from 1; a bucket's: its middle
  double y = 0;                 // seconds: the record's, or the bucket's mean
  double y_min = 0, y_max = 0;  // a bucket's range; both y for a single record
  std::size_t count = 1;        // records it stands for
  bool failed = false;          // they failed or stopped the run
};

// The chart's marks: one per record while there are at most `max_marks` records; beyond that
// max_marks / 2 buckets of consecutive records, each giving one mark for the records that did
// not fail and one for those that failed or stopped, so that a failure never hides among the
// others. Never more than `max_marks` marks.
std::vector<ChartMark> chart_marks(const std::vector<ReportRecord>& records, std::size_t max_marks);
