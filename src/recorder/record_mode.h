#pragma once
// The recording mode: instead of the batch, one browser opens the page of the list's first ID and
// the operator's own work on it is written as a command file that runs the batch.

#include <string>

#include "run/settings.h"

// The modifier key of a click that records a read; the console and the guide name it.
inline constexpr const char* kReadModifier = "Alt";

// Records into `settings.recordcommands` until the operator presses «Готово» on the page's
// panel, presses Ctrl+C, or closes the browser. Returns the exit status; a start-up failure
// throws RunEnded as the batch's do. `stem` names the run's other files.
int record_commands(const RunSettings& settings, const std::string& dir, const std::string& stem);
