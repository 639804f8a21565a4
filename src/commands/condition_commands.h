#pragma once
// The conditions that open a block of rows, and the row that fails a record on purpose.

#include <string>

#include "run/run_state.h"

inline const char* const kRecordFault = "ошибказаписи";

// What a condition found and the one INFO entry that says so.
struct Decision {
  bool holds = false;
  std::string entry;
};

// The decision of "еслиесть" (`present_wanted`) or "еслинет" once the element at `xpath` was
// found within `timeout` (the field as written) or not.
Decision element_decision(const std::string& keyword, bool present_wanted, const std::string& xpath,
                          const std::string& timeout, bool found);

// The decision of "еслиравно": the texts are equal exactly, case and blanks included.
Decision equal_decision(const std::string& text1, const std::string& text2);

// The decision of "еслисодержит": `text` holds `part` exactly, case and blanks included.
Decision contains_decision(const std::string& text, const std::string& part);

// "еслиесть" / "еслинет": waits up to `timeout` seconds in the current frame for an element at
// `xpath`, writes the decision's entry and returns whether the block runs. Only the element's
// absence is a "no": an XPath the browser rejects, a window that is gone or a dialog in the way
// is a stop, like the failure of any other command.
bool ifexists(RunState& state, const std::string& xpath, const std::string& timeout);
bool ifnotexists(RunState& state, const std::string& xpath, const std::string& timeout);

// "еслиравно": writes the decision's entry and returns whether the block runs.
bool ifequal(RunState& state, const std::string& text1, const std::string& text2);

// "еслисодержит": writes the decision's entry and returns whether the block runs.
bool ifcontains(RunState& state, const std::string& text, const std::string& part);

// "ошибказаписи": fails the record with `text`, as a failed command does. Never returns.
[[noreturn]] void recordfault(RunState& state, const std::string& text);
