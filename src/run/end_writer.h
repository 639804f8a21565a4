#pragma once
// The run's end, written by one function however the run ends: first every file of its record
// (the failed file, the resume file, the summary, the report), then its last entry and the
// browsers (the alerts, the remote sessions ended) in the order its kind of end takes. A stop at
// once only chooses the mode.

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

#include "run/resume_file.h"
#include "run/run_report.h"
#include "run/run_state.h"

enum class EndMode {
  ordinary,  // the browsers are asked over the sessions' own connections, as long as they take
  at_once,   // no browser request without a short deadline; the process ends right after
};

// What the end says, settled from the way the run ended before anything is written.
struct EndRecord {
  enum class Kind {
    complete,        // every ID went through
    records_failed,  // the list went through; the records of the failed file did not
    login_failed,    // a login wait failed: the run stopped
    stopped,         // any other stop: a critical one, by hand, the bound of failures in a row
  } kind = Kind::complete;
  bool list_walked = false;  // the report is written only for a run that reached its records
  std::string ending;        // how it ended, in the report's words (set for a stop)
  std::string stop_reason;   // a stop's reason, as its last entry holds it
  std::vector<FailedRow> failed;
  std::vector<ResumeRows> resume;  // the rows without their line; none when the list went through
  // What each session's window shows; a complete run and one with failed records show their
  // final entry in every window.
  std::vector<std::string> alerts;
  int stopper = 0;  // the mark of the session whose stop the last entry repeats; 0: none
  std::string last_entry;  // settled once the files are written (it names the failed file)
};

// In which order an end writes its last entry and shows its alerts.
enum class EndOrder {
  // The last entry, then the alerts; an alert that cannot be shown adds its ERROR after them.
  entry_then_alerts,
  // The last entry, then the alerts, and no entry after them: an alert that cannot be shown is
  // told on the console only.
  entry_last_then_alerts,
  // The alerts (an alert that cannot be shown logs its ERROR), then the last entry.
  alerts_then_entry,
};

// The order `kind` of end takes.
EndOrder end_order(EndRecord::Kind kind);

// The I/O the end goes through: the run's files, log and browsers, or a test's record of them.
// Nothing is thrown.
struct EndEdges {
  virtual ~EndEdges() = default;
  // Each writes its file and names it in an entry; an empty name when none was written.
  virtual std::string failed_file(const std::vector<FailedRow>& rows) = 0;
  virtual std::pair<std::string, std::size_t> resume_file(const std::vector<ResumeRows>& rows) = 0;
  virtual void summary(bool stopped, EndMode mode) = 0;
  virtual void report(const RunOutcome& outcome) = 0;
  // The files are written and `r` is whole. False when a stop at once writes the rest of it.
  virtual bool files_written(const EndRecord& r) = 0;
  // Each of the rest returns false, having written nothing, when a stop at once has taken the
  // rest of the end over from this writer; the stop at once does what is not yet done.
  virtual bool final_entry(bool is_error, int session, const std::string& text) = 0;
  // `log_failures`: an alert that cannot be shown gets its ERROR entry; else it is told on the
  // console only.
  virtual bool alerts(const std::vector<std::string>& texts, EndMode mode, bool log_failures) = 0;
  virtual bool end_remote_sessions(EndMode mode) = 0;
  // Every part of the end is written.
  virtual void end_written() = 0;
};

// The last entry of `r` once its files are written, in the run's exit-status order of words.
std::string final_text(const EndRecord& r, const std::string& failed_file);

// The exit status `r` ends the process with.
int exit_status_of(const EndRecord& r);

// Writes the end of `r` through `io` in `mode`; returns the exit status.
int write_end(EndEdges& io, EndRecord r, EndMode mode);

// The browsers and the last entry of `r`, whose files are written.
void write_end_browsers(EndEdges& io, const EndRecord& r, EndMode mode);
