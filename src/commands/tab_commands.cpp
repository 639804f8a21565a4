/*
 * Moves the browser session between tabs, closes tabs and pauses. Both tab commands pause before
 * they ask for the window handles, so tabs that open or close during the pause are counted.
 */
#include "commands/tab_commands.h"

#include <chrono>
#include <thread>

#include "failure.h"

namespace {
void pause_seconds(long long seconds) {
  if (seconds > 0) std::this_thread::sleep_for(std::chrono::seconds(seconds));
}
}  // namespace

void gotoTab(RunState& state, long long timeout, long long tabIndex) {
  pause_seconds(timeout);
  const auto handles = webdriver::window_handles(state.browser);
  const long long count = static_cast<long long>(handles.size());
  // A negative index counts back from the end: with three tabs, -1 gives 2 and -3 gives 0, while
  // -4 gives -1 and is refused below, as is 3.
  const long long at = tabIndex < 0 ? count + tabIndex : tabIndex;
  if (at < 0 || at >= count)
    throw Failure("перейдемнавкладку: нет вкладки с индексом " + std::to_string(tabIndex) +
                  ", открыто вкладок: " + std::to_string(count));
  webdriver::switch_to_window(state.browser, handles[static_cast<std::size_t>(at)]);
}

void closeTab(RunState& state, long long timeout, long long /*tabIndex*/) {
  pause_seconds(timeout);
  // Closing the last tab would end the browser session, and no alert could tell the operator.
  if (webdriver::window_handles(state.browser).size() <= 1)
    throw Failure("закроемвкладку: открыта только одна вкладка, закрыть её нельзя — "
                  "сессия браузера завершилась бы");
  webdriver::close_window(state.browser);
  // The handles are read again because the earlier list still held the closed tab. The session
  // stays on the closed window until it is switched, and commands sent before that would fail.
  const auto left = webdriver::window_handles(state.browser);
  if (left.empty()) throw Failure("закроемвкладку: после закрытия не осталось вкладок");
  webdriver::switch_to_window(state.browser, left.front());
}

void sleep(RunState& /*state*/, long long timeout) { pause_seconds(timeout); }
