#include "run/run_end.h"

#include "failure.h"
#include "platform/console.h"
#include "platform/utf8.h"
#include "run/progress.h"
#include "run/resume_file.h"
#include "run/run_log.h"
#include "run/failed_records.h"
#include "run/run_report.h"
#include "run/stop_evidence.h"

namespace {

const char* const kFinished = "Завершение работы: [без критических ошибок]";

std::vector<RunState*> all(Browsers& b) {
  std::vector<RunState*> out;
  for (auto& s : b.sessions) out.push_back(s.get());
  return out;
}

void log_renewed_logins(RunShared& shared) {
  long long renewed = 0;
  {
    std::lock_guard<std::mutex> lock(shared.lock);
    renewed = shared.logins_renewed;
  }
  if (renewed > 0)
    info("Повторных входов в систему после истечения сессии: " + std::to_string(renewed));
}

bool stop_run(RunState& state, const RecordEnd& end, bool capture) {
  RunShared& shared = *state.shared;
  // First: the captures take a while, and no session may begin a page meanwhile.
  shared.stopping = true;
  {
    std::lock_guard<std::mutex> lock(shared.lock);
    if (shared.first_stop < 0)
      shared.first_stop = state.session_number > 0 ? state.session_number - 1 : 0;
  }
  // With several sessions the others go on to the end of their pages: the reason is logged now,
  // in its place among theirs, and again as the run's last entry.
  if (shared.sessions > 1 && !end.logged) error(end.message);
  state.stop = end;
  Evidence evidence;
  if (capture && state.browser.connection)
    evidence = save_stop_evidence(state.browser, state.position.dir, state.position.stem);
  if (capture && state.position.row_open)
    note_record(state, ReportRecord::Result::stopped, end.message, evidence);
  // One session keeps the stopped page's fields as read, its line left without an end for the
  // resumed run to write afresh; with several, the lines of the pages that were done stay whole
  // and the stopped page writes none (its ID is in the resume file, its reads in the log).
  if (shared.sessions > 1 || shared.continue_on_error) drop_record(state.getvalue_file);
  return false;
}

// A record failed by itself: it is set aside with its evidence and its row, and the run goes on,
// unless too many failed one after another or the browser cannot be brought back.
bool record_failed(RunState& state, const RecordEnd& end) {
  RunShared& shared = *state.shared;
  const int in_a_row = set_aside(state, end);
  RecordEnd stop;
  stop.kind = RecordEnd::Kind::stopped;
  stop.alert = kCriticalAlert;
  if (in_a_row >= shared.stop_after_failures) {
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
  return !shared.stopping;
}

// A dialog that a session's last page's last command opened has met no command yet: the run did
// not end as the command file meant.
void check_dialogs_left_open(Browsers& b) {
  for (auto& s : b.sessions) {
    std::optional<std::string> dialog;
    set_log_session(s->session_number);
    try {
      dialog = webdriver::alert_text(s->browser);
    } catch (const Failure&) {
      // No browser to ask: the final alert fails the same way and says so.
    }
    if (!dialog) continue;
    RecordEnd end;
    end.kind = RecordEnd::Kind::stopped;
    end.alert = kCriticalAlert;
    end.message = webdriver::unanswered_dialog_message(*dialog);
    end.of_the_run = true;  // the list is done: nothing is left to go on with
    record_ended(*s, end);
  }
  set_log_session(0);
}

int stopped_run(Browsers& b, IdQueue& q, const RunSettings& settings) {
  RunState& first = *b.sessions[0];
  RunShared& shared = *first.shared;
  const std::vector<ResumeRows> rows = rows_not_done(all(b), q);
  RunOutcome outcome;
  outcome.exit_status = exit_stopped;
  if (!rows.empty()) {
    const auto [name, ids] =
        save_resume_file(first.position.dir, first.position.stem, first.position.idlist, rows);
    outcome.remaining_file = name;
    outcome.not_reached = static_cast<long long>(ids);
  }
  outcome.failed_file = save_failed_file(first);
  close_id_queue(q);
  if (first.getvaluetofile) close_value_file(first.getvalue_file);
  log_renewed_logins(shared);
  run_finished(first, RunPhase::stopped);
  const int index = shared.first_stop < 0 ? 0 : shared.first_stop;
  const RunState& stopper = *b.sessions[static_cast<std::size_t>(index)];
  const RecordEnd& stop = *stopper.stop;
  if (q.walked) {
    outcome.ending = "Работа остановлена";
    outcome.stop_reason = stop.message;
    write_report(first, settings, outcome);
  }
  alert_everywhere(b, shared.stopped_by_hand ? kStoppedByHand : kCriticalAlert);
  // The operator reads the log from its end: its last entry says why the run stopped, and with
  // several sessions which one stopped it.
  if (shared.sessions > 1 || !stop.logged) {
    set_log_session(stopper.session_number);
    error(stop.message);
    set_log_session(0);
  }
  return exit_stopped;
}

}  // namespace

bool page_alert(RunState& state, const std::string& text) {
  try {
    webdriver::execute_script(state.browser, "alert(arguments[0]);", webdriver::Json::array({text}));
    if (state.shared->remote) platform::print_line(text);
    return true;
  } catch (const webdriver::DialogOpen& e) {
    // The stop that follows tells the operator the rest.
    error("Не удалось показать сообщение в браузере поверх диалога страницы «" + e.dialog_text +
          "»");
    platform::print_line(text);
    return false;
  } catch (const Failure& e) {
    error(std::string("Не удалось показать сообщение в браузере: ") + e.what());
    platform::print_line(text);
    return false;
  }
}

void run_stop(const std::string& alert, const std::string& message) {
  RecordEnd end;
  end.kind = RecordEnd::Kind::stopped;
  end.alert = alert;
  end.message = message;
  end.of_the_run = true;
  throw RecordStopped{end};
}

void critical_stop(RunState&, const std::string& alert, const std::string& message) {
  RecordEnd end;
  end.kind = RecordEnd::Kind::stopped;
  end.alert = alert;
  end.message = message;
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
    if (state.position.row_open) note_record(state, ReportRecord::Result::done, "");
    std::lock_guard<std::mutex> lock(shared.lock);
    state.position.row_open = false;
    shared.failures_in_a_row = 0;
    if (state.position.row_line > shared.last_done_line && state.position.row_id) {
      shared.last_done_line = state.position.row_line;
      shared.last_done_id = *state.position.row_id;
    }
    return !shared.stopping;
  }
  // A browser or a driver that is gone, a value file that cannot be written, a failed login: the
  // next record would meet the same, so only a record's own failure lets the run go on.
  if (shared.continue_on_error && !end.of_the_run && !state.browser.gone &&
      !value_file_failed(state.getvalue_file))
    return record_failed(state, end);
  return stop_run(state, end, true);
}

