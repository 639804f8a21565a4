#pragma once
// Tabs and pauses. They handle no failure of their own: a failure reaches the run driver.

#include "run/run_state.h"

// Pauses `timeout` seconds, then switches to the tab at `tabIndex` (negative: from the end).
void gotoTab(RunState& state, long long timeout, long long tabIndex);

// Pauses `timeout` seconds, closes the tab the session is on and switches to the first one left.
// `tabIndex` is named in the INFO entry only.
void closeTab(RunState& state, long long timeout, long long tabIndex);

// Pauses `timeout` whole seconds.
void sleep(RunState& state, long long timeout);
