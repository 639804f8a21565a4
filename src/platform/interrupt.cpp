#include "platform/interrupt.h"

#include <atomic>
#include <condition_variable>
#include <mutex>

namespace platform {
namespace {

// The whole stop state and the number of events so far in one word, so that a signal handler
// moves it with one compare-and-swap and a reader never sees a level from one event with the
// closing flag of another.
constexpr unsigned kLevelMask = 0x3;
constexpr unsigned kClosingBit = 0x4;
constexpr unsigned kCountShift = 3;

std::atomic<unsigned> g_word{0};
static_assert(std::atomic<unsigned>::is_always_lock_free,
              "a signal handler may touch only lock-free atomics");

// The number of events that had arrived when the run last called stop_request_handled().
std::atomic<unsigned> g_handled{0};

StopState unpack(unsigned word) {
  StopState s;
  s.level = static_cast<StopLevel>(word & kLevelMask);
  s.closing = (word & kClosingBit) != 0;
  return s;
}

unsigned pack(StopState s, unsigned count) {
  return static_cast<unsigned>(s.level) | (s.closing ? kClosingBit : 0u) | (count << kCountShift);
}

// Never destroyed: a console handler thread may still wake the watchers while the process
// runs its exit.
struct Watchers {
  std::mutex mutex;
  std::condition_variable changed;
};

Watchers& watchers() {
  static Watchers* const w = new Watchers;
  return *w;
}

// A condition variable adds the time-out to the present time; the largest durations overflow.
std::chrono::milliseconds bounded(std::chrono::milliseconds timeout) {
  const std::chrono::milliseconds longest = std::chrono::hours(24 * 365);
  return timeout < longest ? timeout : longest;
}

}  // namespace

StopState next_stop_state(StopState state, StopEvent event) {
  switch (event) {
    case StopEvent::interrupt:
      // The first request lets the pages in hand finish; the operator who asks again means it.
      state.level = state.level == StopLevel::none ? StopLevel::after_page : StopLevel::now;
      break;
    case StopEvent::terminate:
      state.level = StopLevel::now;
      break;
    case StopEvent::console_closed:
      state.level = StopLevel::now;
      state.closing = true;
      break;
  }
  return state;
}

StopState stop_state() { return unpack(g_word.load()); }

StopState wait_for_stop_change(StopState seen, std::chrono::milliseconds timeout) {
  Watchers& w = watchers();
  std::unique_lock<std::mutex> lock(w.mutex);
  w.changed.wait_for(lock, bounded(timeout), [&] { return !(stop_state() == seen); });
  return stop_state();
}

void stop_request_handled() {
  // Every event that has arrived by now counts as handled. An event that came while the run was
  // writing the record of an earlier one is counted too; its window is the few instructions
  // between the run's last look at the state and this call.
  const unsigned count = g_word.load() >> kCountShift;
  unsigned handled = g_handled.load();
  while (handled < count && !g_handled.compare_exchange_weak(handled, count)) {
  }
  stop_detail::wake_stop_watchers();
}

void raise_stop_event(StopEvent event) {
  stop_detail::record_stop_event(event);
  stop_detail::wake_stop_watchers();
}

namespace stop_detail {

unsigned record_stop_event(StopEvent event) noexcept {
  unsigned word = g_word.load();
  for (;;) {
    const unsigned count = (word >> kCountShift) + 1;
    if (g_word.compare_exchange_weak(word, pack(next_stop_state(unpack(word), event), count)))
      return count;
  }
}

void wake_stop_watchers() {
  Watchers& w = watchers();
  // Taking the lock orders this wake after any watcher's look at the state: one that looked
  // before the change is already waiting, and so is woken.
  { std::lock_guard<std::mutex> lock(w.mutex); }
  w.changed.notify_all();
}

void wait_until_stop_handled(unsigned event_number, std::chrono::milliseconds timeout) {
  Watchers& w = watchers();
  std::unique_lock<std::mutex> lock(w.mutex);
  w.changed.wait_for(lock, bounded(timeout), [&] { return g_handled.load() >= event_number; });
}

}  // namespace stop_detail

}  // namespace platform
