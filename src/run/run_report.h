#pragma once
// What each record did, kept for the run report, and the report written at the end of a run.

#include <string>

#include "run/report_model.h"
#include "run/run_state.h"
#include "run/settings.h"
#include "run/stop_evidence.h"

// The session's record begins now.
void record_begins(RunState& state);

// Writes `text` as the record's next field of the value file; the report, when wanted, keeps the
// first few cut as it shows them. Throws Failure as append_field does.
void write_field(RunState& state, const std::string& text);

// The session's record ended as `result` says; `evidence` names its saved page, if any. Does
// nothing unless the report is wanted.
void note_record(RunState& state, ReportRecord::Result result, const std::string& reason,
                 const Evidence& evidence = {});

// What the run's end knows for the report, beyond what the sessions kept.
struct RunOutcome {
  int exit_status = 0;
  std::string ending;       // how it ended, in words
  std::string stop_reason;  // empty when it did not stop
  std::string failed_file, remaining_file;
  long long not_reached = 0;  // IDs in the resume file
};

// How the report names a run whose list went through with `failed` records failed:
// "Список пройден, 2 записи с ошибкой".
std::string list_done_with_failures(long long failed);

// Writes "<stem>_report.html" beside the run log, never over a file, and names it in an INFO
// entry; one that cannot be written gets an ERROR entry. Nothing is thrown.
void write_report(RunState& first, const RunSettings& settings, const RunOutcome& outcome);
