#include "run/run_end.h"

#include <algorithm>

#include "failure.h"
#include "platform/console.h"
#include "platform/utf8.h"
#include "run/end_edges.h"
#include "run/end_writer.h"
#include "run/failed_records.h"
#include "run/run_log.h"
#include "run/run_report.h"
#include "run/stop_evidence.h"

namespace {

std::vector<RunState*> all(Browsers& b) {
  std::vector<RunState*> out;
  for (auto& s : b.sessions) out.push_back(s.get());
  return out;
}

bool stop_run(RunState& state, const RecordEnd& end, bool capture) {
  RunShared& shared = *state.shared;
  // First: the captures take a while, and no session may begin a page meanwhile.
  shared.stops.stopping = true;
  {
    std::lock_guard<std::mutex> lock(shared.stops.lock);
    if (shared.stops.first < 0)
      shared.stops.first = state.session_number > 0 ? state.session_number - 1 : 0;
  }
  // With several sessions the others go on to the end of their pages: the reason is logged now,
  // in its place among theirs, and again as the run's last entry.
  if (shared.sessions > 1) error(end.message);
  state.stop = end;
  Evidence evidence;
  if (capture && state.browser.connection)
    evidence = save_stop_evidence(state.browser, state.position.dir, state.position.stem);
  if (capture && state.position.row_open) {
    std::lock_guard<std::mutex> lock(shared.failed.lock);
    unless_taken_by_the_stop(state);
    note_record(state, ReportRecord::Result::stopped, end.message, evidence);
  }
  // One session keeps the stopped page's fields as read, its line left without an end for the
  // resumed run to write afresh; with several, the lines of the pages that were done stay whole
  // and the stopped page writes none (its ID is in the resume file, its reads in the log).
  if (shared.sessions > 1 || shared.failed.continue_on_error) drop_record(state.getvalue_file);
  return false;
}

// A record failed by itself: it is set aside with its evidence and its row, and the run goes on,
// unless too many failed one after another or the browser cannot be brought back.
bool record_failed(RunState& state, const RecordEnd& end) {
  RunShared& shared = *state.shared;
  come_back_to_a_window(state);
  // A driver that ends mid-request can cut a reply off a moment before its port refuses, and the
  // record then seems to have failed by itself. Its browser found gone now, the record met that
  // end, not a failure of its own: the run stops at it, and it is in the resume file.
  if (state.browser.gone) return stop_run(state, end, true);
  const int in_a_row = set_aside(state, end);
  RecordEnd stop;
  stop.kind = RecordEnd::Kind::stopped;
  stop.alert = kCriticalAlert;
  if (in_a_row >= shared.failed.stop_after_failures) {
    stop.message = "Не обработано записей подряд: " + std::to_string(in_a_row) +
                   "; работа остановлена: веб-приложение, похоже, недоступно или в файле "
                   "команд ошибка";
    return stop_run(state, stop, false);
  }
  try {
    restore_browser(state);
  } catch (const Failure& e) {
    stop.message = "Не удалось вернуть браузер в исходное состояние после записи " +
                   where(state.position) + ": " + e.what();
    return stop_run(state, stop, false);
  }
  return !shared.stops.stopping;
}

// "после ID X (строка N списка ID)" for the record done last, or "до первой записи".
std::string after_last_done(Stops& stops) {
  std::lock_guard<std::mutex> lock(stops.lock);
  if (stops.last_done_line == 0) return " до первой записи";
  return " после ID " + stops.last_done_id + " (строка " + std::to_string(stops.last_done_line) +
         " списка ID)";
}

// How the run ended, once every session is back.
EndRecord end_record_of(Browsers& b, IdQueue& q) {
  RunState& first = *b.sessions[0];
  RunShared& shared = *first.shared;
  EndRecord r;
  {
    std::lock_guard<std::mutex> lock(q.lock);
    r.list_walked = q.walked;
  }
  {
    std::lock_guard<std::mutex> lock(shared.failed.lock);
    r.failed = shared.failed.rows;
  }
  const RunState* stopper = nullptr;
  {
    std::lock_guard<std::mutex> lock(shared.stops.lock);
    if (shared.stops.first >= 0) stopper = b.sessions[static_cast<std::size_t>(shared.stops.first)].get();
  }
  if (!stopper)
    for (auto& s : b.sessions)
      if (!stopper && s->stop) stopper = s.get();
  const bool by_hand = shared.stops.by_hand;
  if (!stopper && !by_hand) {
    r.kind = r.failed.empty() ? EndRecord::Kind::complete : EndRecord::Kind::records_failed;
    r.alerts.assign(b.sessions.size(), "");
    return r;
  }
  r.kind = EndRecord::Kind::stopped;
  r.ending = "Работа остановлена";
  r.resume = rows_not_done(all(b), q);
  const std::string others = by_hand ? kStoppedByHand : kCriticalAlert;
  for (auto& s : b.sessions) r.alerts.push_back(s->stop ? s->stop->alert : others);
  if (stopper) {
    if (stopper->stop->login_wait) r.kind = EndRecord::Kind::login_failed;
    r.stop_reason = stopper->stop->message;
    r.stopper = stopper->session_number;
  } else {
    // Every page in hand was finished; the rest of the list waits in the resume file. The
    // operator stopped the run, not a session: the entry carries no session's mark.
    r.stop_reason = std::string(kStoppedByHand) + after_last_done(shared.stops);
  }
  return r;
}

}  // namespace

