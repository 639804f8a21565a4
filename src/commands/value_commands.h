#pragma once
// The commands that read values from the page. None of them stops the run.

#include <string>

#include "run/run_state.h"

// "Объект " + xpath + " не найден в процедуре getvalue!"
std::string not_found_text(const std::string& xpath);

// The element's rendered text, or the not-found text after logging the failure.
std::string gettextvalue(RunState& state, const std::string& xpath, const std::string& timeout);

// The element's current value (its value property, else its value attribute), or the not-found
// text after logging the failure.
std::string getvalue(RunState& state, const std::string& xpath, const std::string& timeout);

// Reads cells xpath_begin + n + xpath_tail from n = startposition on until the first that does
// not come; writes its own INFO entry with the count. `startposition` is a whole number.
void getallcolumnvaluefromtable(RunState& state, const std::string& xpath_begin,
                                const std::string& xpath_tail, const std::string& timeout,
                                const std::string& startposition);
