#pragma once

#include <string>

#include "run/run_state.h"

// The login wait: opens `url`, then waits up to `timewait` seconds until the success element is
// displayed and enabled. Returns on success; ends the run otherwise.
void waitforlogin(RunState& state, const std::string& url, int timewait);

// Runs the whole program in the working directory; returns the exit status.
int run_tarvik();
