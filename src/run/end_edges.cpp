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

// Shows every window its text, or ends the remote sessions, each over a connection of its own,
// for as long as kBrowsersTime (kRemoteEndTime) lasts; a browser stuck in a page is left as it is.
void browsers_in_time(const EndClaim& c, const std::vector<std::string>& texts, bool show) {
  struct Pending {
    std::mutex lock;  // guards count
    std::condition_variable cv;
    std::size_t count = 0;
  };
  auto pending = std::make_shared<Pending>();
  for (std::size_t i = 0; i < c.sides.size(); ++i) {
    if (c.sides[i].id.empty()) continue;
    webdriver::Session side;
    side.id = c.sides[i].id;
    try {
      side.connection = c.remote ? http::make_connection(*c.remote)
                                 : http::make_connection(c.sides[i].port);
    } catch (const Failure&) {
      continue;
    }
    const std::string text = i < texts.size() ? texts[i] : std::string();
    const bool remote = c.remote.has_value();
    {
      std::lock_guard<std::mutex> lock(pending->lock);
      ++pending->count;
    }
    // Detached: a browser stuck in a page keeps its thread, which ends with the process.
    std::thread([pending, side, text, show, remote]() mutable {
      // A remote window is ended at once: its alert, which nobody would see, is on the console,
      // and the deadline is spent on giving the server its slot back.
      try {
        if (remote)
          webdriver::delete_session(side);
        else if (show)
          webdriver::execute_script(side, "alert(arguments[0]);", webdriver::Json::array({text}));
      } catch (...) {
      }
      std::lock_guard<std::mutex> lock(pending->lock);
      --pending->count;
      pending->cv.notify_all();
    }).detach();
  }
  std::unique_lock<std::mutex> lock(pending->lock);
  pending->cv.wait_for(lock, c.remote ? kRemoteEndTime : kBrowsersTime,
                       [&] { return pending->count == 0; });
}

}  // namespace

void sessions_opened(EndClaim& c, const Browsers& b, const RunSettings& settings) {
  std::lock_guard<std::mutex> lock(c.lock);
  c.sides.clear();
  for (std::size_t i = 0; i < b.sessions.size(); ++i) {
    SideTarget t;
    t.id = b.sessions[i]->browser.id;
    if (i < b.drivers.size()) t.port = b.drivers[i].port;
    c.sides.push_back(t);
  }
  if (b.remote) c.remote = http::parse_server_url(settings.remoteurl);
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

EndMode RunEdges::files_written(const EndRecord& r, EndMode mode) {
  std::lock_guard<std::mutex> lock(claim_.lock);
  if (taking_over_) return EndMode::at_once;
  claim_.record = r;
  claim_.stage = EndClaim::Stage::browsers;
  claim_.changed.notify_all();
  return claim_.at_once ? EndMode::at_once : mode;
}

void RunEdges::alerts(const std::vector<std::string>& texts, EndMode mode) {
  // Nobody sits in front of a remote window: its text goes to the console too.
  if (mode == EndMode::at_once) {
    if (b_.remote)
      for (const std::string& text : texts) platform::print_line(text);
    // The remote sessions are ended in the same stretch of time (end_remote_sessions).
    // A console that is closing gives the process seconds: no alert is tried then.
    browsers_in_time(claim_, texts, !closing_);
    return;
  }
  for (std::size_t i = 0; i < b_.sessions.size(); ++i) {
    RunState& s = *b_.sessions[i];
    set_log_session(s.session_number);
    page_alert(s, i < texts.size() ? texts[i] : std::string());
  }
  set_log_session(0);
}

void RunEdges::end_remote_sessions(EndMode mode) {
  // At once they were ended beside the alerts, within the same deadline.
  if (mode == EndMode::ordinary && b_.remote) end_sessions(b_);
}

bool RunEdges::final_entry_is_ours() {
  std::lock_guard<std::mutex> lock(claim_.lock);
  if (claim_.taken_over && !taking_over_) return false;
  claim_.stage = EndClaim::Stage::final;
  return true;
}

void RunEdges::final_entry(bool is_error, int session, const std::string& text) {
  set_log_session(session);
  if (is_error)
    error(text);
  else
    info(text);
  set_log_session(0);
  std::lock_guard<std::mutex> lock(claim_.lock);
  claim_.stage = EndClaim::Stage::written;
  claim_.changed.notify_all();
}
