/*
 * Answers page dialogs and moves between a page and its frames. Each command runs its browser work
 * inside or_stop, which turns a Failure into a critical stop, while dialog_wait itself throws and
 * leaves that choice to its caller. The dialog commands poll until a text appears, then close the
 * dialog and return that text.
 */
#include "commands/dialog_frame_commands.h"

#include <algorithm>
#include <chrono>
#include <thread>

#include "commands/element_commands.h"
#include "commands/element_wait.h"
#include "failure.h"

namespace {

template <class Action>
void or_stop(RunState& state, Action&& action) {
  try {
    action();
  } catch (const Failure& e) {
    critical_stop(state, kCriticalAlert, e.what());
  }
}

}  // namespace

std::string dialog_wait(webdriver::Session& s, const std::string& keyword,
                        const std::string& timeout) {
  const std::optional<double> seconds = parse_timeout(timeout);
  if (!seconds) throw Failure(keyword + ": время ожидания «" + timeout + "» не является числом");
  using clock = std::chrono::steady_clock;
  // The clamp keeps the cast in range: a negative time-out becomes 0, and 1e9 seconds is 1e18
  // nanoseconds, which still fits a 64-bit count.
  const auto deadline =
      clock::now() + std::chrono::duration_cast<clock::duration>(
                         std::chrono::duration<double>(std::max(0.0, std::min(*seconds, 1e9))));
  for (;;) {
    // Looking comes before the deadline test, so a dialog already open is found even with a
    // time-out of 0.
    if (auto text = webdriver::alert_text(s)) return *text;
    if (clock::now() >= deadline)
      throw Failure(keyword + ": диалог страницы не появился за " + timeout + " с");
    // No WebDriver command waits for a dialog, and while one is open the page's own scripts stand
    // still, so looking again is the only way.
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

std::string acceptdialog(RunState& state, const std::string& timeout) {
  std::string text;
  or_stop(state, [&] {
    // The text is taken before the dialog is closed, as it cannot be read afterwards.
    text = dialog_wait(state.browser, "подтвердимдиалог", timeout);
    webdriver::accept_alert(state.browser);
  });
  return text;
}

std::string dismissdialog(RunState& state, const std::string& timeout) {
  std::string text;
  or_stop(state, [&] {
    text = dialog_wait(state.browser, "отклонимдиалог", timeout);
    webdriver::dismiss_alert(state.browser);
  });
  return text;
}

void gotoFrame(RunState& state, const std::string& xpath, const std::string& timeout) {
  or_stop(state, [&] {
    // `present` is enough: a frame need not be visible to be entered.
    act_on_element(state.browser, xpath, timeout, WaitCondition::present, xpath_message(xpath),
                   [&](const webdriver::Element& frame, auto) {
                     try {
                       webdriver::switch_to_frame(state.browser, frame);
                     } catch (const webdriver::StaleElement&) {
                       // These three are rethrown as they are, since the wrapping below would
                       // replace their type with a plain Failure.
                       throw;  // a frame the page replaced is looked for again
                     } catch (const webdriver::DialogOpen&) {
                       throw;
                     } catch (const webdriver::BrowserGone&) {
                       throw;
                     } catch (const Failure& e) {
                       // The driver's own reason ("no such frame") does not say which row's
                       // element it was.
                       throw Failure("перейдемвофрейм: не удалось перейти во фрейм " + xpath +
                                     ": " + e.what());
                     }
                   });
  });
}

void leaveFrame(RunState& state) {
  or_stop(state, [&] { webdriver::switch_to_top_document(state.browser); });
}
