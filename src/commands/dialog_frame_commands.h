#pragma once
// The commands that answer the page's own dialogs and that move between a page and its frames.
// Any failure ends the run with a critical stop.

#include <string>

#include "run/run_state.h"

// Waits up to `timeout` seconds for a page dialog (alert, confirm, prompt), presses its OK and
// returns its text.
std::string acceptdialog(RunState& state, const std::string& timeout);

// The same, pressing Cancel (an alert has only OK, which this presses).
std::string dismissdialog(RunState& state, const std::string& timeout);

// Waits for the frame element at `xpath` to be present; the commands after it look inside that
// frame's document, until leaveFrame or the next page.
void gotoFrame(RunState& state, const std::string& xpath, const std::string& timeout);

// The commands after it look in the top document of the tab again.
void leaveFrame(RunState& state);

// Returns the text of the dialog once one is open; throws Failure naming `keyword` when
// `timeout` seconds pass first (a time-out of 0 looks once) or the field is not a number.
std::string dialog_wait(webdriver::Session& s, const std::string& keyword,
                        const std::string& timeout);
