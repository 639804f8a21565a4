#pragma once
// A browser lost mid-run (its session, window, browser or driver gone) replaced by a new one set
// up as at start, and the record in hand done again in it; bounded per record and per run.

#include <chrono>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "browser/http_client.h"
#include "browser/webdriver.h"
#include "run/run_state.h"
#include "run/settings.h"

struct Browsers;
struct EndClaim;

// The run's part for replacing lost browsers. Everything but what `lock` guards is set before
// the sessions' threads start and only read after.
struct Replacements {
  int max = 5;  // maxbrowserreplacements
  std::string browser_binary;
  std::string original_profile;  // the profile config.ini names, or ""
  std::optional<http::ServerAddress> remote;
  std::string driver_program;  // the local driver's path
  std::string loginURL;        // with the login wait on, else ""
  std::string stem;
  // Session i's driver and profile are touched by session i's thread alone.
  Browsers* browsers = nullptr;
  EndClaim* claim = nullptr;          // a stop at once reaches the new browser through it
  std::vector<std::string> profiles;  // by session index; a copy made anew replaces its entry
  std::mutex lock;                    // guards count, underway and cookies
  int count = 0;                      // browsers replaced in this run
  int underway = 0;                   // browsers being replaced now
  std::vector<webdriver::Json> cookies;  // the operator's login, read once it was made
};

// Sets up the part when `settings` ask for it (else leaves the run without one), once the
// sessions are open: every session then counts every row of the lost-browser table.
void replacements_ready(Browsers& b, EndClaim& claim, const RunSettings& settings,
                        const std::vector<std::string>& profiles, const std::string& dir);

// The operator's login was made in `state`'s window: its cookies are kept for a browser that
// replaces a lost one. Does nothing in a run that replaces none; nothing is thrown.
void keep_login_cookies(RunState& state);

// What a session does after its record ended.
enum class AfterLoss {
  not_lost,      // the end goes to record_ended as it stands
  record_again,  // the browser was replaced: the record in hand is done again
  session_ends,  // the run stopped while the browser was being replaced: the record is left
};

// `state`'s record ended as `end` says; `again` tells whether it was already being done again in
// a replaced browser. A lost browser is replaced within the run's bounds; when it is not, `end`
// says why the run stops. Nothing is thrown.
AfterLoss after_lost_browser(RunState& state, RecordEnd& end, bool again);

// Browsers replaced in the run so far (0 in a run that replaces none).
int browsers_replaced(RunShared& shared);
