#pragma once
// OS seam: the system's default text encoding (the ANSI code page on Windows, the locale's codeset
// on POSIX). Inside the program every text is UTF-8; these two calls are used only at the edges of
// the settings file, the run log and the value file.

#include <string>
#include <string_view>

namespace platform {

// Bytes in the system encoding to UTF-8. Bytes the encoding does not define become "?".
std::string system_to_utf8(std::string_view bytes);

// UTF-8 to the system encoding. A character the encoding cannot represent becomes "?".
std::string utf8_to_system(std::string_view utf8);

// Bytes of a file that is not UTF-8 (a list Excel saved as plain CSV) to UTF-8: the ANSI code page
// on Windows; on POSIX the locale's code set, or Windows-1251 where the locale is UTF-8 (such a
// file can only come from a Russian Windows). Bytes the code page does not define become "?".
std::string ansi_to_utf8(std::string_view bytes);

// Settles what the conversions read from the process once (the locale's code set on POSIX), so
// that threads started later only read it.
void settle_system_encoding();

}  // namespace platform
