#include "run/stop_by_hand.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>

#include "failure.h"
#include "platform/console.h"
#include "platform/interrupt.h"
#include "run/failed_records.h"
#include "run/run_end.h"
#include "run/report_records.h"
#include "run/run_log.h"
#include "run/value_file.h"

namespace {

using namespace std::chrono_literals;

// How long a stop at once waits for the run's own last entry, or its start-up failure, before
// it ends the process without them.
constexpr auto kOwnEndTime = 1500ms;

const char* const kFirstRequest =
    "Остановка после текущей страницы. Чтобы прервать сразу, нажмите Ctrl+C ещё раз.";

[[noreturn]] void end_process(int status) {
  hold_log();
  platform::stop_request_handled();
  // Not exit(): the sessions' threads may still be at work, and nothing of theirs may run on.
  std::_Exit(status);
}

// "ID 3 (строка 3 списка ID), ID 5 (строка 5 списка ID)": the pages in hand, in list order.
std::string pages_in_hand(std::vector<ResumeRows> rows) {
  std::sort(rows.begin(), rows.end(),
            [](const ResumeRows& a, const ResumeRows& b) { return a.line < b.line; });
  std::string in_hand;
  for (const ResumeRows& r : rows)
    if (r.id && r.end != ResumeRows::to_the_end)
      in_hand += (in_hand.empty() ? "ID " : ", ID ") + *r.id + " (строка " +
                 std::to_string(r.line) + " списка ID)";
  return in_hand;
}

// The pages in hand among `rows` (the rows not done), as the report's records of the sessions
// that had them; a page whose session stopped the run on it is in the report as that stop
// already (`kept`). The caller holds the queue's lock, under which a row leaves hand.
std::vector<ReportRecord> pages_abandoned(const std::vector<RunState*>& sessions,
                                          const std::vector<ResumeRows>& rows,
                                          const std::vector<ReportRecord>& kept) {
  std::vector<ReportRecord> out;
  for (const ResumeRows& row : rows) {
    if (!row.id || row.end == ResumeRows::to_the_end) continue;
    const bool stopped_on = std::any_of(kept.begin(), kept.end(), [&](const ReportRecord& k) {
      return k.line == row.line && k.result == ReportRecord::Result::stopped;
    });
    if (stopped_on) continue;
    ReportRecord page;
    page.line = row.line;
    page.id = *row.id;
    page.result = ReportRecord::Result::abandoned;
    page.reason = "Работа прервана оператором";
    for (const RunState* s : sessions)
      if (s->position.row_line == row.line && s->position.row_id == row.id) {
        page.session = s->session_number > 0 ? s->session_number : 1;
        page.tries = s->position.retry ? 2 : 1;
      }
    out.push_back(std::move(page));
  }
  std::sort(out.begin(), out.end(),
            [](const ReportRecord& a, const ReportRecord& b) { return a.line < b.line; });
  return out;
}

// The stop at once while the sessions are at work: the run's record is written from here, the
// pages in hand abandoned, and the process ends.
[[noreturn]] void stop_the_work(HandStop& hs, bool closing) {
  Browsers& b = *hs.browsers;
  RunState& first = *b.sessions[0];
  RunShared& shared = *first.shared;
  shared.stops.stopping = true;
  // From here no session writes an entry: none of theirs may follow the stop's record.
  keep_log_to_this_thread();
  // No field after this one: the value file ends where the stop found it, and a row whose line
  // is in it is done.
  if (first.getvaluetofile) hold_value_file(first.getvalue_file);
  std::vector<RunState*> sessions;
  for (auto& s : b.sessions) sessions.push_back(s.get());
  EndRecord r;
  r.kind = EndRecord::Kind::stopped;
  r.ending = "Работа прервана оператором";
  std::string idlist;
  std::vector<ReportRecord> abandoned;
  // The records whose command had its request sent already, with what the log says of them.
  std::vector<std::pair<int, std::string>> cut_short;
  // One look at every session's row, the failed ones and the list, under the locks their
  // writers take: each row is found in one place only. The sessions' requests are closed in the
  // same look, so that what the files and the report count is what the sessions had done.
  {
    std::lock_guard<std::mutex> queue_lock(hs.queue->lock);
    std::lock_guard<std::mutex> failed_lock(shared.failed.lock);
    r.resume = rows_not_done_locked(sessions, *hs.queue, true);
    r.failed = shared.failed.rows;
    r.list_walked = hs.queue->walked;
    idlist = first.position.idlist;
    if (shared.report.wanted)
      abandoned = pages_abandoned(sessions, r.resume, kept_records(shared.report));
    for (RunState* s : sessions) {
      const std::optional<std::string> step = webdriver::close_requests(*s->gate);
      if (step && s->position.row_open)
        cut_short.emplace_back(s->session_number,
                               "Запись " + where(s->position) + " прервана на команде " + *step +
                                   ": её запрос уже отправлен в браузер; запись остаётся в файле "
                                   "оставшихся ID");
    }
  }
  // The operator looks at these pages first: what the browser did with the request is unknown.
  for (const auto& [session, text] : cut_short) {
    set_log_session(session);
    error(text);
  }
  set_log_session(0);
  // The report lists them as the pages they were: begun, and left by the operator's stop.
  for (ReportRecord& page : abandoned) keep_record(shared.report, std::move(page));
  const std::string in_hand = pages_in_hand(r.resume);
  r.stop_reason = std::string("Работа прервана оператором");
  if (!in_hand.empty()) {
    r.stop_reason += ": брошены страницы " + in_hand;
  } else {
    std::lock_guard<std::mutex> lock(shared.stops.lock);
    r.stop_reason += shared.stops.last_done_line > 0
                         ? " после ID " + shared.stops.last_done_id + " (строка " +
                               std::to_string(shared.stops.last_done_line) + " списка ID)"
                         : std::string(" до первой записи");
  }
  r.alerts.assign(b.sessions.size(), kStoppedByHand);
  RunEdges edges(b, *hs.queue, *hs.settings, hs.claim, idlist, closing, true);
  end_process(write_end(edges, std::move(r), EndMode::at_once));
}

void stop_now(HandStop& hs, bool closing) {
  EndClaim& c = hs.claim;
  std::unique_lock<std::mutex> lock(c.lock);
  c.at_once = true;
  if (c.stage == EndClaim::Stage::open) {
    if (!c.sessions_open) {
      error("Работа прервана оператором");
      end_process(exit_stopped);
    }
    c.stage = EndClaim::Stage::files;
    c.taken_over = true;
    lock.unlock();
    stop_the_work(hs, closing);
  }
  // The run is writing its own end: its files take no browser, and are let finish.
  c.changed.wait(lock, [&] { return c.stage != EndClaim::Stage::files; });
  if (c.stage == EndClaim::Stage::browsers) {
    // Its browsers may hang (an alert that a stuck page holds up): the rest is written from here,
    // within the deadline, and the end's own status stands. What the run's own thread wrote of
    // it is not written again, and from here that thread writes nothing (RunEdges).
    c.taken_over = true;
    const EndRecord r = *c.record;
    lock.unlock();
    keep_log_to_this_thread();
    RunEdges edges(*hs.browsers, *hs.queue, *hs.settings, c, "", closing, true);
    write_end_browsers(edges, r, EndMode::at_once);
    end_process(exit_status_of(r));
  }
  // Its end is written, or a start-up failure's is being written; once done, the run returns.
  if (c.changed.wait_for(lock, kOwnEndTime, [&] { return c.stage == EndClaim::Stage::written; })) {
    platform::stop_request_handled();
    return;
  }
  end_process(c.record ? exit_status_of(*c.record) : exit_stopped);
}

void after_the_pages(HandStop& hs) {
  {
    std::lock_guard<std::mutex> lock(hs.claim.lock);
    if (hs.claim.stage == EndClaim::Stage::written || hs.claim.stage == EndClaim::Stage::own)
      return;
    if (hs.claim.stage == EndClaim::Stage::open) {
      RunShared& shared = *hs.browsers->sessions[0]->shared;
      shared.stops.by_hand = true;
      shared.stops.stopping = true;
    }
  }
  // Also while the run writes its own end: the operator learns that a second request cuts it
  // short.
  platform::print_line(kFirstRequest);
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

namespace {

// Takes the end for the run's own thread as `stage`; false when a stop at once has it.
bool take_end(EndClaim& c, EndClaim::Stage stage) {
  std::lock_guard<std::mutex> lock(c.lock);
  if (c.stage != EndClaim::Stage::open) return false;
  c.stage = stage;
  return true;
}

[[noreturn]] void wait_for_the_stop() {
  // The stop at once writes the end and ends the process.
  for (;;) std::this_thread::sleep_for(std::chrono::hours(1));
}

}  // namespace

void wait_for_stop_at_once() { wait_for_the_stop(); }

void claim_run_end(HandStop& hs) {
  if (!take_end(hs.claim, EndClaim::Stage::own)) wait_for_the_stop();
}

int write_run_end(HandStop& hs) {
  if (!take_end(hs.claim, EndClaim::Stage::files)) wait_for_the_stop();
  const int status = end_run(*hs.browsers, *hs.queue, *hs.settings, hs.claim);
  {
    std::lock_guard<std::mutex> lock(hs.claim.lock);
    if (!hs.claim.taken_over) return status;
  }
  wait_for_the_stop();
}

void run_end_written(HandStop& hs) {
  {
    // A stop at once that writes the end keeps it to itself.
    std::lock_guard<std::mutex> lock(hs.claim.lock);
    if (!hs.claim.taken_over) hs.claim.stage = EndClaim::Stage::written;
  }
  hs.claim.changed.notify_all();
}

void end_stop_watch(HandStop& hs) {
  run_end_written(hs);
  hs.finished = true;
  if (hs.watcher.joinable()) hs.watcher.join();
}
