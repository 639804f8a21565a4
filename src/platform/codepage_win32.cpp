#include "platform/codepage.h"
#include "platform/text_win32.h"
#include "platform/utf8.h"

namespace platform {
namespace win32 {

std::wstring to_wide(std::string_view utf8_text) {
  const std::string clean = utf8::sanitize(utf8_text);
  if (clean.empty()) return {};
  const int n =
      MultiByteToWideChar(CP_UTF8, 0, clean.data(), static_cast<int>(clean.size()), nullptr, 0);
  std::wstring out(static_cast<std::size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, clean.data(), static_cast<int>(clean.size()), out.data(), n);
  return out;
}

std::string from_wide(std::wstring_view wide) {
  if (wide.empty()) return {};
  const int n = WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), nullptr,
                                    0, nullptr, nullptr);
  std::string out(static_cast<std::size_t>(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), out.data(), n,
                      nullptr, nullptr);
  return out;
}

std::string to_code_page(std::string_view utf8_text, UINT code_page) {
  // The UTF-8 code page takes no default character; the text only needs to be well-formed.
  if (code_page == CP_UTF8) return utf8::sanitize(utf8_text);
  std::string out;
  out.reserve(utf8_text.size());
  std::size_t pos = 0;
  char32_t cp;
  while (pos < utf8_text.size()) {
    const std::size_t start = pos;
    if (!utf8::decode(utf8_text, pos, cp)) {
      out += '?';
      continue;
    }
    if (cp < 0x80) {  // every ANSI and OEM code page agrees with ASCII
      out += static_cast<char>(cp);
      continue;
    }
    // One character at a time, so that a character outside the BMP gives one "?", not two.
    const std::wstring wide = to_wide(utf8_text.substr(start, pos - start));
    char buf[8];
    BOOL used_default = FALSE;
    // No best fit: "ā" must not quietly become "a" in a value the operator reads back.
    const int n =
        WideCharToMultiByte(code_page, WC_NO_BEST_FIT_CHARS, wide.data(),
                            static_cast<int>(wide.size()), buf, sizeof buf, "?", &used_default);
    if (n <= 0 || used_default)
      out += '?';
    else
      out.append(buf, static_cast<std::size_t>(n));
  }
  return out;
}

std::string from_code_page(std::string_view bytes, UINT code_page) {
  if (code_page == CP_UTF8) return utf8::sanitize(bytes);
  std::string out;
  out.reserve(bytes.size());
  for (std::size_t i = 0; i < bytes.size();) {
    const auto b = static_cast<unsigned char>(bytes[i]);
    if (b < 0x80) {
      out += static_cast<char>(b);
      ++i;
      continue;
    }
    // Unit by unit, so that an undefined byte costs one "?" and leaves the rest of the text intact.
    const std::size_t len = IsDBCSLeadByteEx(code_page, b) && i + 1 < bytes.size() ? 2 : 1;
    wchar_t wide[4];
    const int n = MultiByteToWideChar(code_page, MB_ERR_INVALID_CHARS, bytes.data() + i,
                                      static_cast<int>(len), wide, 4);
    // Windows maps the bytes its tables leave undefined (0x98 in cp1251) to the C1 controls
    // U+0080..U+009F instead of failing; no real text holds those.
    if (n <= 0 || (n == 1 && wide[0] >= 0x80 && wide[0] <= 0x9F))
      out += '?';
    else
      out += from_wide(std::wstring_view(wide, static_cast<std::size_t>(n)));
    i += len;
  }
  return out;
}

std::string error_text(DWORD code) {
  wchar_t* buffer = nullptr;
  const DWORD n = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  std::wstring text = n && buffer ? std::wstring(buffer, n) : std::wstring();
  if (buffer) LocalFree(buffer);
  while (!text.empty() && (text.back() == L'\r' || text.back() == L'\n' || text.back() == L' ' ||
                           text.back() == L'.'))
    text.pop_back();
  if (text.empty()) return "код ошибки " + std::to_string(code);
  return from_wide(text);
}

}  // namespace win32

std::string system_to_utf8(std::string_view bytes) {
  return win32::from_code_page(bytes, GetACP());
}

std::string ansi_to_utf8(std::string_view bytes) { return win32::from_code_page(bytes, GetACP()); }

std::string utf8_to_system(std::string_view utf8_text) {
  return win32::to_code_page(utf8_text, GetACP());
}

// GetACP reads no state of the process's own that a thread could see half set.
void settle_system_encoding() {}

}  // namespace platform