void run_stop(const std::string& alert, const std::string& message) {
  RecordEnd end;
  end.kind = RecordEnd::Kind::stopped;
  end.alert = alert;
  end.message = message;
  end.of_the_run = true;
  throw RecordStopped{end};
}

void critical_stop(RunState& state, const std::string& alert, const std::string& message) {
  RecordEnd end;
  end.kind = RecordEnd::Kind::stopped;
  end.alert = alert;
  end.message = message;
  // Outside a record there is no record of its own to set aside and go on past.
  end.of_the_run = !state.position.row_open;
  throw RecordStopped{end};
}

void not_started(const std::string& message) {
  platform::print_line(message);
  error(message);
  throw RunEnded{exit_not_started};
}

RecordEnd unexpected_end(const std::string& what) {
  RecordEnd end;
  end.kind = RecordEnd::Kind::stopped;
  end.alert = kCriticalAlert;
  end.message = "Непредвиденная ошибка: " + utf8::sanitize(what);
  end.of_the_run = true;
  platform::print_line(end.message);
  return end;
}

bool record_ended(RunState& state, const RecordEnd& end) {
  RunShared& shared = *state.shared;
  if (end.kind == RecordEnd::Kind::left) return false;
  if (end.kind == RecordEnd::Kind::done) {
    {
      std::lock_guard<std::mutex> lock(shared.failed.lock);
      // A line in the value file is a record done, for a stop at once too.
      if (!(state.getvaluetofile && state.position.line_written)) unless_taken_by_the_stop(state);
      if (state.position.row_open) note_record(state, ReportRecord::Result::done, "");
      state.position.row_open = false;
      shared.failed.in_a_row = 0;
    }
    if (state.position.row_id) {
      std::lock_guard<std::mutex> lock(shared.stops.lock);
      shared.stops.last_done_line = state.position.row_line;
      shared.stops.last_done_id = *state.position.row_id;
    }
    return !shared.stops.stopping;
  }
  // A browser or a driver that is gone, a value file that cannot be written, a failed login: the
  // next record would meet the same, so only a record's own failure lets the run go on.
  if (shared.failed.continue_on_error && !end.of_the_run && !state.browser.gone &&
      !value_file_failed(state.getvalue_file))
    return record_failed(state, end);
  return stop_run(state, end, true);
}

void list_done(RunState& state) {
  if (state.shared->stops.stopping) return;
  std::optional<std::string> dialog;
  try {
    dialog = webdriver::alert_text(state.browser);
  } catch (const Failure&) {
    // No browser to ask: the final alert fails the same way and says so.
  }
  if (!dialog) return;
  RecordEnd end;
  end.kind = RecordEnd::Kind::stopped;
  end.alert = kCriticalAlert;
  end.message = webdriver::unanswered_dialog_message(*dialog);
  end.of_the_run = true;  // the list is done: nothing is left to go on with
  record_ended(state, end);
}

int end_run(Browsers& b, IdQueue& q, const RunSettings& settings, EndClaim& claim) {
  EndRecord r = end_record_of(b, q);
  std::string idlist;
  {
    std::lock_guard<std::mutex> lock(q.lock);
    idlist = b.sessions[0]->position.idlist;
  }
  RunEdges edges(b, q, settings, claim, idlist);
  return write_end(edges, std::move(r), EndMode::ordinary);
}
