#include "run/end_writer.h"

#include "run/run_report.h"

namespace {

const char* const kFinished = "Завершение работы: [без критических ошибок]";

// The operator who comes back to a finished list reads how it ended in the log's last lines and
// then in the window; a failed login has always said why first, then shown its alert; a stop
// shows its alert first and leaves its reason as the log's last word.
constexpr struct {
  EndRecord::Kind kind;
  EndOrder order;
} kEndOrders[] = {
    {EndRecord::Kind::complete, EndOrder::entry_then_alerts},
    {EndRecord::Kind::records_failed, EndOrder::entry_then_alerts},
    {EndRecord::Kind::login_failed, EndOrder::entry_last_then_alerts},
    {EndRecord::Kind::stopped, EndOrder::alerts_then_entry},
};

}  // namespace

EndOrder end_order(EndRecord::Kind kind) {
  for (const auto& row : kEndOrders)
    if (row.kind == kind) return row.order;
  return EndOrder::alerts_then_entry;
}

int exit_status_of(const EndRecord& r) {
  switch (r.kind) {
    case EndRecord::Kind::complete:
      return exit_complete;
    case EndRecord::Kind::records_failed:
      return exit_records_failed;
    case EndRecord::Kind::login_failed:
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
    case EndRecord::Kind::login_failed:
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
  const bool stopped =
      r.kind == EndRecord::Kind::stopped || r.kind == EndRecord::Kind::login_failed;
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
  if (io.files_written(r)) write_end_browsers(io, r, mode);
  return outcome.exit_status;
}

void write_end_browsers(EndEdges& io, const EndRecord& r, EndMode mode) {
  const EndOrder order = end_order(r.kind);
  // The operator reads the log from its end: its last entry says how the run ended, and with
  // several sessions which one stopped it.
  const bool is_error = r.kind != EndRecord::Kind::complete;
  if (order != EndOrder::alerts_then_entry && !io.final_entry(is_error, r.stopper, r.last_entry))
    return;
  if (!io.alerts(r.alerts, mode, order != EndOrder::entry_last_then_alerts)) return;
  // A Grid keeps a slot taken until its session ends, and nobody sits in front of its windows.
  if (!io.end_remote_sessions(mode)) return;
  if (order == EndOrder::alerts_then_entry && !io.final_entry(is_error, r.stopper, r.last_entry))
    return;
  io.end_written();
}
