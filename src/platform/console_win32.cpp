#include <mutex>

#include "platform/console.h"
#include "platform/text_win32.h"

namespace platform {

// Sessions print from threads of their own; a line is never cut by another's.
static std::mutex g_out_lock;

void print_line(const std::string& utf8_text) {
  std::lock_guard<std::mutex> lock(g_out_lock);
  const HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
  if (out == nullptr || out == INVALID_HANDLE_VALUE) return;  // started without any output
  DWORD mode = 0;
  DWORD written = 0;
  if (GetConsoleMode(out, &mode)) {
    // A console shows Unicode whatever its code page; Cyrillic survives even under cp437.
    const std::wstring wide = win32::to_wide(utf8_text + "\r\n");
    WriteConsoleW(out, wide.data(), static_cast<DWORD>(wide.size()), &written, nullptr);
    return;
  }
  // Redirected output is read as the console's code page (cp866 in Russian cmd.exe); a process
  // with no console at all falls back to the ANSI code page, as Windows' own text readers do.
  UINT code_page = GetConsoleOutputCP();
  if (code_page == 0) code_page = GetACP();
  const std::string bytes = win32::to_code_page(utf8_text, code_page) + "\r\n";
  WriteFile(out, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
}

}  // namespace platform

namespace platform {

void set_title(const std::string& utf8_text) {
  SetConsoleTitleW(win32::to_wide(utf8_text).c_str());
}

ConsoleSeat console_seat() {
  ConsoleSeat seat;
  // The list itself is not needed, only its length, which is returned even when it is longer
  // than the room given.
  DWORD ids[4];
  seat.processes = GetConsoleProcessList(ids, 4);
  DWORD mode = 0;
  seat.input_is_console = GetConsoleMode(GetStdHandle(STD_INPUT_HANDLE), &mode) != 0;
  seat.output_is_console = GetConsoleMode(GetStdHandle(STD_OUTPUT_HANDLE), &mode) != 0;
  return seat;
}

void wait_for_enter(const std::string& prompt) {
  const HANDLE in = GetStdHandle(STD_INPUT_HANDLE);
  // Keys pressed while the run went on must not close the window before the message is read;
  // an Enter pressed once the prompt is shown must count.
  FlushConsoleInputBuffer(in);
  print_line(prompt);
  wchar_t c = 0;
  DWORD read = 0;
  while (ReadConsoleW(in, &c, 1, &read, nullptr) && read == 1 && c != L'\r' && c != L'\n') {
  }
}

}  // namespace platform
