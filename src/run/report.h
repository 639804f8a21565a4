#pragma once
// The run report "<stem>_report.html": one page that tells how a run went, for the operator and
// for whoever gets it by mail. It is a single file with nothing from outside (no script, font,
// stylesheet or picture from anywhere else) so that it opens the same from an attachment or a
// network folder; it links only to the screenshots and page sources saved beside it.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

// One record as the run ended it.
struct ReportRecord {
  std::size_t line = 0;  // the ID's line in the ID list, from 1
  std::string id;        // UTF-8, as read
  int session = 1;       // from 1
  std::string started;   // local time of day "09:05:41"
  double seconds = 0;    // the page's time
  enum class Result { done, failed, stopped, abandoned } result = Result::done;
  std::string reason;               // why it failed or stopped; empty when done
  std::vector<std::string> values;  // the values it read, in order (the report shows the first few)
  std::string screenshot;           // file name beside the report ("x_error_12.png"), empty if none
  std::string page_source;  // file name beside the report ("x_error_12.html"), empty if none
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

// The whole page, UTF-8. `records` come in the order they ended: the chart's x and the table's
// first column are that order.
std::string report_html(const ReportRun& run, const std::vector<ReportRecord>& records);

// `text` made safe inside an element or a quoted attribute: & < > " ' become references,
// malformed UTF-8 and control characters other than tab and line ends become "?".
std::string html_escape(std::string_view text);

// A file name as a relative URL: every byte outside A-Z a-z 0-9 - . _ ~ is percent-encoded, "/"
// and ":" included, so that no name can reach a folder or a scheme of its own.
std::string url_escape(std::string_view name);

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

// Seconds with two decimals and a decimal comma, "1,23 с"; no locale involved.
std::string seconds_text(double seconds);
