#include "platform/console.h"

namespace platform {

bool console_closes_with_program(const ConsoleSeat& seat) {
  // Under cmd.exe or a script the shell is on the console too; with redirected output the
  // message is in a file, and with redirected input nobody could press Enter.
  return seat.processes == 1 && seat.input_is_console && seat.output_is_console;
}

}  // namespace platform
