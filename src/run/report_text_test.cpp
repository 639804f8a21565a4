/*
 * Pins the exact output of the report's text helpers with tables of input and expected string.
 * Each case prints its input on failure, so a broken row can be found without a debugger.
 */
#include "run/report_text.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

TEST(ReportText, EscapesForHtml) {
  // Covers the five replaced characters, text that must pass unchanged, and bytes that become "?".
  // An already escaped "&amp;" is escaped again, because the input is taken as plain text.
  const struct {
    std::string text;
    std::string expected;
  } cases[] = {
      {"", ""},
      {"A-17", "A-17"},
      {"<b>&amp;</b>", "&lt;b&gt;&amp;amp;&lt;/b&gt;"},
      {"\"x\" 'y'", "&quot;x&quot; &#39;y&#39;"},
      {"Иванов & сын", "Иванов &amp; сын"},
      {"«ёлка» 😀", "«ёлка» 😀"},
      {"a\xff"
       "b\xd0",
       "a?b?"},            // malformed UTF-8
      {"\xc0\xaf", "??"},  // an overlong "/"
      {"a\x01"
       "b\tc\nd",
       "a?b\tc\nd"},  // control characters but tab and line end
      {std::string("a\0b", 3), "a?b"},
  };
  for (const auto& c : cases) EXPECT_EQ(html_escape(c.text), c.expected) << c.text;
}

TEST(ReportText, PercentEncodesFileNames) {
  // The last case is a byte that is not valid UTF-8: it is encoded like the others, not replaced
  // by "?".
  const struct {
    std::string name;
    std::string expected;
  } cases[] = {
      {"2024_07_15_09_05_41_error_12.png", "2024_07_15_09_05_41_error_12.png"},
      {"a b#1?.png", "a%20b%231%3F.png"},
      {"ошибка.png", "%D0%BE%D1%88%D0%B8%D0%B1%D0%BA%D0%B0.png"},
      {"x\"'<>&.html", "x%22%27%3C%3E%26.html"},
      {"../up.png", "..%2Fup.png"},
      {"//host/x.png", "%2F%2Fhost%2Fx.png"},
      {"http://host/x.png", "http%3A%2F%2Fhost%2Fx.png"},
      {"C:\\x.png", "C%3A%5Cx.png"},
      {"a\xff.png", "a%FF.png"},
  };
  for (const auto& c : cases) EXPECT_EQ(url_escape(c.name), c.expected) << c.name;
}

TEST(ReportText, WritesSecondsWithADecimalComma) {
  // 1.234 and 1.236 lie on either side of the rounding point, and the minus sign is kept.
  const struct {
    double seconds;
    const char* text;
  } cases[] = {
      {0, "0,00 с"},       {1.234, "1,23 с"},   {1.236, "1,24 с"},        {0.5, "0,50 с"},
      {59.999, "60,00 с"}, {125.4, "125,40 с"}, {std::nan(""), "0,00 с"}, {-1.5, "-1,50 с"},
  };
  for (const auto& c : cases) EXPECT_EQ(seconds_text(c.seconds), c.text) << c.seconds;
}

TEST(ReportText, TakesTheWordThatFitsTheNumber) {
  const PluralForms records{"запись", "записи", "записей"};
  // The numbers sit at the edges of the rules: 11 to 14 take the third form although 1 to 4 do
  // not, and 111 follows 11 while 121 follows 21. Negative numbers follow their absolute value.
  const struct {
    long long n;
    const char* word;
  } cases[] = {
      {0, "записей"},   {1, "запись"},    {2, "записи"},     {3, "записи"},        {4, "записи"},
      {5, "записей"},   {9, "записей"},   {10, "записей"},   {11, "записей"},      {12, "записей"},
      {13, "записей"},  {14, "записей"},  {15, "записей"},   {19, "записей"},      {20, "записей"},
      {21, "запись"},   {22, "записи"},   {24, "записи"},    {25, "записей"},      {100, "записей"},
      {101, "запись"},  {102, "записи"},  {111, "записей"},  {112, "записей"},     {114, "записей"},
      {121, "запись"},  {1001, "запись"}, {1011, "записей"}, {1000000, "записей"}, {-1, "запись"},
      {-12, "записей"}, {-22, "записи"},
  };
  // plural returns a C string, so the text is compared and not the pointers.
  for (const auto& c : cases) EXPECT_STREQ(plural(c.n, records), c.word) << c.n;
  EXPECT_EQ(count_with(2, records), "2\u00a0записи");
  // Two no-break spaces are expected: one groups the digits, the other ties the word to its
  // number.
  EXPECT_EQ(count_with(12345, records), "12\u00a0345\u00a0записей");
}

}  // namespace
