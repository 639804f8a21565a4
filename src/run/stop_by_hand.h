#pragma once
// The operator stops a batch by hand. A first Ctrl+C (Ctrl+Break) lets every session finish the
// page it is on and hands out no further ID; a second one, SIGTERM or SIGHUP, or a console that
// closes, stops at once: the pages in hand are abandoned, their rows go into the resume file, and
// the process ends within seconds whatever the browser is doing.

#include <atomic>
#include <condition_variable>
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
  // One of the run's own end and a stop at once writes the end, never both: `ended` is claimed
  // under the lock, and `run_done` tells a stop that came meanwhile that the end is written.
  std::mutex end_lock;
  std::condition_variable done;
  bool ended = false;
  bool run_done = false;
  std::atomic<bool> sessions_open{false};  // the browsers are up and `browsers` may be used
  std::atomic<bool> pages_begun{false};    // a first request now waits for the pages in hand
  std::atomic<bool> finished{false};       // the watcher may go
  std::thread watcher;
};

// Installs the handlers and starts the watcher. A system that refuses the handlers gets an ERROR
// entry; the run goes on without them.
void start_stop_watch(HandStop& hs);

// The run ends by itself from here on (its end, or a start-up failure that ends what it
// started): the watcher no longer touches the sessions. Blocks while a stop at once is writing.
void claim_run_end(HandStop& hs);

// The run's own end is written.
void run_end_written(HandStop& hs);

// The watcher goes.
void end_stop_watch(HandStop& hs);
