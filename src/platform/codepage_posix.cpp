#include <cerrno>
#include <clocale>
#include <cstring>
#include <iconv.h>
#include <langinfo.h>

#include "platform/codepage.h"
#include "platform/text_posix.h"
#include "platform/utf8.h"

namespace platform {
namespace {

// The locale's codeset, or empty when it is UTF-8 or the plain C/POSIX locale, where texts are
// taken as UTF-8.
const std::string& codeset() {
  static const std::string name = [] {
    std::setlocale(LC_CTYPE, "");
    std::string cs = nl_langinfo(CODESET);
    std::string upper;
    for (char c : cs) upper += static_cast<char>(c >= 'a' && c <= 'z' ? c - 32 : c);
    if (upper == "UTF-8" || upper == "UTF8" || upper == "ANSI_X3.4-1968" || upper == "ASCII" ||
        upper.empty())
      return std::string();
    return cs;
  }();
  return name;
}

// Converts one unit through iconv; false when the target cannot represent it. glibc's iconv
// accepts the Unicode tag characters (U+E0000..U+E007F) and writes nothing for them, so an
// empty result counts as unrepresentable too: a character is never dropped, it becomes "?".
bool convert_one(iconv_t cd, std::string_view in, std::string& out) {
  char buf[16];
  char* inp = const_cast<char*>(in.data());
  std::size_t inleft = in.size();
  char* outp = buf;
  std::size_t outleft = sizeof buf;
  iconv(cd, nullptr, nullptr, nullptr, nullptr);
  if (iconv(cd, &inp, &inleft, &outp, &outleft) == static_cast<std::size_t>(-1) || inleft != 0 ||
      outp == buf)
    return false;
  out.append(buf, outp - buf);
  return true;
}

}  // namespace

namespace posix {

std::string from_code_set(std::string_view bytes, const std::string& codeset) {
  if (codeset.empty()) return utf8::sanitize(bytes);
  iconv_t cd = iconv_open("UTF-8", codeset.c_str());
  if (cd == reinterpret_cast<iconv_t>(-1)) return utf8::sanitize(bytes);
  // Single-byte code pages are what the operators use; converting byte by byte keeps an
  // undefined byte from spoiling the rest of the text.
  std::string out;
  for (char c : bytes)
    if (!convert_one(cd, std::string_view(&c, 1), out)) out += '?';
  iconv_close(cd);
  return out;
}

std::string to_code_set(std::string_view utf8_text, const std::string& codeset) {
  if (codeset.empty()) return utf8::sanitize(utf8_text);
  iconv_t cd = iconv_open(codeset.c_str(), "UTF-8");
  if (cd == reinterpret_cast<iconv_t>(-1)) return utf8::sanitize(utf8_text);
  std::string out;
  std::size_t pos = 0;
  char32_t cp;
  while (pos < utf8_text.size()) {
    const std::size_t start = pos;
    if (!utf8::decode(utf8_text, pos, cp) ||
        !convert_one(cd, utf8_text.substr(start, pos - start), out))
      out += '?';
  }
  iconv_close(cd);
  return out;
}

}  // namespace posix

std::string system_to_utf8(std::string_view bytes) {
  return posix::from_code_set(bytes, codeset());
}

std::string utf8_to_system(std::string_view utf8_text) {
  return posix::to_code_set(utf8_text, codeset());
}

std::string ansi_to_utf8(std::string_view bytes) {
  return posix::from_code_set(bytes, codeset().empty() ? std::string("CP1251") : codeset());
}

void settle_system_encoding() { codeset(); }

namespace posix {

namespace {
// glibc's strerror_r gives its text back (not always in the buffer); the XSI form fills it.
[[maybe_unused]] const char* chosen(const char* text, const char*) { return text; }
[[maybe_unused]] const char* chosen(int rc, const char* buffer) { return rc == 0 ? buffer : "unknown error"; }
}  // namespace

std::string error_text(int err) {
  char buffer[256] = {};
  return system_to_utf8(chosen(strerror_r(err, buffer, sizeof buffer), buffer));
}

}  // namespace posix

}  // namespace platform
