#pragma once
// Records set aside as failed when the run goes on past them: their evidence and rows, the file
// that lists them for a second run, and the browser brought back for the next record.

#include <string>

#include "run/run_state.h"

// "ID 12 (строка 12 списка ID)" for the record `p` is on.
std::string where(const RunProgress& p);

// Called under the failed records' lock, where a stop at once takes the records in hand as they
// stand: once it has (it closed the session's requests), throws webdriver::Halted, since the
// record is the stop's, abandoned in the resume file, and the session keeps nothing of it.
void unless_taken_by_the_stop(RunState& state);

// Sets the record aside, once the session came back to a window that is there
// (come_back_to_a_window): its ERROR entry, its evidence pair "<stem>_error_<line>", no line in the
// value file, its row among the failed. Returns how many records have now failed one after
// another; throws webdriver::Halted when a stop at once took the record meanwhile.
int set_aside(RunState& state, const RecordEnd& end);

// The next record must find the browser as a record's page leaves it when all goes well: no
// dialog of the page open, no frame entered, one window only, the one the session began in or,
// when the command file closed that one, the one it works in now. Throws Failure.
void restore_browser(RunState& state);

// When the record failed in a window that is no more (a popup that closed itself), the session
// goes to the window it comes back to, so that the evidence and the alerts reach a page that is
// there. Nothing is thrown.
void come_back_to_a_window(RunState& state);

// "<stem>_failed.txt": the failed records' rows as they stand in the list, so that naming it as
// `idlistfile` works exactly those again. Returns its name, empty when no record failed or the
// file could not be written (an ERROR entry says so). Nothing is thrown.
std::string save_failed_file(RunState& first);

// The same for `failed`, taken by the caller: `p` gives the folder, the stem and the list.
std::string save_failed_rows(const RunProgress& p, const std::vector<FailedRow>& failed);
