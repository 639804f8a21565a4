#include "run/end_edges.h"

#include <chrono>
#include <memory>
#include <thread>

#include "failure.h"
#include "platform/console.h"
#include "run/failed_records.h"
#include "run/progress.h"
#include "run/run_log.h"

namespace {

using namespace std::chrono_literals;

// The browsers of a stop at once may be busy with a page: their alerts get this long together,
// then the process ends without them.
constexpr auto kBrowsersTime = 1500ms;

// A Grid answers a session's end only once the browser behind it has quit (a second or two,
// several on a loaded machine), and drops the end when the connection closes before its answer:
// the session would keep its slot until the Grid's own time-out. The process waits this long for
// the answers, and goes as soon as every one is in.
constexpr auto kRemoteEndTime = 10s;

const char* const kNoAnswer =
    "Не удалось показать сообщение в браузере: браузер не ответил за 1,5 с";

// Shows every window that `skip` does not name its text, or with a remote server ends every
// session unless `skip_remote`, each over a connection of its own, for as long as kBrowsersTime
// (kRemoteEndTime) lasts; a browser stuck in a page is left as it is. Returns, by window, the
// ERROR entry of an alert that was tried and not shown.
std::vector<std::optional<std::string>> browsers_in_time(const SideTargets::Copy& at,
                                                         const std::vector<std::string>& texts,
                                                         const std::vector<bool>& skip,
                                                         bool skip_remote, bool show) {
  struct Pending {
    std::mutex lock;  // guards count, answered and failures
    std::condition_variable cv;
    std::size_t count = 0;
    std::vector<bool> answered;
    std::vector<std::optional<std::string>> failures;
  };
  const bool remote = at.remote.has_value();
  auto pending = std::make_shared<Pending>();
  pending->answered.assign(at.sides.size(), true);
  pending->failures.resize(at.sides.size());
  for (std::size_t i = 0; i < at.sides.size(); ++i) {
    if (at.sides[i].id.empty()) continue;
    if (remote ? skip_remote : !show || (i < skip.size() && skip[i])) continue;
    const std::string text = i < texts.size() ? texts[i] : std::string();
    webdriver::Session side;
    side.id = at.sides[i].id;
    try {
      side.connection =
          remote ? http::make_connection(*at.remote) : http::make_connection(at.sides[i].port);
    } catch (const Failure& e) {
      if (!remote) pending->failures[i] = alert_failure(e);
      continue;
    }
    {
      std::lock_guard<std::mutex> lock(pending->lock);
      ++pending->count;
      pending->answered[i] = false;
    }
    // Detached: a browser stuck in a page keeps its thread, which ends with the process.
    std::thread([pending, i, side, text, remote]() mutable {
      std::optional<std::string> failure;
      // A remote window is ended at once: its alert, which nobody would see, is on the console,
      // and the deadline is spent on giving the server its slot back.
      try {
        if (remote)
          webdriver::delete_session(side);
        else
          webdriver::execute_script(side, "alert(arguments[0]);", webdriver::Json::array({text}));
      } catch (const webdriver::DialogOpen& e) {
        // The alert the run's own end asked for before the stop took it over: it is shown.
        if (e.dialog_text != text) failure = alert_failure(e);
      } catch (const Failure& e) {
        failure = alert_failure(e);
      } catch (...) {
      }
      std::lock_guard<std::mutex> lock(pending->lock);
      if (!remote) pending->failures[i] = failure;
      pending->answered[i] = true;
      --pending->count;
      pending->cv.notify_all();
    }).detach();
  }
  std::unique_lock<std::mutex> lock(pending->lock);
  pending->cv.wait_for(lock, remote ? kRemoteEndTime : kBrowsersTime,
                       [&] { return pending->count == 0; });
  std::vector<std::optional<std::string>> failures = pending->failures;
  if (!remote)
    for (std::size_t i = 0; i < failures.size(); ++i)
      if (!pending->answered[i]) failures[i] = kNoAnswer;
  return failures;
}

}  // namespace

void SideTargets::open(std::vector<SideTarget> sides, std::optional<http::ServerAddress> remote) {
  std::lock_guard<std::mutex> lock(lock_);
  sides_ = std::move(sides);
  remote_ = std::move(remote);
}

void SideTargets::replace(std::size_t i, const std::string& id,
                          std::optional<unsigned short> port) {
  std::lock_guard<std::mutex> lock(lock_);
  if (i >= sides_.size()) return;
  sides_[i].id = id;
  if (port) sides_[i].port = *port;
}

SideTargets::Copy SideTargets::copy() const {
  std::lock_guard<std::mutex> lock(lock_);
  return Copy{sides_, remote_};
}

void sessions_opened(EndClaim& c, const Browsers& b, const RunSettings& settings) {
  std::vector<SideTarget> sides;
  for (std::size_t i = 0; i < b.sessions.size(); ++i) {
    SideTarget t;
    t.id = b.sessions[i]->browser.id;
    if (i < b.drivers.size()) t.port = b.drivers[i].port;
    sides.push_back(t);
  }
  std::optional<http::ServerAddress> remote;
  if (b.remote) remote = http::parse_server_url(settings.remoteurl);
  c.sides.open(std::move(sides), std::move(remote));
  std::lock_guard<std::mutex> lock(c.lock);
  c.sessions_open = true;
}

