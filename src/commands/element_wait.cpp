#include "commands/element_wait.h"

#include <charconv>
#include <chrono>
#include <cmath>
#include <thread>

#include "failure.h"

std::optional<double> parse_timeout(const std::string& field) {
  std::size_t b = 0, e = field.size();
  while (b < e && (field[b] == ' ' || field[b] == '\t')) ++b;
  while (e > b && (field[e - 1] == ' ' || field[e - 1] == '\t')) --e;
  if (b < e && field[b] == '+') ++b;
  double value = 0;
  const auto [end, ec] = std::from_chars(field.data() + b, field.data() + e, value);
  if (b == e || ec != std::errc() || end != field.data() + e || !std::isfinite(value))
    return std::nullopt;
  return value;
}

namespace {

// Not there yet, or replaced between the find and the look: both are worth another look.
// Anything else (a malformed XPath, a driver or browser that has gone) never gets better.
bool worth_another_look(const Failure& f) {
  const std::string text = f.what();
  return text.rfind("no such element", 0) == 0 || text.rfind("stale element reference", 0) == 0;
}

// One look at the page: the element when the condition holds, nothing when not yet.
std::optional<webdriver::Element> check(webdriver::Session& s, const std::string& xpath,
                                        WaitCondition condition) {
  const webdriver::Element el = webdriver::find_element(s, xpath);
  if (condition == WaitCondition::clickable &&
      !(webdriver::element_displayed(s, el) && webdriver::element_enabled(s, el)))
    return std::nullopt;
  return el;
}

}  // namespace

webdriver::Element element_wait(webdriver::Session& s, const std::string& xpath, double timeout,
                                WaitCondition condition, const std::string& message) {
  using clock = std::chrono::steady_clock;
  const auto deadline =
      clock::now() + std::chrono::duration_cast<clock::duration>(std::chrono::duration<double>(
                         std::max(0.0, std::min(timeout, 1e9))));
  for (;;) {
    try {
      if (auto el = check(s, xpath, condition)) return *el;
    } catch (const Failure& f) {
      if (!worth_another_look(f)) throw Failure(message + ": " + f.what());
    }
    if (clock::now() >= deadline) throw Failure(message);
    // Each look is itself a round trip of a few milliseconds; a short pause between looks keeps
    // the reaction within tens of milliseconds without flooding the driver.
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

webdriver::Element element_wait(webdriver::Session& s, const std::string& xpath,
                                const std::string& timeout, WaitCondition condition,
                                const std::string& message) {
  const std::optional<double> seconds = parse_timeout(timeout);
  if (!seconds) throw Failure(message + " (время ожидания «" + timeout + "» не является числом)");
  return element_wait(s, xpath, *seconds, condition, message);
}
