#pragma once
// The operator stops a batch by hand. A first Ctrl+C (Ctrl+Break) lets every session finish the
// page it is on and hands out no further ID; a second one, SIGTERM or SIGHUP, or a console that
// closes, stops at once: the pages in hand are abandoned, their rows go into the resume file, and
// the process ends within seconds whatever the browser is doing.

#include <atomic>
#include <mutex>
#include <thread>

#include "run/id_queue.h"
#include "run/sessions.h"
#include "run/settings.h"

// What the watcher needs to end the run by itself.
struct HandStop {
  Browsers* browsers = nullptr;
  IdQueue* queue = nullptr;
  const RunSettings* settings = nullptr;
  // Held by the run's own end and by a stop at once: one of them writes the end, not both.
  std::mutex end_lock;
  bool ended = false;  // under end_lock
  std::atomic<bool> sessions_open{false};  // the browsers are up and `browsers` may be used
  std::atomic<bool> pages_begun{false};    // a first request now waits for the pages in hand
  std::atomic<bool> finished{false};       // the watcher may go
  std::thread watcher;
};

// Installs the handlers and starts the watcher. A system that refuses the handlers gets an ERROR
// entry; the run goes on without them.
void start_stop_watch(HandStop& hs);

// The run has ended by itself: the watcher goes.
void end_stop_watch(HandStop& hs);
