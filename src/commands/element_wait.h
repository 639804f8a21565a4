#pragma once
// The element wait that every element command starts with.

#include <algorithm>
#include <atomic>
#include <chrono>
#include <optional>
#include <string>

#include "browser/webdriver.h"
#include "failure.h"

// The element did not come (or meet its condition) within the time-out. The reads take this, and
// only this, for a value that is not there; any other failure means the page or the session is
// not what the command file expects.
struct ElementNotFound : Failure {
  using Failure::Failure;
};

// A wait that was told to give up (the run is stopping) before its element came.
struct WaitGivenUp : Failure {
  using Failure::Failure;
};

enum class WaitCondition {
  present,    // an element the XPath selects exists
  clickable,  // the first element the XPath selects is displayed and enabled
};

// A time-out field as seconds: a decimal number with "." for fractions, blanks around allowed.
// Empty when the field is not a finite number.
std::optional<double> parse_timeout(const std::string& field);

// Displayed and enabled, as the driver judges them.
bool clickable(webdriver::Session& s, const webdriver::Element& el);

// Returns the first element the XPath selects once `condition` holds. Throws ElementNotFound whose
// text is `message` when `timeout` seconds pass (a time-out of 0 checks once), and at once a plain
// Failure, with the browser's reason added, when the browser rejects the XPath or the session
// fails. An open page dialog and a browser that is gone pass as the DialogOpen and BrowserGone
// they are. With `give_up`, the wait throws WaitGivenUp within about a second of its being set.
webdriver::Element element_wait(webdriver::Session& s, const std::string& xpath, double timeout,
                                WaitCondition condition, const std::string& message,
                                const std::atomic<bool>* give_up = nullptr);

// The same with the time-out as the command file's field; a field that is not a number fails
// like a time-out (ElementNotFound).
webdriver::Element element_wait(webdriver::Session& s, const std::string& xpath,
                                const std::string& timeout, WaitCondition condition,
                                const std::string& message);

// The failure text of a time-out field that is not a number.
std::string timeout_not_a_number(const std::string& message, const std::string& timeout);

// Waits as element_wait does, then runs `act(element, deadline)`, the deadline being the end of
// the command's own time-out. A form that redraws itself may replace the element between the find
// and the action (the driver then reports it stale): while the time-out lasts, the same XPath is
// waited for again and the whole action done on the new element; once it is over, the stale
// failure passes on. An element that is not replaced costs not one request more.
template <class Act>
void act_on_element(webdriver::Session& s, const std::string& xpath, const std::string& timeout,
                    WaitCondition condition, const std::string& message, Act&& act) {
  using clock = std::chrono::steady_clock;
  const std::optional<double> seconds = parse_timeout(timeout);
  if (!seconds) throw ElementNotFound(timeout_not_a_number(message, timeout));
  const clock::time_point deadline =
      clock::now() + std::chrono::duration_cast<clock::duration>(
                         std::chrono::duration<double>(std::max(0.0, std::min(*seconds, 1e9))));
  double wait = *seconds;
  for (;;) {
    const webdriver::Element el = element_wait(s, xpath, wait, condition, message);
    try {
      act(el, deadline);
      return;
    } catch (const webdriver::StaleElement&) {
      if (clock::now() >= deadline) throw;
    }
    wait = std::chrono::duration<double>(deadline - clock::now()).count();
  }
}

// Returns once no element the XPath selects is displayed, looking inside the page as the element
// wait does (a time-out of 0 looks once). Throws ElementNotFound whose text is `message` when
// `timeout` seconds pass with one still displayed (a field that is not a number fails the same
// way), and a plain Failure, with the browser's reason added, when the browser rejects the XPath.
void wait_until_gone(webdriver::Session& s, const std::string& xpath, const std::string& timeout,
                     const std::string& message);