int end_run(Browsers& b, IdQueue& q, const RunSettings& settings) {
  RunState& first = *b.sessions[0];
  bool stopped = false;
  for (auto& s : b.sessions) stopped = stopped || s->stop.has_value();
  if (stopped) return stopped_run(b, q, settings);
  if (first.shared->stopped_by_hand) {
    // Every page in hand was finished; the rest of the list waits in the resume file.
    RecordEnd end;
    end.kind = RecordEnd::Kind::stopped;
    end.alert = kStoppedByHand;
    end.of_the_run = true;
    {
      std::lock_guard<std::mutex> lock(first.shared->lock);
      end.message = first.shared->last_done_line > 0
                        ? std::string(kStoppedByHand) + " после ID " + first.shared->last_done_id +
                              " (строка " + std::to_string(first.shared->last_done_line) +
                              " списка ID)"
                        : std::string(kStoppedByHand) + " до первой записи";
      first.shared->first_stop = 0;
    }
    first.stop = end;
    return stopped_run(b, q, settings);
  }
  check_dialogs_left_open(b);
  for (auto& s : b.sessions) stopped = stopped || s->stop.has_value();
  if (stopped) {
    close_id_queue(q);  // every ID went through: nothing to resume from
    return stopped_run(b, q, settings);
  }
  RunOutcome outcome;
  outcome.failed_file = save_failed_file(first);
  close_id_queue(q);
  if (first.getvaluetofile) close_value_file(first.getvalue_file);
  log_renewed_logins(*first.shared);
  run_finished(first, RunPhase::done);
  std::size_t failed = 0;
  {
    std::lock_guard<std::mutex> lock(first.shared->lock);
    failed = first.shared->failed.size();
  }
  if (failed > 0) {
    const std::string text =
        "Завершение работы: не обработано записей: " + std::to_string(failed) +
        (outcome.failed_file.empty() ? ", их список записать не удалось (см. журнал)"
                                     : ", они в файле " + outcome.failed_file);
    outcome.exit_status = exit_records_failed;
    outcome.ending = "Список пройден, не обработано записей: " + std::to_string(failed);
    write_report(first, settings, outcome);
    error(text);
    alert_everywhere(b, text);
    return exit_records_failed;
  }
  outcome.ending = "Завершена без ошибок";
  write_report(first, settings, outcome);
  info(kFinished);
  // Every ID went through, shown or not: a status that says otherwise would have a scheduler
  // push every record through the web application a second time.
  alert_everywhere(b, kFinished);
  return exit_complete;
}
