#pragma once
// OS seam: the operator's requests to stop a run by hand — Ctrl+C, Ctrl+Break, a closed console,
// a signal from outside — as one stop state that the run watches.

#include <chrono>

namespace platform {

// `after_page`: no further ID is handed out and every session finishes the page it is on.
// `now`: stop at once.
enum class StopLevel { none, after_page, now };

// `interrupt`: SIGINT, Ctrl+C, Ctrl+Break. `terminate`: SIGTERM, SIGHUP. `console_closed`: the
// console window closed, the user logs off, the system shuts down.
enum class StopEvent { interrupt, terminate, console_closed };

// `closing`: the console is going away and Windows ends the process within seconds, so there is
// no time for alerts in the browser.
struct StopState {
  StopLevel level = StopLevel::none;
  bool closing = false;
  bool operator==(const StopState&) const = default;
};

// Pure: the state after `event` arrives in `state`.
StopState next_stop_state(StopState state, StopEvent event);

// Installs the handlers for the process (once). After this, SIGINT/SIGTERM/SIGHUP (POSIX) and the
// console control events (Windows) no longer end the process; they change the stop state. A
// SIGHUP that was ignored when the program started (nohup) stays ignored. Throws Failure when the
// system refuses.
void install_stop_handlers();

// The present state (lock-free, callable from any thread).
StopState stop_state();

// Blocks until the stop state changes from `seen` or `timeout` passes; returns the present state.
// Used by one watcher thread of the run.
StopState wait_for_stop_change(StopState seen, std::chrono::milliseconds timeout);

// The run has written its stop record: a Windows close handler that is holding the process may
// now let it end.
void stop_request_handled();

// For tests and for the run's own use: feeds an event as if it had come from the OS.
void raise_stop_event(StopEvent event);

// Between interrupt.cpp and the seam files; not for the run.
namespace stop_detail {

// Moves the stop state by `event` with lock-free atomics only, so that a signal handler may call
// it. Returns the number of events recorded so far, this one included.
unsigned record_stop_event(StopEvent event) noexcept;

// Wakes the watchers after record_stop_event; not for a signal handler (it takes a lock).
void wake_stop_watchers();

// Blocks until stop_request_handled() has been called after the event numbered `event_number`
// arrived, or `timeout` passes.
void wait_until_stop_handled(unsigned event_number, std::chrono::milliseconds timeout);

}  // namespace stop_detail

}  // namespace platform
