#include <gtest/gtest.h>

#include <algorithm>

#include "platform/text_posix.h"

namespace {

using platform::posix::from_code_set;
using platform::posix::to_code_set;

TEST(CodePagePosix, Utf8BecomesCp1251Bytes) {
  const struct {
    const char* utf8;
    const char* cp1251;
  } cases[] = {
      {"Привет", "\xCF\xF0\xE8\xE2\xE5\xF2"},
      {"ЁЖЯ ёжя", "\xA8\xC6\xDF \xB8\xE6\xFF"},
      {"№ «€» —", "\xB9 \xAB\x88\xBB \x97"},
      {"id;42|x\\y", "id;42|x\\y"},
      {"", ""},
      // Not in cp1251: one "?" per character, with no look-alike.
      {"āé", "??"},
      {"日本", "??"},
      {"\xF0\x9F\x98\x80!", "?!"},
      // Tag characters, which iconv takes and writes as nothing: one "?" each, never dropped.
      {"a\xF3\xA0\x80\x81"
       "b\xF3\xA0\x81\xBF",
       "a?b?"},
      // Malformed UTF-8, surrogates written as UTF-8 among it: one "?" per bad byte.
      {"a\xFF"
       "b\xD0",
       "a?b?"},
      {"\xED\xA0\x80\xC0\xAF"
       "7",
       "?????7"},
  };
  for (const auto& c : cases) EXPECT_EQ(to_code_set(c.utf8, "CP1251"), c.cp1251) << c.utf8;
}

TEST(CodePagePosix, Cp1251BytesBecomeUtf8) {
  const struct {
    const char* cp1251;
    const char* utf8;
  } cases[] = {
      {"\xCF\xF0\xE8\xE2\xE5\xF2", "Привет"},
      {"\xB9\xA8\xB8\x88", "№Ёё€"},
      {"a\r\nb", "a\r\nb"},
      // 0x98 is the one byte cp1251 leaves undefined.
      {"\xC0\x98\xC1", "А?Б"},
  };
  for (const auto& c : cases) EXPECT_EQ(from_code_set(c.cp1251, "CP1251"), c.utf8) << c.utf8;
}

TEST(CodePagePosix, EveryDefinedCp1251ByteSurvivesTheRoundTrip) {
  std::string all;
  for (int b = 0x20; b <= 0xFF; ++b)
    if (b != 0x98 && b != 0x7F) all += static_cast<char>(b);
  const std::string utf8 = from_code_set(all, "CP1251");
  EXPECT_EQ(std::count(utf8.begin(), utf8.end(), '?'), 1);  // only the "?" byte itself
  EXPECT_EQ(to_code_set(utf8, "CP1251"), all);
}

TEST(CodePagePosix, AnUnknownOrEmptyCodeSetMeansUtf8) {
  EXPECT_EQ(to_code_set("Привет\xFF", ""), "Привет?");
  EXPECT_EQ(from_code_set("Привет\xFF", "NO-SUCH-CODESET"), "Привет?");
}

}  // namespace
