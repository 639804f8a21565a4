#include <gtest/gtest.h>

#include <algorithm>

#include "platform/codepage.h"
#include "platform/text_win32.h"

namespace {

using platform::system_to_utf8;
using platform::utf8_to_system;

TEST(CodePageWin32, TheSystemCodePageIsTheRussianOne) {
  // Every other case here speaks of cp1251 bytes; under Wine that takes LANG=ru_RU.UTF-8.
  ASSERT_EQ(GetACP(), 1251u) << "run the tests with the ANSI code page 1251";
}

TEST(CodePageWin32, Utf8BecomesCp1251Bytes) {
  const struct {
    const char* utf8;
    const char* cp1251;
  } cases[] = {
      {"Привет", "\xCF\xF0\xE8\xE2\xE5\xF2"},
      {"ЁЖЯ ёжя", "\xA8\xC6\xDF \xB8\xE6\xFF"},
      {"№ «€» —", "\xB9 \xAB\x88\xBB \x97"},
      {"id;42|x\\y", "id;42|x\\y"},
      {"", ""},
      // Not in cp1251: one "?" per character, with no best-fit look-alike.
      {"āé", "??"},
      {"日本", "??"},
      {"\xF0\x9F\x98\x80!", "?!"},
      // Tag characters: one "?" each, never dropped.
      {"a\xF3\xA0\x80\x81"
       "b\xF3\xA0\x81\xBF",
       "a?b?"},
      // Malformed UTF-8 never reaches the conversion as such.
      {"a\xFF"
       "b\xD0",
       "a?b?"},
      {"\xED\xA0\x80\xC0\xAF"
       "7",
       "?????7"},
  };
  for (const auto& c : cases) EXPECT_EQ(utf8_to_system(c.utf8), c.cp1251) << c.utf8;
}

TEST(CodePageWin32, Cp1251BytesBecomeUtf8) {
  const struct {
    const char* cp1251;
    const char* utf8;
  } cases[] = {
      {"\xCF\xF0\xE8\xE2\xE5\xF2", "Привет"},
      {"url = http://x/?id=\xE8\xE4", "url = http://x/?id=ид"},
      {"\xB9\xA8\xB8\x88", "№Ёё€"},
      {"a\r\nb", "a\r\nb"},
      // 0x98 is the one byte cp1251 leaves undefined.
      {"\xC0\x98\xC1", "А?Б"},
  };
  for (const auto& c : cases) EXPECT_EQ(system_to_utf8(c.cp1251), c.utf8) << c.utf8;
}

TEST(CodePageWin32, EveryDefinedCp1251ByteSurvivesTheRoundTrip) {
  std::string all;
  for (int b = 0x20; b <= 0xFF; ++b)
    if (b != 0x98 && b != 0x7F) all += static_cast<char>(b);
  const std::string utf8 = system_to_utf8(all);
  EXPECT_EQ(std::count(utf8.begin(), utf8.end(), '?'), 1);  // only the "?" byte itself
  EXPECT_EQ(utf8_to_system(utf8), all);
}

TEST(CodePageWin32, TheConsoleCodePageIsConvertedToAsWell) {
  // What the banner becomes when output is redirected in a Russian cmd.exe (cp866).
  EXPECT_EQ(platform::win32::to_code_page("Привет ё", 866), "\x8F\xE0\xA8\xA2\xA5\xE2 \xF1");
  EXPECT_EQ(platform::win32::to_code_page("Привет", CP_UTF8), "Привет");
}

TEST(CodePageWin32, SystemErrorTextsAreUtf8WithoutTheFinalStop) {
  for (DWORD code : {ERROR_FILE_NOT_FOUND, ERROR_ACCESS_DENIED, ERROR_PATH_NOT_FOUND}) {
    const std::string text = platform::win32::error_text(code);
    ASSERT_FALSE(text.empty());
    EXPECT_NE(text.back(), '.') << text;
    EXPECT_NE(text.back(), '\n') << text;
    EXPECT_EQ(platform::win32::from_wide(platform::win32::to_wide(text)), text);
  }
  EXPECT_EQ(platform::win32::error_text(0x2000FFFF), "код ошибки 536936447");
}

}  // namespace
