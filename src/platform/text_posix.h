#pragma once
// Shared by the POSIX seam files and their tests: the conversions between the program's UTF-8 and
// the bytes of a named code set, independent of the locale the process runs in.

#include <string>
#include <string_view>

namespace platform::posix {

// UTF-8 to the bytes of `codeset` (an iconv name), one "?" for each character the code set
// lacks. An empty `codeset`, or one iconv does not know, means UTF-8.
std::string to_code_set(std::string_view utf8, const std::string& codeset);

// Bytes of `codeset` to UTF-8, one "?" for each byte the code set leaves undefined.
std::string from_code_set(std::string_view bytes, const std::string& codeset);

// The OS's text for errno value `err`, in UTF-8; unlike strerror, safe from any thread.
std::string error_text(int err);

}  // namespace platform::posix
