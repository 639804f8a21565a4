#include "run/run_driver.h"

#include <memory>
#include <optional>
#include <thread>
#include <vector>

#include "failure.h"
#include "platform/codepage.h"
#include "platform/console.h"
#include "platform/files.h"
#include "platform/utf8.h"
#include "recorder/record_mode.h"
#include "run/id_queue.h"
#include "run/page.h"
#include "run/preflight.h"
#include "run/progress.h"
#include "run/replace_browser.h"
#include "run/run_end.h"
#include "run/run_log.h"
#include "run/sessions.h"
#include "run/stop_by_hand.h"
#include "run/settings.h"

namespace {

const char* const kBanner = "Tarvik версия 1.7 от 15 июля 2024";

// One session's worker: records until the list ends or the run stops. Each record's end goes to
// record_ended, which decides whether the session goes on, unless the record's browser was lost
// and replaced (after_lost_browser); nothing may leave the thread.
void work(RunState& state, const RunSettings& settings, IdQueue& q) {
  set_log_session(state.session_number);
  // The record in hand is done again, in a browser that replaced a lost one.
  bool again = false;
  try {
    for (bool more = true; more;) {
      RecordEnd end;
      try {
        try {
          const std::optional<std::string> id = again ? state.position.row_id : take_id(state, q);
          if (!id) {
            list_done(state);
            break;
          }
          page_step(state, settings, *id);
        } catch (const Failure& e) {
          // A failure no command handles itself (a tab that cannot be switched to, a full disk).
          critical_stop(state, kCriticalAlert, e.what());
        }
      } catch (const RecordStopped& stopped) {
        end = stopped.end;
      } catch (const webdriver::Halted&) {
        throw;
      } catch (const std::exception& e) {
        end = unexpected_end(e.what());
      } catch (...) {
        end = unexpected_end("неизвестное исключение");
      }
      const AfterLoss loss = after_lost_browser(state, end, again);
      again = loss == AfterLoss::record_again;
      if (!again) more = loss == AfterLoss::not_lost && record_ended(state, end);
    }
  } catch (const webdriver::Halted&) {
    // A stop at once took the session's record as it stood and writes the run's end: the session
    // does nothing more of its own.
  }
  set_log_session(0);
}

// The sessions work through the ID list, each on a thread of its own, one session as any other.
void work_through(Browsers& b, const RunSettings& settings, IdQueue& q) {
  std::vector<std::thread> threads;
  for (auto& s : b.sessions)
    threads.emplace_back(work, std::ref(*s), std::cref(settings), std::ref(q));
  for (auto& t : threads) t.join();
}

std::unique_ptr<RunState> session_state(const RunSettings& settings, const std::string& dir,
                                        const std::string& stem) {
  auto s = std::make_unique<RunState>();
  s->getvaluetofile = settings.getvaluetofile;
  s->XPATHsuccesslogin = settings.XPATHsuccesslogin;
  s->position.dir = dir;
  s->position.stem = stem;
  s->position.idlistheader = settings.idlistheader;
  return s;
}

// The ID list, opened once the login is done.
bool open_list(Browsers& b, IdQueue& q, const RunSettings& settings, HandStop& hs) {
  std::vector<RunState*> sessions;
  for (auto& s : b.sessions) sessions.push_back(s.get());
  try {
    open_id_queue(q, settings.idlist, sessions);
    return true;
  } catch (const Failure& e) {
    const std::string message = std::string("Не удалось открыть список ID: ") + e.what();
    claim_run_end(hs);
    platform::print_line(message);
    // One window stays, telling the operator; several are ended, as at any other start-up
    // failure after they opened.
    if (sessions.size() > 1 || b.remote)
      end_all(b);
    else
      alert_everywhere(b, kCriticalAlert);
    error(message);
    throw RunEnded{exit_not_started};
  }
}

// Whatever way run() is left, the watcher lets go of the sessions and the queue before they go.
struct EndWritten {
  HandStop& hs;
  ~EndWritten() { run_end_written(hs); }
};

int run(const std::string& dir, bool& pages_begun, HandStop& hs) {
  std::string log_path;
  try {
    log_path = open_run_log(dir);
  } catch (const Failure& e) {
    platform::print_line(std::string("Не удалось создать файл журнала: ") + e.what());
    return exit_not_started;
  }

  RunSettings settings;
  try {
    settings = read_settings("config.ini");
  } catch (const Failure& e) {
    platform::print_line(e.what());
    return exit_not_started;
  }
  // Settled before any session's thread starts, which only reads it.
  platform::settle_system_encoding();
  // A recording has no batch to stop after its pages: Ctrl+C ends it, and it watches for that.
  const bool recording = !settings.recordcommands.empty();
  if (!recording) start_stop_watch(hs);

  platform::print_line(kBanner);

  // The run log's name without its folder and ".log": the other files of the run are named
  // after it.
  const std::string stem = log_path.substr(dir.size() + 1, log_path.size() - dir.size() - 1 - 4);
  if (recording) return record_commands(settings, dir, stem);
  Browsers browsers;
  IdQueue q;
  const EndWritten end_written{hs};
  hs.browsers = &browsers;
  hs.queue = &q;
  hs.settings = &settings;
  browsers.sessions.push_back(session_state(settings, dir, stem));
  RunState& state = *browsers.sessions[0];
  RunShared& shared = *state.shared;
  show_phase(state, RunPhase::starting);
  // Before any session's thread starts.
  std::optional<long long>& id_count = shared.progress.figures.id_count;

  // No record's page may be touched by a script that cannot run, nor the browser started for it.
  try {
    id_count = check_before_start(settings, "config.ini");
  } catch (const Failure& e) {
    not_started(e.what());
  }
  const int count = sessions_to_start(settings.sessions, id_count);
  if (count < settings.sessions)
    info("Запущено сессий: " + std::to_string(count) + " из " +
         std::to_string(settings.sessions) + ", по числу ID в списке (" +
         std::to_string(id_count.value_or(0)) + ")");
  for (int i = 1; i < count; ++i) {
    browsers.sessions.push_back(session_state(settings, dir, stem));
    browsers.sessions.back()->shared = state.shared;
  }
  shared.sessions = count;
  shared.failed.continue_on_error = settings.continueonerror;
  shared.failed.stop_after_failures = settings.stopafterfailures;
  shared.failed.retry_failed = settings.continueonerror && settings.retryfailed;
  shared.report.wanted = settings.report;
  shared.whole_lines =
      lines_written_whole(count, settings.continueonerror, settings.replacebrowser);
  if (count > 1)
    for (int i = 0; i < count; ++i) browsers.sessions[static_cast<std::size_t>(i)]->session_number = i + 1;

  std::optional<http::ServerAddress> remote;
  if (!settings.remoteurl.empty()) remote = http::parse_server_url(settings.remoteurl);
  browsers.remote = remote.has_value();
  shared.remote = browsers.remote;
  const std::vector<std::string> profiles =
      session_profiles(settings, count, browsers.remote, stem);
  open_sessions(browsers, settings, remote, dir, profiles);
  if (state.getvaluetofile) {
    try {
      state.getvalue_file = create_value_file(dir);
    } catch (const Failure& e) {
      // One local window stays for the operator to see; several are ended, as when one of them
      // cannot be opened.
      claim_run_end(hs);
      if (count > 1 || browsers.remote) end_all(browsers);
      not_started(std::string("Не удалось создать файл значений: ") + e.what());
    }
    if (shared.whole_lines) {
      const ValueFile created = state.getvalue_file;
      for (auto& s : browsers.sessions) s->getvalue_file = share_value_file(created);
    }
  }
  // Only now: a stop at once writes into the value file as set up for every session.
  sessions_opened(hs.claim, browsers, settings);
  replacements_ready(browsers, hs.claim, settings, profiles, dir);

  // A login that fails stops the run before any page: there is no list to resume.
  bool logged_in = true;
  try {
    logged_in = !settings.wait_for_login || log_in_everywhere(browsers, settings);
  } catch (const webdriver::Halted&) {
    // A stop at once came during the login wait and writes the run's end.
    wait_for_stop_at_once();
  }
  if (!logged_in) return write_run_end(hs);
  pages_begun = true;
  open_list(browsers, q, settings, hs);
  hs.pages_begun = true;
  work_through(browsers, settings, q);
  return write_run_end(hs);
}

}  // namespace

int run_tarvik() {
  const std::string dir = platform::current_directory();
  bool pages_begun = false;
  // The last line: whatever escapes every handler of its own still ends the run in order, with
  // its reason in the log and on the console, instead of through std::terminate.
  std::optional<std::string> unexpected;
  int status = exit_complete;
  HandStop hs;
  try {
    status = run(dir, pages_begun, hs);
  } catch (const RunEnded& end) {
    status = end.status;
  } catch (const std::exception& e) {
    unexpected = e.what();
  } catch (...) {
    unexpected = "неизвестное исключение";
  }
  if (unexpected) {
    const std::string message = "Непредвиденная ошибка: " + utf8::sanitize(*unexpected);
    error(message);
    platform::print_line(message);
    status = pages_begun ? exit_stopped : exit_not_started;
  }
  end_stop_watch(hs);
  if (status == exit_not_started) start_up_failed();
  return status;
}
