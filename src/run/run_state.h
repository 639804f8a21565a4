#pragma once
// What lives for the whole run and what every command reaches: the session's browser, the
// value-file flag and the value file, and the critical stop that ends a run early. A run of
// several sessions has one RunState per session and one RunShared for them all.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "browser/webdriver.h"
#include "run/progress.h"
#include "run/report_records.h"
#include "run/value_file.h"

// Where the run stands: what a stop needs to leave its evidence and a file to resume from.
struct RunProgress {
  std::string dir;     // the working folder
  std::string stem;    // the run log's file name without ".log"
  std::string idlist;  // the ID list's path while it is being walked, else empty
  // The ID-list row being worked: its first byte in the list, its line, and its ID (none for a
  // row that could not be read).
  std::uint64_t row_offset = 0;
  std::size_t row_line = 0;
  std::optional<std::string> row_id;
  // Where the row ends (its line end included), and whether its page has begun and its line in
  // the value file is not yet complete.
  std::uint64_t row_end = 0;
  bool row_open = false;
  bool retry = false;  // the row is a failed record's second try
  // The row's line has reached the value file. Set under the value file's lock, cleared under
  // the queue's: a stop at once, holding both, does not leave a row to resume whose line is in
  // the file.
  bool line_written = false;
  // The row's fields, the ID first: the record's own values for the command file's placeholders.
  std::vector<std::string> row_fields;
  // With idlistheader on, the list's first row names the columns: their names, trimmed, and
  // where that row ends in the list (the files of the list's rows begin with it).
  bool idlistheader = false;
  std::vector<std::string> column_names;
  std::uint64_t header_end = 0;
};

// A record set aside as failed: where its row stands in the ID list.
struct FailedRow {
  std::uint64_t offset = 0;
  std::uint64_t end = 0;
  std::size_t line = 0;
  std::string id;
  bool final = true;  // no further try is due
  std::vector<std::string> fields;  // the row's values, for its second try
};

// How one record ended, handed by the session that worked it to the one place where the run
// decides what comes next (record_ended).
struct RecordEnd {
  // left: the run stopped while the record waited for a login; it is not done, and its row stays
  // in hand for the resume file.
  enum class Kind { done, stopped, left } kind = Kind::done;
  std::string alert;    // what the session's window shows at the end of a stopped run
  std::string message;  // the stop's reason, as its ERROR entry holds it
  // The stop is the run's, not the record's: going on past failed records stops here too.
  bool of_the_run = false;
  // A failed login wait: the run's end writes its ERROR before its alert.
  bool login_wait = false;
};

// Thrown by a stop inside a record's page or commands; caught only by the session's worker, so it
// passes every command's own handler.
struct RecordStopped {
  RecordEnd end;
};

// The run's stop: whether one is under way, who made it first, and the operator's part in it.
struct Stops {
  // Set by the first stop: no further ID is handed out.
  std::atomic<bool> stopping{false};
  // The operator asked the run to stop after the pages in hand (see stop_by_hand.h).
  std::atomic<bool> by_hand{false};
  std::mutex lock;  // guards first and the last record done
  // The session that stopped the run first; the run's last entry repeats its reason.
  int first = -1;
  // The record that was done last, by the time it was done.
  std::size_t last_done_line = 0;
  std::string last_done_id;
};

// Going on past records that fail by themselves: the settings (set before the sessions start),
// the rows of the records that failed, in the order they failed, and how many failed one after
// another.
struct FailedRecords {
  bool continue_on_error = false;
  int stop_after_failures = 3;
  bool retry_failed = false;
  // Guards rows and in_a_row, and every session's position.row_open where its record leaves
  // hand: a stop at once holding it (and the queue's lock) finds each row in one place only.
  std::mutex lock;
  std::vector<FailedRow> rows;
  int in_a_row = 0;
};

// The windows that wait for the operator to log in, and the logins made again.
struct LoginWaits {
  std::mutex lock;  // guards waiting and renewed
  // By session number (0 with one session): the title names them whatever the others are doing.
  std::vector<int> waiting;
  // Logins made again after the session expired during the run; the summary names them.
  long long renewed = 0;
};

// The run's progress, which the title and the summary show.
struct ProgressPart {
  std::mutex lock;  // guards figures; taken before LoginWaits::lock and FailedRecords::lock
  Progress figures;
};

// Lost browsers replaced (replace_browser.h).
struct Replacements;

// What the sessions of a run share: a part each, each with its own lock. The plain fields are
// set before the sessions' threads start and only read after.
struct RunShared {
  Stops stops;
  FailedRecords failed;
  LoginWaits logins;
  ProgressPart progress;
  // Set before the sessions' threads start; null when lost browsers are not replaced.
  std::shared_ptr<Replacements> replacements;
  // The browsers run on a server of someone else's: the final alert goes to the console too,
  // since nobody sits in front of those windows.
  bool remote = false;
  // Sessions at work in this run.
  int sessions = 1;
  // A record's fields reach the value file only once it is done (lines_written_whole), and so do
  // its reads that found nothing reach the summary's count.
  bool whole_lines = false;
  // The run report's records, under a lock of their own.
  ReportRecords report;
};

struct RunState {
  webdriver::Session browser;
  // The session's requests, whichever browser it has: a stop at once closes them while it holds
  // the queue's lock and the failed records' lock, so that a record found under either lock with
  // its requests closed was taken by the stop as it stood.
  std::shared_ptr<webdriver::RequestGate> gate = std::make_shared<webdriver::RequestGate>();
  bool getvaluetofile = false;
  ValueFile getvalue_file;
  std::string XPATHsuccesslogin;
  std::shared_ptr<RunShared> shared = std::make_shared<RunShared>();
  RunProgress position;
  // The session's number in the run's entries, from 1; 0 in a run of one session, whose entries
  // carry none.
  int session_number = 0;
  // Set when this session stopped the run; its alert is what its window shows at the end.
  std::optional<RecordEnd> stop;
  // The window the session began in, to come back to after a failed record.
  std::string home_window;
  // When the record being worked began: for the report.
  std::chrono::steady_clock::time_point record_start;
  std::string record_started;
  // For the report: the first fields the record wrote to the value file (UTF-8), each cut as the
  // report shows it, since a read may be megabytes and the report keeps every record; and how
  // many fields it wrote.
  std::vector<std::string> fields_kept;
  std::size_t fields_written = 0;
  bool read_not_found_on_page = false;  // for the summary's count of such pages
  long long reads_not_found_on_page = 0;  // not yet counted in the summary (see reads_kept)
  long long reads_counted_on_page = 0;  // counted in the summary already
};

// Exit statuses of the program.
enum ExitStatus {
  exit_complete = 0,
  exit_stopped = 1,
  exit_not_started = 2,
  exit_records_failed = 3,  // the list went through; the records of the failed file did not
};

// Thrown to end the run; caught only at the top, so it passes every command's own handler.
struct RunEnded {
  int status;
};

inline const char* const kCriticalAlert = "Процесс прерван критической ошибкой! Детали в Log-файле";
inline const char* const kStoppedByHand = "Работа остановлена оператором";

// Ends the run with a stop that is nobody's record (a row of the ID list that cannot be read):
// throws RecordStopped as critical_stop does. Never returns.
[[noreturn]] void run_stop(const std::string& alert, const std::string& message);

// Ends the record `state` has in hand with a stop: throws RecordStopped with `alert` and
// `message`, which the session's worker hands to record_ended; with no record in hand the stop
// is the run's. Never returns.
[[noreturn]] void critical_stop(RunState& state, const std::string& alert,
                                const std::string& message);
