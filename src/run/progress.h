#pragma once
// What the operator sees of a run while it goes and when it ends: the console's title, and the
// summary entry before the final one.

#include <chrono>
#include <deque>
#include <optional>
#include <string>
#include <vector>

struct RunState;

enum class RunPhase { starting, logging_in, working, done, stopped };

// Pages that must have passed before their pace says anything about the rest.
inline constexpr std::size_t kPagesBeforeEstimate = 3;
// How many of the last pages the pace is taken from, so that it follows a site that slows down.
inline constexpr std::size_t kPagesInPace = 10;

// The seconds the rest of the list will take when page `page` (from 1) of `id_count` begins, at
// the mean of `recent` (the seconds of the pages before it, oldest first). Empty without a count,
// or before kPagesBeforeEstimate pages have passed.
std::optional<double> seconds_left(const std::vector<double>& recent, long long page,
                                   std::optional<long long> id_count);

// "около 12 мин": a time left, rounded up.
std::string time_left_text(double seconds);

// The console title in `phase`. `page` is the page begun last (from 1, 0 before the first);
// `id_count` the IDs in the list when it could be counted and `page` has not gone past it.
std::string title_text(RunPhase phase, long long page, std::optional<long long> id_count,
                       std::optional<double> seconds_left);

// The figures of the summary entry.
struct RunFigures {
  long long pages_opened = 0;
  long long reads_not_found = 0;  // single-value reads that gave their not-found text
  long long pages_with_reads_not_found = 0;
  long long logins_renewed = 0;
  double run_seconds = 0;   // from the start of the run to the summary
  double page_seconds = 0;  // from the first page begun to the summary
  long long records_failed = 0;  // records set aside as failed, when the run goes on past them
  long long browsers_replaced = 0;  // lost browsers replaced by new ones
};

// The summary entry; the renewed logins appear only when there were some, the mean time per
// page only when a page opened.
std::string summary_text(const RunFigures& figures);

// The run's progress, kept in the run state.
struct Progress {
  using Clock = std::chrono::steady_clock;
  std::optional<long long> id_count;  // the list's non-blank rows, counted before the first page
  long long page = 0;                 // pages begun
  long long pages_opened = 0;
  long long reads_not_found = 0;
  long long pages_with_reads_not_found = 0;
  Clock::time_point started = Clock::now();
  std::deque<Clock::time_point> page_starts;  // the last kPagesInPace + 1 pages begun
  std::optional<Clock::time_point> first_page_start;
  // Since when every window waits for a login after the pages began, and how long such waits
  // took before: no page goes on meanwhile, so the mean page time leaves them out.
  std::optional<Clock::time_point> all_waiting_since;
  double login_wait_seconds = 0;
  bool finished = false;
};

// Seconds from the first page begun to `now`, without the time in which every window waited for
// a login; 0 before the first page.
double pages_seconds(const Progress& p, Progress::Clock::time_point now);

// The console title while the windows of `waiting` (session numbers; 0 for the one session of a
// run) wait for the operator to log in: it names them, so that nobody misses a window that needs
// the operator while the other sessions go on.
std::string login_wait_title(const std::vector<int>& waiting);

// The title this program set last.
std::string title_shown();

// Sets the console title for the phases without a page: starting, logging in.
void show_phase(RunState& state, RunPhase phase);

// The session's window begins, and ends, waiting for the operator's login.
void login_wait_begins(RunState& state);
void login_wait_ends(RunState& state);

// A page step begins: counts it and shows "ID k из n" with the time left.
void page_begins(RunState& state);

// The record in hand is done again from its page (its browser was replaced): its next page step
// is the same ID of the list, not one more.
void page_again(RunState& state);

// The page of the step begun last has opened.
void page_opened(RunState& state);

// A single-value read on the current page found nothing. It counts in the summary once its
// field is in the value file to stay (see reads_kept).
void read_not_found(RunState& state);

// The page's line is in the value file: its reads that found nothing count in the summary. A
// page set aside, stopped while lines are written whole, or begun again (a record done again)
// writes no line, and its reads do not count.
void reads_kept(RunState& state);

// The page is worked again from its beginning (reads_kept's opposite): its reads so far that
// found nothing no longer count.
void reads_taken_back(RunState& state);

// The run could not start: shows the stop in the title and, when the console window would close
// with the program (it was started by a double-click), keeps it until the operator presses Enter.
void start_up_failed();

// The run ends (`done` or `stopped`): writes the summary entry and shows the end in the title.
// Does nothing the second time.
void run_finished(RunState& state, RunPhase how);
