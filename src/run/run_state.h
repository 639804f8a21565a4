#pragma once
// What lives for the whole run and what every command reaches: the session's browser, the
// value-file flag and the value file, and the critical stop that ends a run early. A run of
// several sessions has one RunState per session and one RunShared for them all.

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "browser/webdriver.h"
#include "run/progress.h"
#include "run/value_file.h"

// Where the run stands: what a stop needs to leave its evidence and a file to resume from.
struct RunProgress {
  std::string dir;     // the working folder
  std::string stem;    // the run log's file name without ".log"
  std::string idlist;  // the ID list's path while it is being walked, else empty
  // The ID-list row being worked: its first byte in the list, its line, and its ID (none for a
  // row that could not be read).
  std::uint64_t row_offset = 0;
  std::size_t row_line = 0;
  std::optional<std::string> row_id;
  // Where the row ends (its line end included), and whether its page has begun and its line in
  // the value file is not yet complete.
  std::uint64_t row_end = 0;
  bool row_open = false;
};

// What the sessions of a run share.
struct RunShared {
  std::mutex lock;  // guards progress and logins_renewed
  Progress progress;
  // Logins made again after the session expired during the run; the summary names them when
  // there were any.
  long long logins_renewed = 0;
  // Set by the first critical stop of a session: no further ID is handed out.
  std::atomic<bool> stopping{false};
  // The browsers run on a server of someone else's: the final alert goes to the console too,
  // since nobody sits in front of those windows.
  bool remote = false;
};

struct RunState {
  webdriver::Session browser;
  bool getvaluetofile = false;
  ValueFile getvalue_file;
  std::string XPATHsuccesslogin;
  std::shared_ptr<RunShared> shared = std::make_shared<RunShared>();
  RunProgress position;
  // The session's number in the run's entries, from 1; 0 in a run of one session, whose entries
  // carry none.
  int session_number = 0;
  // A session of several that stopped: its status, and the alert its window shows once the
  // other sessions have finished their pages.
  int status = 0;
  std::optional<std::string> stop_alert;
  bool read_not_found_on_page = false;  // for the summary's count of such pages
};

// Exit statuses of the program.
enum ExitStatus { exit_complete = 0, exit_stopped = 1, exit_not_started = 2 };

// Thrown to end the run; caught only at the top, so it passes every command's own handler.
struct RunEnded {
  int status;
};

inline const char* const kCriticalAlert = "Процесс прерван критической ошибкой! Детали в Log-файле";

// Shows `text` in a modal alert of the current page. The text reaches the page only as the
// script's argument. Returns false when the alert could not be shown.
bool page_alert(RunState& state, const std::string& text);

// Shows the alert, writes `message` as an ERROR entry and ends the run. Never returns.
[[noreturn]] void critical_stop(RunState& state, const std::string& alert,
                                const std::string& message);
