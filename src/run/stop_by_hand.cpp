#include "run/stop_by_hand.h"

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <memory>

#include "failure.h"
#include "platform/console.h"
#include "platform/interrupt.h"
#include "run/failed_records.h"
#include "run/id_queue.h"
#include "run/progress.h"
#include "run/resume_file.h"
#include "run/run_log.h"
#include "run/run_report.h"

namespace {

using namespace std::chrono_literals;

// The alerts of a stop at once may wait on a browser that is busy with a page: they get this
// long together, then the process ends without them.
constexpr auto kAlertsTime = 1500ms;

// A second connection to a session's driver: the session's own is in use by its worker.
std::optional<webdriver::Session> side_session(Browsers& b, std::size_t i,
                                               const RunSettings& settings) {
  const RunState& s = *b.sessions[i];
  if (s.browser.id.empty()) return std::nullopt;
  webdriver::Session side;
  side.id = s.browser.id;
  if (b.remote)
    side.connection = http::make_connection(http::parse_server_url(settings.remoteurl));
  else if (i < b.drivers.size())
    side.connection = http::make_connection(b.drivers[i].port);
  else
    return std::nullopt;
  return side;
}

// Shows `text` in every window that answers within kAlertsTime; the rest are left as they are.
void alerts_in_time(Browsers& b, const RunSettings& settings, const std::string& text) {
  struct Shown {
    std::mutex lock;
    std::condition_variable cv;
    std::size_t pending = 0;
  };
  auto shown = std::make_shared<Shown>();
  for (std::size_t i = 0; i < b.sessions.size(); ++i) {
    std::optional<webdriver::Session> side;
    try {
      side = side_session(b, i, settings);
    } catch (const Failure&) {
    }
    if (!side) continue;
    {
      std::lock_guard<std::mutex> lock(shown->lock);
      ++shown->pending;
    }
    // Detached: a browser stuck in a page keeps its thread, which ends with the process.
    std::thread([shown, side = *side, text]() mutable {
      try {
        webdriver::execute_script(side, "alert(arguments[0]);", webdriver::Json::array({text}));
      } catch (...) {
      }
      std::lock_guard<std::mutex> lock(shown->lock);
      --shown->pending;
      shown->cv.notify_all();
    }).detach();
  }
  std::unique_lock<std::mutex> lock(shown->lock);
  shown->cv.wait_for(lock, kAlertsTime, [&] { return shown->pending == 0; });
}

// The stop at once: the run's record is written from here while the sessions may still be in
// the middle of a request, and the process ends.
void stop_now(HandStop& hs, bool closing) {
  std::unique_lock<std::mutex> end(hs.end_lock);
  if (hs.ended) {
    // The run is ending by itself: its record and status stand, unless its end hangs (an alert
    // that a stuck page holds up), which the operator has asked not to wait for.
    if (!hs.done.wait_for(end, kAlertsTime, [&] { return hs.run_done; })) {
      hold_log();
      platform::stop_request_handled();
      std::_Exit(exit_stopped);
    }
    platform::stop_request_handled();
    return;
  }
  hs.ended = true;
  std::string message = std::string("Работа прервана оператором");
  if (hs.sessions_open) {
    Browsers& b = *hs.browsers;
    RunState& first = *b.sessions[0];
    RunShared& shared = *first.shared;
    shared.stopping = true;
    // No field after this one: the value file ends where the stop found it, and a row whose line
    // is in it is done.
    if (first.getvaluetofile) hold_value_file(first.getvalue_file);
    std::vector<RunState*> sessions;
    for (auto& s : b.sessions) sessions.push_back(s.get());
    // One look at every session's row, the failed ones and the list, under the locks their
    // writers take: each row is found in one place only.
    std::vector<ResumeRows> rows;
    std::vector<FailedRow> failed;
    std::string in_hand;
    {
      std::unique_lock<std::mutex> queue_lock(hs.queue->lock);
      std::lock_guard<std::mutex> shared_lock(shared.lock);
      rows = rows_not_done_locked(sessions, *hs.queue, true);
      failed = shared.failed;
      for (const ResumeRows& r : rows)
        if (r.id && r.end != ResumeRows::to_the_end)
          in_hand += (in_hand.empty() ? "" : ", ") + *r.id + " (строка " +
                     std::to_string(r.line) + " списка ID)";
      if (!in_hand.empty())
        message += ": брошены страницы ID " + in_hand;
      else if (shared.last_done_line > 0)
        message += " после ID " + shared.last_done_id + " (строка " +
                   std::to_string(shared.last_done_line) + " списка ID)";
      else
        message += " до первой записи";
    }
    RunOutcome outcome;
    outcome.exit_status = exit_stopped;
    outcome.ending = "Работа прервана оператором";
    outcome.stop_reason = message;
    const auto [name, ids] = save_resume_file(first.position.dir, first.position.stem,
                                              first.position.idlist, rows);
    outcome.remaining_file = name;
    outcome.not_reached = static_cast<long long>(ids);
    outcome.failed_file = save_failed_rows(first.position, failed);
    run_finished(first, RunPhase::stopped);
    if (hs.queue->walked) write_report(first, *hs.settings, outcome);
    if (!closing) alerts_in_time(b, *hs.settings, kStoppedByHand);
  }
  error(message);
  hold_log();
  platform::stop_request_handled();
  // Not exit(): the sessions' threads are still at work, and nothing of theirs may run on.
  std::_Exit(exit_stopped);
}

void after_the_pages(HandStop& hs) {
  std::lock_guard<std::mutex> end(hs.end_lock);
  if (hs.ended) return;
  Browsers& b = *hs.browsers;
  RunShared& shared = *b.sessions[0]->shared;
  shared.stopped_by_hand = true;
  shared.stopping = true;
  platform::print_line(
      "Остановка после текущей страницы. Чтобы прервать сразу, нажмите Ctrl+C ещё раз.");
  platform::set_title("Tarvik: остановка после текущей страницы");
}

void watch(HandStop& hs) {
  platform::StopState seen;
  while (!hs.finished) {
    const platform::StopState now = platform::wait_for_stop_change(seen, 200ms);
    if (now == seen) continue;
    seen = now;
    // Before the first page there is no page to finish.
    if (now.level == platform::StopLevel::now || !hs.pages_begun) stop_now(hs, now.closing);
    if (now.level == platform::StopLevel::after_page) after_the_pages(hs);
  }
}

}  // namespace

void start_stop_watch(HandStop& hs) {
  try {
    platform::install_stop_handlers();
  } catch (const Failure& e) {
    error(std::string("Остановка по Ctrl+C недоступна: ") + e.what());
    return;
  }
  hs.watcher = std::thread(watch, std::ref(hs));
}

void claim_run_end(HandStop& hs) {
  std::lock_guard<std::mutex> lock(hs.end_lock);
  hs.ended = true;
}

void run_end_written(HandStop& hs) {
  {
    std::lock_guard<std::mutex> lock(hs.end_lock);
    hs.ended = true;
    hs.run_done = true;
  }
  hs.done.notify_all();
}

void end_stop_watch(HandStop& hs) {
  run_end_written(hs);
  hs.finished = true;
  if (hs.watcher.joinable()) hs.watcher.join();
}
