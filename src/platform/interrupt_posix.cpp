#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>
#include <system_error>
#include <thread>

#include "failure.h"
#include "platform/interrupt.h"
#include "platform/text_posix.h"

namespace platform {
namespace {

// The self-pipe: a signal handler may not take the watchers' lock, so it writes a byte here and
// a thread of ours wakes them.
int g_wake_pipe[2] = {-1, -1};

void on_signal(int signal_number) {
  const int saved_errno = errno;
  stop_detail::record_stop_event(signal_number == SIGINT ? StopEvent::interrupt
                                                         : StopEvent::terminate);
  const char byte = 0;
  // A full pipe already holds a wake the thread has not read; the byte is not needed then.
  const ssize_t ignored = ::write(g_wake_pipe[1], &byte, 1);
  (void)ignored;
  errno = saved_errno;
}

void pass_wakes_on() {
  char bytes[64];
  for (;;) {
    const ssize_t n = ::read(g_wake_pipe[0], bytes, sizeof bytes);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    try {
      stop_detail::wake_stop_watchers();
    } catch (...) {
      // A lock that cannot be taken leaves the watchers to their time-outs.
    }
  }
}

void handle(int signal_number) {
  struct sigaction action {};
  action.sa_handler = on_signal;
  sigemptyset(&action.sa_mask);
  // Other threads sit in blocking reads of the driver's replies; a stop request must not break
  // them with EINTR, the run ends them in its own order.
  action.sa_flags = SA_RESTART;
  if (::sigaction(signal_number, &action, nullptr) != 0)
    throw Failure("не удалось установить обработчик сигнала " + std::to_string(signal_number) +
                  ": " + posix::error_text(errno));
}

void install() {
  if (::pipe2(g_wake_pipe, O_CLOEXEC) != 0)
    throw Failure("не удалось создать канал для сигналов остановки: " + posix::error_text(errno));
  ::fcntl(g_wake_pipe[1], F_SETFL, ::fcntl(g_wake_pipe[1], F_GETFL) | O_NONBLOCK);
  try {
    std::thread(pass_wakes_on).detach();
  } catch (const std::system_error& e) {
    throw Failure("не удалось запустить поток сигналов остановки: " +
                  posix::error_text(e.code().value()));
  }
  handle(SIGINT);
  handle(SIGTERM);
  // Started under nohup, the program is meant to outlive its terminal: a hang-up ignored on
  // entry stays ignored.
  struct sigaction hangup {};
  if (::sigaction(SIGHUP, nullptr, &hangup) == 0 && hangup.sa_handler == SIG_IGN) return;
  handle(SIGHUP);
}

}  // namespace

void install_stop_handlers() {
  static std::once_flag once;
  std::call_once(once, install);
}

}  // namespace platform
