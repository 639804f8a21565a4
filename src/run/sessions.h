#pragma once
// The browser sessions of a run: their drivers and windows, the operator's one login shared among
// them, and their ending where nothing is left to show.

#include <atomic>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "browser/driver_process.h"
#include "browser/http_client.h"
#include "run/run_state.h"
#include "run/settings.h"

// The sessions of the run and the driver programs started for them.
struct Browsers {
  std::vector<std::unique_ptr<RunState>> sessions;
  std::vector<webdriver::DriverProcess> drivers;
  bool remote = false;

  Browsers() = default;
  Browsers(const Browsers&) = delete;
  Browsers& operator=(const Browsers&) = delete;
  // A Grid keeps a slot taken until its session ends, and nobody sits in front of a remote
  // window: those sessions end with the run, whichever way it ends. Local windows stay open for
  // the operator, with the run's alert in them.
  ~Browsers();
};

// Deletes every remote session of `b`; nothing is thrown.
void end_sessions(Browsers& b);

// A run that cannot start: its sessions and drivers are ended, nothing being left to look at.
void end_all(Browsers& b);

// How many sessions to start for `asked` and a list of `id_count` IDs: no more than the IDs, and
// at least one, for the login and the final alert.
int sessions_to_start(int asked, std::optional<long long> id_count);

// The profile folder of each session: with a profile and several local sessions, every session
// after the first gets a copy of its own, since a browser locks the folder it runs in. A copy
// that cannot be made is a start-up failure.
std::vector<std::string> session_profiles(const RunSettings& settings, int sessions, bool remote,
                                          const std::string& stem);

// Starts a driver (locally) and opens a maximised browser window for every session of `b`. A
// session that cannot be opened is a start-up failure, after what was started is ended.
void open_sessions(Browsers& b, const RunSettings& settings,
                   const std::optional<http::ServerAddress>& remote, const std::string& dir,
                   const std::vector<std::string>& profiles);

// The login wait: opens `url`, then waits up to `timewait` seconds until the success element is
// displayed and enabled. Returns on success; ends the record with a stop otherwise. A wait given
// `give_up` ends when that is set (the run stops meanwhile): the record is left as it stands,
// for the resume file.
void waitforlogin(RunState& state, const std::string& url, int timewait,
                  const std::atomic<bool>* give_up = nullptr);

// A login that failed: the stop, whose ERROR the run's end writes before its alert. Never
// returns.
[[noreturn]] void login_failed(RunState& state, const std::string& reason);

// The operator logs in once, in the first session's window; the other sessions take its cookies,
// and only one where they do not serve waits for a login in its own window. Returns false when a
// login failed, after that session's stop was recorded.
bool log_in_everywhere(Browsers& b, const RunSettings& settings);

// The ERROR entry that says why an alert could not be shown: `e` is what showing it threw.
std::string alert_failure(const Failure& e);

// Shows `text` in a modal alert of the current page. The text reaches the page only as the
// script's argument; on a remote server it is printed on the console too. Returns false when
// the alert could not be shown.
bool page_alert(RunState& state, const std::string& text);

// Every window shows the run's end: a stopped session's its own alert, the others `text`.
void alert_everywhere(Browsers& b, const std::string& text);
