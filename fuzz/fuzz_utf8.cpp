// The UTF-8 check and the code-page conversion. The conversion is fuzzed in a Windows-1251
// locale when the machine has one (scripts/test-fuzz.sh makes it), since that is the code page
// the operators' files are in; otherwise in whatever locale is set, which it says at start.

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <langinfo.h>
#include <string>

#include "fuzz_support.h"
#include "platform/codepage.h"
#include "platform/utf8.h"

namespace {

bool single_byte_code_page = false;

void check_utf8(const std::string& text) {
  std::size_t bad = text.size();
  const bool valid = utf8::is_valid(text, &bad);
  const std::string clean = utf8::sanitize(text);
  fuzz::require(utf8::is_valid(clean), "sanitize gives UTF-8", text);
  fuzz::require(valid == (clean == text), "sanitize changes exactly the malformed texts", text);
  if (!valid) {
    fuzz::require(bad < text.size(), "the bad offset lies inside the text", text);
    fuzz::require(utf8::is_valid(std::string_view(text).substr(0, bad)),
                  "the text before the bad offset is UTF-8", text);
  }

  std::string joined;
  for (const auto& piece : utf8::code_points(text)) {
    fuzz::require(!piece.empty() && piece.size() <= 4, "a code point is 1 to 4 bytes", text);
    joined += piece;
    if (!valid) continue;
    std::size_t pos = 0;
    char32_t cp = 0;
    fuzz::require(utf8::decode(piece, pos, cp) && pos == piece.size(),
                  "each code point of UTF-8 decodes whole", piece);
    std::string again;
    utf8::append(again, cp);
    fuzz::require(again == piece, "a decoded code point encodes back to its bytes", piece);
  }
  fuzz::require(joined == text, "the code points put together give the text", text);
}

void check_code_page(const std::string& bytes) {
  const std::string from = platform::system_to_utf8(bytes);
  fuzz::require(utf8::is_valid(from), "text from the code page is UTF-8", bytes);
  const std::string back = platform::utf8_to_system(from);
  if (single_byte_code_page) {
    // Every byte the code page defines comes back as it was; an undefined one as "?".
    fuzz::require(back.size() == bytes.size(), "a single-byte code page keeps the length", bytes);
    for (std::size_t i = 0; i < bytes.size(); ++i)
      if (back[i] != bytes[i])
        fuzz::require(back[i] == '?' && platform::system_to_utf8(bytes.substr(i, 1)) == "?",
                      "only undefined bytes change on the way to UTF-8 and back", bytes);
  }

  // The other way: UTF-8 to the code page and back keeps every character it can represent
  // and puts one "?" for each it cannot.
  const std::string clean = utf8::sanitize(bytes);
  const std::string out = platform::utf8_to_system(bytes);
  const std::string round = platform::system_to_utf8(out);
  const auto original = utf8::code_points(clean);
  const auto returned = utf8::code_points(round);
  if (single_byte_code_page)
    fuzz::require(out.size() == original.size(), "one byte per character", bytes);
  fuzz::require(returned.size() == original.size(), "one character per character", bytes);
  for (std::size_t i = 0; i < original.size(); ++i)
    fuzz::require(returned[i] == original[i] || returned[i] == "?",
                  "a character comes back as itself or as ?", bytes);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  const char* names[] = {"ru_RU.CP1251", "ru_RU.cp1251"};
  for (const char* name : names)
    if (std::setlocale(LC_ALL, name)) {
      setenv("LC_ALL", name, 1);  // the code reads the locale from the environment
      break;
    }
  std::setlocale(LC_ALL, "");
  const std::string codeset = nl_langinfo(CODESET);
  single_byte_code_page = codeset == "CP1251";
  std::fprintf(stderr, "fuzz_utf8: code page conversion in locale %s (codeset %s)%s\n",
               std::setlocale(LC_ALL, nullptr), codeset.c_str(),
               single_byte_code_page ? "" : "; no Windows-1251 locale: single-byte checks skipped");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, std::size_t size) {
  const std::string text = fuzz::bytes(data, size);
  check_utf8(text);
  check_code_page(text);
  return 0;
}
