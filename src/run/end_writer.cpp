#include "run/end_writer.h"

#include "run/run_report.h"

namespace {

const char* const kFinished = "Завершение работы: [без критических ошибок]";

}  // namespace

int exit_status_of(const EndRecord& r) {
  switch (r.kind) {
    case EndRecord::Kind::complete:
      return exit_complete;
    case EndRecord::Kind::records_failed:
      return exit_records_failed;
    case EndRecord::Kind::stopped:
      return exit_stopped;
  }
  return exit_stopped;
}

std::string final_text(const EndRecord& r, const std::string& failed_file) {
  switch (r.kind) {
    case EndRecord::Kind::complete:
      return kFinished;
    case EndRecord::Kind::records_failed:
      return "Завершение работы: не обработано записей: " + std::to_string(r.failed.size()) +
             (failed_file.empty() ? ", их список записать не удалось (см. журнал)"
                                  : ", они в файле " + failed_file);
    case EndRecord::Kind::stopped:
      return r.stop_reason;
  }
  return r.stop_reason;
}

int write_end(EndEdges& io, EndRecord r, EndMode mode) {
  RunOutcome outcome;
  outcome.exit_status = exit_status_of(r);
  outcome.failed_file = io.failed_file(r.failed);
  if (!r.resume.empty()) {
    const auto [name, ids] = io.resume_file(r.resume);
    outcome.remaining_file = name;
    outcome.not_reached = static_cast<long long>(ids);
  }
  const bool stopped = r.kind == EndRecord::Kind::stopped;
  io.summary(stopped, mode);
  const std::string last = final_text(r, outcome.failed_file);
  if (r.kind == EndRecord::Kind::complete) {
    outcome.ending = "Завершена без ошибок";
  } else if (r.kind == EndRecord::Kind::records_failed) {
    outcome.ending = list_done_with_failures(static_cast<long long>(r.failed.size()));
  } else {
    outcome.ending = r.ending;
    outcome.stop_reason = r.stop_reason;
  }
  if (r.list_walked) io.report(outcome);
  // Every ID went through, shown or not: the windows show what the last entry says.
  if (!stopped)
    for (std::string& alert : r.alerts) alert = last;
  r.last_entry = last;
  write_end_browsers(io, r, io.files_written(r, mode));
  return outcome.exit_status;
}

void write_end_browsers(EndEdges& io, const EndRecord& r, EndMode mode) {
  io.alerts(r.alerts, mode);
  // A Grid keeps a slot taken until its session ends, and nobody sits in front of its windows.
  io.end_remote_sessions(mode);
  // The operator reads the log from its end: its last entry says how the run ended, and with
  // several sessions which one stopped it.
  if (!io.final_entry_is_ours()) return;
  io.final_entry(r.kind != EndRecord::Kind::complete, r.stopper, r.last_entry);
}
