#pragma once
// The element wait that every element command starts with.

#include <optional>
#include <string>

#include "browser/webdriver.h"

enum class WaitCondition {
  present,    // an element the XPath selects exists
  clickable,  // the first element the XPath selects is displayed and enabled
};

// A time-out field as seconds: a decimal number with "." for fractions, blanks around allowed.
// Empty when the field is not a finite number.
std::optional<double> parse_timeout(const std::string& field);

// Displayed and enabled, as the driver judges them.
bool clickable(webdriver::Session& s, const webdriver::Element& el);

// Returns the first element the XPath selects once `condition` holds. Throws Failure whose text
// is `message` when `timeout` seconds pass (a time-out of 0 checks once), and at once, with the
// browser's reason added, when the browser rejects the XPath or the session fails. An open page
// dialog passes as the DialogOpen it is.
webdriver::Element element_wait(webdriver::Session& s, const std::string& xpath, double timeout,
                                WaitCondition condition, const std::string& message);

// The same with the time-out as the command file's field; a field that is not a number fails
// like a time-out.
webdriver::Element element_wait(webdriver::Session& s, const std::string& xpath,
                                const std::string& timeout, WaitCondition condition,
                                const std::string& message);
