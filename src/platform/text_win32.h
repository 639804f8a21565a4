#pragma once
// Shared by the Win32 seam files only: the conversions between the program's UTF-8 and the wide
// and code-page texts of the Windows API.

#include <windows.h>

#include <string>
#include <string_view>

namespace platform::win32 {

// UTF-8 to UTF-16 for the wide-character API; malformed bytes become "?".
std::wstring to_wide(std::string_view utf8);

std::string from_wide(std::wstring_view wide);

// UTF-8 to the bytes of `code_page`, one "?" for each character the code page lacks.
std::string to_code_page(std::string_view utf8, UINT code_page);

// Bytes of `code_page` to UTF-8, one "?" for each byte (or byte pair) the code page leaves
// undefined.
std::string from_code_page(std::string_view bytes, UINT code_page);

// The system's own wording of an error code, in UTF-8, without the final full stop.
std::string error_text(DWORD code);

}  // namespace platform::win32
