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

bool absent(const Failure& f) { return std::string(f.what()).rfind("no such element", 0) == 0; }

// One look at the page: the element when the condition holds, nothing when not yet.
std::optional<webdriver::Element> check(webdriver::Session& s, const std::string& xpath,
                                        WaitCondition condition) {
  const webdriver::Element el = webdriver::find_element(s, xpath);
  if (condition == WaitCondition::clickable && !clickable(s, el)) return std::nullopt;
  return el;
}

// Waits inside the page for the XPath to select something, for at most `ms`: the page's own
// MutationObserver notices the element in the same task that adds it, where looking from
// outside every few milliseconds costs a round trip each time and reacts only at the next look.
// The result is the first element in document order, as Find Element would give it, or null
// when the time ran out; a node that is not an element gives a text, so the caller lets the
// driver's own find report it.
const char* const kWaitInPage = R"(
var xpath = arguments[0], ms = arguments[1], done = arguments[arguments.length - 1];
function look() {
  return document.evaluate(xpath, document, null, XPathResult.FIRST_ORDERED_NODE_TYPE, null)
      .singleNodeValue;
}
var timer = null, observer = null;
function finish(node) {
  if (observer) observer.disconnect();
  if (timer !== null) clearTimeout(timer);
  done(node === null ? null : node.nodeType === 1 ? node : 'not an element');
}
var first = look();
if (first) { finish(first); return; }
observer = new MutationObserver(function () {
  var node = look();
  if (node) finish(node);
});
observer.observe(document, {childList: true, subtree: true, attributes: true, characterData: true});
timer = setTimeout(function () { finish(null); }, ms);
)";

// Kept well under the W3C default script time-out (30 s); longer waits take several turns.
constexpr double kInPageTurnSeconds = 10;
// A wait that may be told to give up looks at its flag this often.
constexpr double kGivingUpTurnSeconds = 1;

enum class InPage { found, timed_out, unusable };

// One turn of the in-page wait. Any failure of the script itself (a page that navigates, an
// alert, a script time-out set lower than ours) only means the looks from outside go on.
InPage wait_in_page(webdriver::Session& s, const std::string& xpath, double seconds,
                    std::optional<webdriver::Element>& found) {
  try {
    const webdriver::Json v = webdriver::execute_async_script(
        s, kWaitInPage,
        webdriver::Json::array({xpath, static_cast<long long>(std::ceil(seconds * 1000))}));
    if (v.is_null()) return InPage::timed_out;
    found = webdriver::as_element(v);
    return found ? InPage::found : InPage::unusable;
  } catch (const webdriver::DialogOpen&) {
    throw;  // the page is blocked, for looks from outside as well
  } catch (const webdriver::BrowserGone&) {
    throw;
  } catch (const Failure&) {
    return InPage::unusable;
  }
}

}  // namespace

bool clickable(webdriver::Session& s, const webdriver::Element& el) {
  return webdriver::element_displayed(s, el) && webdriver::element_enabled(s, el);
}

