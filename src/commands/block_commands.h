#pragma once

#include <string>

#include "run/run_state.h"

// Sets every list `xpaths_dropdowns` selects to the item `value_dropdowns`, then types
// `value_edits` into every field `xpaths_edits` selects. Any failure ends the run.
void blockcycledropdownandedit(RunState& state, const std::string& timeout,
                               const std::string& xpaths_dropdowns,
                               const std::string& value_dropdowns,
                               const std::string& xpaths_edits, const std::string& value_edits);