std::string RunEdges::failed_file(const std::vector<FailedRow>& rows) {
  RunProgress p = b_.sessions[0]->position;
  p.idlist = idlist_;
  return save_failed_rows(p, rows);
}

std::pair<std::string, std::size_t> RunEdges::resume_file(const std::vector<ResumeRows>& rows) {
  const RunProgress& p = b_.sessions[0]->position;
  return save_resume_file(p.dir, p.stem, idlist_, rows);
}

void RunEdges::summary(bool stopped, EndMode mode) {
  RunState& first = *b_.sessions[0];
  // At once the sessions may still be at work: the queue and the value file stay as they are
  // (the value file held), and the process ends with them.
  if (mode == EndMode::ordinary) {
    close_id_queue(q_);
    if (first.getvaluetofile) close_value_file(first.getvalue_file);
  }
  long long renewed = 0;
  {
    std::lock_guard<std::mutex> lock(first.shared->logins.lock);
    renewed = first.shared->logins.renewed;
  }
  if (renewed > 0)
    info("Повторных входов в систему после истечения сессии: " + std::to_string(renewed));
  run_finished(first, stopped ? RunPhase::stopped : RunPhase::done);
}

void RunEdges::report(const RunOutcome& outcome) {
  write_report(*b_.sessions[0], settings_, outcome);
}

template <class Write>
bool RunEdges::owning(Write write) {
  std::lock_guard<std::mutex> lock(claim_.lock);
  if (claim_.taken_over && !taking_over_) return false;
  write();
  return true;
}

bool RunEdges::files_written(const EndRecord& r) {
  if (taking_over_) return true;
  std::lock_guard<std::mutex> lock(claim_.lock);
  claim_.record = r;
  claim_.told.assign(r.alerts.size(), false);
  claim_.stage = EndClaim::Stage::browsers;
  // A stop at once that came while the files were written has waited for them: it writes the
  // rest, and this thread nothing more of the end.
  if (claim_.at_once) claim_.taken_over = true;
  claim_.changed.notify_all();
  return !claim_.taken_over;
}

bool RunEdges::final_entry(bool is_error, int session, const std::string& text) {
  return owning([&] {
    if (claim_.entry_written) return;
    set_log_session(session);
    if (is_error)
      error(text);
    else
      info(text);
    set_log_session(0);
    claim_.entry_written = true;
  });
}

void RunEdges::not_shown(std::size_t i, const std::string& text, const std::string& failure,
                         bool log_failures) {
  if (log_failures) {
    set_log_session(i < b_.sessions.size() ? b_.sessions[i]->session_number : 0);
    error(failure);
    set_log_session(0);
  } else {
    // The last entry stays the last: the console alone says why the window shows nothing.
    platform::print_line(failure);
  }
  platform::print_line(text);
}

bool RunEdges::alerts(const std::vector<std::string>& texts, EndMode mode, bool log_failures) {
  if (mode == EndMode::at_once) {
    std::vector<bool> told;
    bool remote_ended = false;
    {
      std::lock_guard<std::mutex> lock(claim_.lock);
      told = claim_.told;
      remote_ended = claim_.remote_ended;
    }
    // Nobody sits in front of a remote window: its text goes to the console.
    if (b_.remote)
      for (std::size_t i = 0; i < texts.size(); ++i)
        if (i >= told.size() || !told[i]) platform::print_line(texts[i]);
    // The remote sessions are ended in the same stretch of time (end_remote_sessions).
    // A console that is closing gives the process seconds: no alert is tried then.
    const std::vector<std::optional<std::string>> failures =
        browsers_in_time(claim_.sides.copy(), texts, told, remote_ended, !closing_);
    for (std::size_t i = 0; i < failures.size(); ++i)
      if (failures[i])
        not_shown(i, i < texts.size() ? texts[i] : std::string(), *failures[i], log_failures);
    return true;
  }
  for (std::size_t i = 0; i < b_.sessions.size(); ++i) {
    RunState& s = *b_.sessions[i];
    const std::string text = i < texts.size() ? texts[i] : std::string();
    if (!owning([] {})) return false;
    std::optional<std::string> failure;
    try {
      webdriver::execute_script(s.browser, "alert(arguments[0]);", webdriver::Json::array({text}));
    } catch (const Failure& e) {
      failure = alert_failure(e);
    }
    // Told under the claim: a stop at once that took the end over meanwhile tells it instead.
    const bool ours = owning([&] {
      if (i < claim_.told.size()) claim_.told[i] = true;
      if (failure)
        not_shown(i, text, *failure, log_failures);
      else if (b_.remote)
        platform::print_line(text);
    });
    if (!ours) return false;
  }
  return true;
}

bool RunEdges::end_remote_sessions(EndMode mode) {
  // At once they were ended beside the alerts, within the same deadline.
  if (mode == EndMode::at_once || !b_.remote) return owning([] {});
  if (!owning([] {})) return false;
  end_sessions(b_);
  return owning([&] { claim_.remote_ended = true; });
}

void RunEdges::end_written() {
  owning([&] {
    claim_.stage = EndClaim::Stage::written;
    claim_.changed.notify_all();
  });
}
