#include "run/run_end.h"

#include "failure.h"
#include "platform/console.h"
#include "platform/utf8.h"
#include "run/progress.h"
#include "run/resume_file.h"
#include "run/run_log.h"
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
    record_ended(*s, end);
  }
  set_log_session(0);
}

int stopped_run(Browsers& b, IdQueue& q) {
  RunState& first = *b.sessions[0];
  RunShared& shared = *first.shared;
  const std::vector<ResumeRows> rows = rows_not_done(all(b), q);
  if (!rows.empty())
    save_resume_file(first.position.dir, first.position.stem, first.position.idlist, rows);
  close_id_queue(q);
  if (first.getvaluetofile) close_value_file(first.getvalue_file);
  log_renewed_logins(shared);
  run_finished(first, RunPhase::stopped);
  alert_everywhere(b, kCriticalAlert);
  // The operator reads the log from its end: its last entry says why the run stopped, and with
  // several sessions which one stopped it.
  const int index = shared.first_stop < 0 ? 0 : shared.first_stop;
  const RunState& stopper = *b.sessions[static_cast<std::size_t>(index)];
  const RecordEnd& stop = *stopper.stop;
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
  platform::print_line(end.message);
  return end;
}

bool record_ended(RunState& state, const RecordEnd& end) {
  RunShared& shared = *state.shared;
  if (end.kind == RecordEnd::Kind::done) {
    state.position.row_open = false;
    return !shared.stopping;
  }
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
  if (state.browser.connection)
    save_stop_evidence(state.browser, state.position.dir, state.position.stem);
  // One session keeps the stopped page's fields as read, its line left without an end for the
  // resumed run to write afresh; with several, the lines of the pages that were done stay whole
  // and the stopped page writes none (its ID is in the resume file, its reads in the log).
  if (shared.sessions > 1) drop_record(state.getvalue_file);
  return false;
}

int end_run(Browsers& b, IdQueue& q) {
  RunState& first = *b.sessions[0];
  bool stopped = false;
  for (auto& s : b.sessions) stopped = stopped || s->stop.has_value();
  if (stopped) return stopped_run(b, q);
  close_id_queue(q);
  if (first.getvaluetofile) close_value_file(first.getvalue_file);
  check_dialogs_left_open(b);
  for (auto& s : b.sessions) stopped = stopped || s->stop.has_value();
  if (stopped) return stopped_run(b, q);
  log_renewed_logins(*first.shared);
  run_finished(first, RunPhase::done);
  info(kFinished);
  // Every ID went through, shown or not: a status that says otherwise would have a scheduler
  // push every record through the web application a second time.
  alert_everywhere(b, kFinished);
  return exit_complete;
}
