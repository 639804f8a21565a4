#pragma once
// The operator stops a batch by hand. A first Ctrl+C (Ctrl+Break) lets every session finish the
// page it is on and hands out no further ID; a second one, SIGTERM or SIGHUP, or a console that
// closes, stops at once: the pages in hand are abandoned, their rows go into the resume file, and
// the process ends within seconds whatever the browser is doing. A stop at once while the run
// writes its own end lets it finish its files and cuts its browser requests short.

#include <atomic>
#include <thread>

#include "run/end_edges.h"
#include "run/id_queue.h"
#include "run/sessions.h"
#include "run/settings.h"

// What the watcher needs to end the run by itself.
struct HandStop {
  Browsers* browsers = nullptr;
  IdQueue* queue = nullptr;
  const RunSettings* settings = nullptr;
  EndClaim claim;                        // one writer of the end: the run's own or a stop at once
  std::atomic<bool> pages_begun{false};  // a first request now waits for the pages in hand
  std::atomic<bool> finished{false};     // the watcher may go
  std::thread watcher;
};

// Installs the handlers and starts the watcher. A system that refuses the handlers gets an ERROR
// entry; the run goes on without them.
void start_stop_watch(HandStop& hs);

// The run ends by itself without a record from here on (a start-up failure that ends what it
// started): the watcher no longer touches the sessions. Blocks for good while a stop at once is
// writing the end, which ends the process.
void claim_run_end(HandStop& hs);

// The run's own end: writes it (end_run), unless a stop at once is writing it, and returns the
// exit status. Blocks for good when a stop at once takes the end over.
int write_run_end(HandStop& hs);

// The run's own thread met the sessions' requests closed by a stop at once, which writes the end
// and ends the process: blocks for good.
[[noreturn]] void wait_for_stop_at_once();

// The run is over, whatever way run() is left.
void run_end_written(HandStop& hs);

// The watcher goes.
void end_stop_watch(HandStop& hs);
