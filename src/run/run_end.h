#pragma once
// Where a record's end decides what the run does next, and where the run ends: the stop's record
// (its evidence, the resume file, the summary, the alerts, the last entry) and the exit status,
// written in one place whatever the number of sessions.

#include <string>

#include "run/id_queue.h"
#include "run/run_state.h"
#include "run/sessions.h"
#include "run/settings.h"

// A start-up failure after the banner: the console and the log both say what happened.
[[noreturn]] void not_started(const std::string& message);

// The end of a record that failed in a way nothing else caught: the same record as for a stop.
RecordEnd unexpected_end(const std::string& what);

// `state`'s record has ended as `end` says. Returns true when the session goes on with the next
// ID. Nothing is thrown but webdriver::Halted, once a stop at once has taken the session's
// record; its entries carry the calling thread's session number.
bool record_ended(RunState& state, const RecordEnd& end);

// The session found the list done (not stopped): a dialog its last page's last command opened
// has met no command, so the run did not end as the command file meant, and stops.
void list_done(RunState& state);

struct EndClaim;

// Every session is back: writes the run's end (end_writer.h) and returns the exit status. `q` is
// the ID list, open while it was being walked; `claim` is the end's, taken by the caller.
int end_run(Browsers& b, IdQueue& q, const RunSettings& settings, EndClaim& claim);
