#pragma once
// One record's page: it is opened, checked for the browser's error page and for an expired web
// session, the command file is carried out on it, and its line of the value file is ended.

#include <string>

#include "run/run_state.h"
#include "run/settings.h"

// Works the page of `id`. Returns when its commands are done; a stop on the way throws
// RecordStopped, and a failure that no command handles is thrown on as it is.
void page_step(RunState& state, const RunSettings& settings, const std::string& id);
