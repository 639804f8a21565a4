#include "commands/placeholders.h"

#include <gtest/gtest.h>

#include "failure.h"

namespace {

const std::vector<std::string> kRow{"1001", "Закрыт", "O'Brien", "12\" монитор",
                                    "",     "{{2}}",  "a\"b'c'", "3"};
const std::vector<std::string> kHeader{"ID",    "Статус", "Клиент", "Товар",
                                       "Пусто", "Шаблон", "Смесь",  "Индекс"};

TEST(Placeholders, SubstitutesEachFieldByTheTable) {
  const struct {
    const char* field;
    bool xpath;
    bool header;
    const char* expected;
  } cases[] = {
      // Numbers, counted from 1; the ID is 1.
      {"{{1}}", false, false, "1001"},
      {"статус {{2}} для {{1}}", false, false, "статус Закрыт для 1001"},
      {"{{ 2 }}", false, false, "Закрыт"},
      {"{{02}}", false, false, "Закрыт"},
      // Header names, trimmed, Cyrillic as is; numbers still work beside them.
      {"{{Статус}}", false, true, "Закрыт"},
      {"{{ Клиент }}/{{3}}", false, true, "O'Brien/O'Brien"},
      // An empty column is a value.
      {"[{{5}}]", false, false, "[]"},
      {"[{{Пусто}}]", false, true, "[]"},
      // A value holding a placeholder goes in once and is never read again.
      {"{{6}}", false, false, "{{2}}"},
      {"'{{6}}'", true, false, "'{{2}}'"},
      // The literal escape, and "{{" that begins no placeholder.
      {"{{{{2}}", false, false, "{{2}}"},
      {"{{{{", false, false, "{{"},
      {"{{{2}}}", false, false, "{Закрыт}"},
      {"{{", false, false, "{{"},
      {"a {{ b", false, false, "a {{ b"},
      {"{{}}", false, false, "{{}}"},
      {"{{ }}", false, false, "{{ }}"},
      {"{{a{b}}", false, false, "{{a{b}}"},
      {"{{2\n}}", false, false, "{{2\n}}"},
      {"}}{{2}}}}", false, false, "}}Закрыт}}"},
      // The quoted-literal rule, with both kinds of quote, in XPath fields only.
      {"//tr[td='{{2}}']", true, false, "//tr[td='Закрыт']"},
      {"//tr[td=\"{{2}}\"]", true, false, "//tr[td='Закрыт']"},
      {"//tr[td='{{3}}']//button", true, false, "//tr[td=\"O'Brien\"]//button"},
      {"//tr[td=\"{{4}}\"]", true, false, "//tr[td='12\" монитор']"},
      {"//tr[td='{{7}}']", true, false, "//tr[td=concat('a\"b', \"'\", 'c', \"'\")]"},
      {"//tr[td='{{Клиент}}']", true, true, "//tr[td=\"O'Brien\"]"},
      {"//td[.='{{5}}']", true, false, "//td[.='']"},
      {"//td[.='{{{{2}}']", true, false, "//td[.='{{2}}']"},
      // Anywhere else a value goes in as is: unquoted, not alone between the quotes, inside a
      // string literal of other quotes, or in a field that is no XPath.
      {"//tr[{{8}}]", true, false, "//tr[3]"},
      {"//tr[td='x{{2}}']", true, false, "//tr[td='xЗакрыт']"},
      {"//tr[td='{{2}}{{8}}']", true, false, "//tr[td='Закрыт3']"},
      {"//tr[td=\"a'{{2}}'b\"]", true, false, "//tr[td=\"a'Закрыт'b\"]"},
      {"//tr[td='a'][b='{{3}}']", true, false, "//tr[td='a'][b=\"O'Brien\"]"},
      {"'{{3}}'", false, false, "'O'Brien'"},
      // No placeholder: the field as written.
      {"//a[@id=\"x\"]", true, false, "//a[@id=\"x\"]"},
      {"", false, false, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.field);
    EXPECT_EQ(substitute(c.field, c.xpath, kRow, c.header ? &kHeader : nullptr), c.expected);
  }
}

TEST(Placeholders, TellsWhichFieldsAnyChangeWouldTouch) {
  EXPECT_TRUE(has_placeholders("{{2}}"));
  EXPECT_TRUE(has_placeholders("x{{Статус}}"));
  EXPECT_TRUE(has_placeholders("{{{{"));
  EXPECT_TRUE(has_placeholders("{{{2}}}"));
  EXPECT_FALSE(has_placeholders("//a[@id='x']"));
  EXPECT_FALSE(has_placeholders("{{"));
  EXPECT_FALSE(has_placeholders("{{}} {{ }} {{a{b}}"));
}

TEST(Placeholders, NamesTheFaultOfEachColumnItCannotFill) {
  const struct {
    const char* field;
    bool header;
    const char* fault;
  } cases[] = {
      {"{{9}}", false, "нет столбца 9"},
      {"{{Индекс}}x{{Лишний}}", true, "в строке заголовков списка ID нет столбца «Лишний»"},
      {"{{Статсу}}", true,
       "в строке заголовков списка ID нет столбца «Статсу»; может быть, имелся в виду «Статус»?"},
      {"{{0}}", false, "столбца {{0}} нет: столбцы считаются с 1, {{1}} — это ID"},
      {"{{Статус}}", false,
       "столбец {{Статус}} назван по заголовку, а строки заголовков в списке ID нет (нужно "
       "idlistheader = yes в config.ini); по номеру столбцы пишутся так: {{2}}"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.field);
    try {
      substitute(c.field, false, kRow, c.header ? &kHeader : nullptr);
      ADD_FAILURE() << "no failure";
    } catch (const Failure& e) {
      EXPECT_EQ(std::string(e.what()), c.fault);
    }
  }
  // A header name that the row is too short for is named with its number.
  const std::vector<std::string> short_row{"1001", "Закрыт"};
  try {
    substitute("{{Клиент}}", false, short_row, &kHeader);
    ADD_FAILURE() << "no failure";
  } catch (const Failure& e) {
    EXPECT_EQ(std::string(e.what()), "нет столбца «Клиент» (3)");
  }
}

TEST(Placeholders, XPathLiteralSelectsExactlyTheValue) {
  const struct {
    const char* value;
    const char* literal;
  } cases[] = {
      {"", "''"},
      {"abc", "'abc'"},
      {"'", "\"'\""},
      {"\"", "'\"'"},
      {"'\"", "concat(\"'\", '\"')"},
      {"\"'", "concat('\"', \"'\")"},
      {"O'Brien \"Jr\"", "concat('O', \"'\", 'Brien \"Jr\"')"},
      {"''\"", "concat(\"'\", \"'\", '\"')"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    EXPECT_EQ(xpath_string_literal(c.value), c.literal);
  }
}

TEST(Placeholders, HeaderNamesAreTrimmed) {
  EXPECT_EQ(header_names({" ID", "Статус ", "\tДата\t", ""}),
            (std::vector<std::string>{"ID", "Статус", "Дата", ""}));
}

}  // namespace
