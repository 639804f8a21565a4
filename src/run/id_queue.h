#pragma once
// The ID list, handed out one row at a time to whichever session is free, and the rows a stopped
// run leaves undone.

#include <cstddef>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "commands/row_reader.h"
#include "run/resume_file.h"
#include "run/run_state.h"

struct IdQueue {
  std::mutex lock;  // guards everything below
  RowReader ids;
  bool open = false;  // the list is being walked: a stop leaves a resume file
  bool walked = false;  // the list was opened: the run reached its records
  std::size_t last_line = 0;
  // A row that could not be read: no row from it on was handed out.
  std::optional<ResumeRows> unreadable;
};

// Opens the ID list at `path` for the sessions of `sessions`. Throws Failure.
void open_id_queue(IdQueue& q, const std::string& path,
                   const std::vector<RunState*>& sessions);

// The next ID for `state`, or nothing when the list is done or the run stops. A row that cannot
// be read stops the record (RecordStopped).
std::optional<std::string> take_id(RunState& state, IdQueue& q);

// Every list is walked to its end: nothing is left to resume from.
void close_id_queue(IdQueue& q);

// The rows without a complete line once every session is back: the rows the sessions had in hand
// when they stopped, and the rest of the list from where the queue stands.
std::vector<ResumeRows> rows_not_done(const std::vector<RunState*>& sessions, IdQueue& q);

// The same while the sessions may still be at work: the caller holds q.lock and the failed
// records' lock, and, with `leave_out_written`, the value file's lock, so that a row whose line reached the
// file is not also left to resume.
std::vector<ResumeRows> rows_not_done_locked(const std::vector<RunState*>& sessions, IdQueue& q,
                                             bool leave_out_written);