webdriver::Element element_wait(webdriver::Session& s, const std::string& xpath, double timeout,
                                WaitCondition condition, const std::string& message,
                                const std::atomic<bool>* give_up) {
  using clock = std::chrono::steady_clock;
  const auto deadline =
      clock::now() + std::chrono::duration_cast<clock::duration>(std::chrono::duration<double>(
                         std::max(0.0, std::min(timeout, 1e9))));
  bool in_page_usable = true;
  const double turn = give_up ? kGivingUpTurnSeconds : kInPageTurnSeconds;
  for (;;) {
    if (give_up && *give_up) throw WaitGivenUp(message);
    bool not_there = false;
    try {
      if (auto el = check(s, xpath, condition)) return *el;
    } catch (const webdriver::DialogOpen&) {
      throw;  // its own text says what went wrong; the XPath has nothing to do with it
    } catch (const webdriver::BrowserGone&) {
      throw;
    } catch (const Failure& f) {
      if (!worth_another_look(f)) throw Failure(message + ": " + f.what());
      not_there = absent(f);
    }
    const auto now = clock::now();
    if (now >= deadline) throw ElementNotFound(message);
    if (not_there && in_page_usable) {
      const double left = std::chrono::duration<double>(deadline - now).count();
      std::optional<webdriver::Element> found;
      switch (wait_in_page(s, xpath, std::min(left, turn), found)) {
        case InPage::found:
          try {
            if (condition == WaitCondition::present || clickable(s, *found)) return *found;
          } catch (const webdriver::DialogOpen&) {
            throw;
          } catch (const webdriver::BrowserGone&) {
            throw;
          } catch (const Failure& f) {
            if (!worth_another_look(f)) throw Failure(message + ": " + f.what());
          }
          break;
        case InPage::timed_out:
          // The next look from outside decides, exactly as at the deadline of a polled wait.
          continue;
        case InPage::unusable:
          in_page_usable = false;
          break;
      }
    }
    // Each look is itself a round trip of a few milliseconds; a short pause between looks keeps
    // the reaction within tens of milliseconds without flooding the driver.
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

webdriver::Element element_wait(webdriver::Session& s, const std::string& xpath,
                                const std::string& timeout, WaitCondition condition,
                                const std::string& message) {
  const std::optional<double> seconds = parse_timeout(timeout);
  if (!seconds) throw ElementNotFound(timeout_not_a_number(message, timeout));
  return element_wait(s, xpath, *seconds, condition, message);
}

std::string timeout_not_a_number(const std::string& message, const std::string& timeout) {
  return message + " (время ожидания «" + timeout + "» не является числом)";
}

namespace {

// One turn of the wait for the XPath to select nothing displayed: true once none is, false when
// `ms` ran out. Displayed as a person sees it: laid out, not hidden, not fully transparent. The
// observer sees nodes and attributes change; the timer catches what only a style sheet or an
// animation changes.
const char* const kGoneInPage = R"(
var xpath = arguments[0], ms = arguments[1], done = arguments[arguments.length - 1];
function shown(el) {
  if (el.nodeType !== 1 || el.getClientRects().length === 0) return false;
  if (getComputedStyle(el).visibility !== 'visible') return false;
  for (var e = el; e && e.nodeType === 1; e = e.parentElement)
    if (getComputedStyle(e).opacity === '0') return false;
  return true;
}
function gone() {
  var all = document.evaluate(xpath, document, null, XPathResult.ORDERED_NODE_SNAPSHOT_TYPE, null);
  for (var i = 0; i < all.snapshotLength; ++i) if (shown(all.snapshotItem(i))) return false;
  return true;
}
var observer = null, ticker = null, timer = null;
function finish(result) {
  if (observer) observer.disconnect();
  if (ticker !== null) clearInterval(ticker);
  if (timer !== null) clearTimeout(timer);
  done(result);
}
function look(final) {
  var result;
  try { result = gone(); } catch (e) { finish({error: String(e && e.message || e)}); return; }
  if (result || final) finish(result);
}
look(ms <= 0);
if (ms <= 0) return;
observer = new MutationObserver(function () { look(false); });
observer.observe(document, {childList: true, subtree: true, attributes: true, characterData: true});
ticker = setInterval(function () { look(false); }, 100);
timer = setTimeout(function () { look(true); }, ms);
)";

// A look from outside, for a page where the script cannot run: every match asked in turn.
bool gone_by_looks(webdriver::Session& s, const std::string& xpath) {
  for (const auto& el : webdriver::find_elements(s, xpath))
    if (webdriver::element_displayed(s, el)) return false;
  return true;
}

}  // namespace

void wait_until_gone(webdriver::Session& s, const std::string& xpath, const std::string& timeout,
                     const std::string& message) {
  const std::optional<double> seconds = parse_timeout(timeout);
  if (!seconds) throw ElementNotFound(timeout_not_a_number(message, timeout));
  using clock = std::chrono::steady_clock;
  const auto deadline =
      clock::now() + std::chrono::duration_cast<clock::duration>(std::chrono::duration<double>(
                         std::max(0.0, std::min(*seconds, 1e9))));
  bool in_page_usable = true;
  for (;;) {
    const double left =
        std::max(0.0, std::chrono::duration<double>(deadline - clock::now()).count());
    if (in_page_usable) {
      webdriver::Json v;
      try {
        const auto ms = static_cast<long long>(std::ceil(std::min(left, kInPageTurnSeconds) * 1000));
        v = webdriver::execute_async_script(s, kGoneInPage, webdriver::Json::array({xpath, ms}));
      } catch (const webdriver::DialogOpen&) {
        throw;
      } catch (const webdriver::BrowserGone&) {
        throw;
      } catch (const Failure&) {
        // As in the element wait: a page that navigates or a lower script time-out only means
        // the looks from outside go on.
      }
      if (v.is_boolean() && v.get<bool>()) return;
      // The page refused the XPath: no look from outside would take it either.
      if (v.is_object() && v.contains("error") && v["error"].is_string())
        throw Failure(message + ": " + v["error"].get<std::string>());
      if (!v.is_boolean()) in_page_usable = false;
    }
    if (!in_page_usable) {
      try {
        if (gone_by_looks(s, xpath)) return;
      } catch (const webdriver::DialogOpen&) {
        throw;
      } catch (const webdriver::BrowserGone&) {
        throw;
      } catch (const Failure& f) {
        if (!worth_another_look(f)) throw Failure(message + ": " + f.what());
      }
    }
    if (clock::now() >= deadline) throw ElementNotFound(message);
    if (!in_page_usable) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}
