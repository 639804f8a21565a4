#pragma once
// OS seam: the console, which shows the banner and start-up failures, and the run's progress in
// its title.

#include <string>

namespace platform {

// Writes one UTF-8 line to standard output in a form the console shows correctly.
void print_line(const std::string& utf8);

// Shows `utf8` as the console window's title; on POSIX, through the terminal's title sequence,
// and only when standard output is a terminal, so that a reader of the output sees none of it.
// A title that cannot be set is left as it is.
void set_title(const std::string& utf8);

// Where the program sits on its console.
struct ConsoleSeat {
  unsigned long processes = 0;  // processes attached to the console, this one included; 0 without
  bool input_is_console = false;
  bool output_is_console = false;
};

// This program's seat. On POSIX there is no console of its own: a terminal belongs to the shell
// that started the program and outlives it, so `processes` is 0.
ConsoleSeat console_seat();

// True when the console window closes the moment the program ends, so that a message on it
// would vanish unread: the program is alone on the console (started by a double-click) and both
// its input and output are the console's.
bool console_closes_with_program(const ConsoleSeat& seat);

// Writes `prompt` as a line and waits until the operator presses Enter or input ends.
void wait_for_enter(const std::string& prompt);

}  // namespace platform
