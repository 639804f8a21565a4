#include <mutex>

#include "failure.h"
#include "platform/interrupt.h"
#include "platform/text_win32.h"

namespace platform {
namespace {

// Windows ends the process about 5 s after CTRL_CLOSE_EVENT whatever the handler does; this
// leaves the rest of that time to the process's own exit.
constexpr std::chrono::milliseconds kCloseHold{4500};

// Windows calls this on a thread of its own, made for the event, so it may block.
BOOL WINAPI on_console_event(DWORD type) {
  try {
    switch (type) {
      case CTRL_C_EVENT:
      case CTRL_BREAK_EVENT:
        stop_detail::record_stop_event(StopEvent::interrupt);
        stop_detail::wake_stop_watchers();
        return TRUE;
      case CTRL_CLOSE_EVENT:
      case CTRL_LOGOFF_EVENT:
      case CTRL_SHUTDOWN_EVENT: {
        const unsigned event_number = stop_detail::record_stop_event(StopEvent::console_closed);
        stop_detail::wake_stop_watchers();
        // Returning from the handler of these events lets Windows end the process there and
        // then: hold it until the run has written what it was doing.
        stop_detail::wait_until_stop_handled(event_number, kCloseHold);
        return TRUE;
      }
      default:
        return FALSE;
    }
  } catch (...) {
    // The state has moved if the lock failed after it; the watchers have their time-outs.
    return TRUE;
  }
}

void install() {
  // A launcher that started us in a new process group switched Ctrl+C off for us; here it is the
  // operator's way to stop the run, so it is switched back on.
  SetConsoleCtrlHandler(nullptr, FALSE);
  if (!SetConsoleCtrlHandler(on_console_event, TRUE))
    throw Failure("не удалось установить обработчик Ctrl+C: " + win32::error_text(GetLastError()));
}

}  // namespace

void install_stop_handlers() {
  static std::once_flag once;
  std::call_once(once, install);
}

}  // namespace platform
