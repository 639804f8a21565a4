#include "commands/placeholders.h"

#include <gtest/gtest.h>

#include "failure.h"

namespace {

const std::vector<std::string> kRow{"1001",  "Закрыт",  "O'Brien", "12\" монитор", "",
                                    "{{2}}", "a\"b'c'", "3",       "' or '1'='1",  "Ёлкина_2-b"};
const std::vector<std::string> kHeader{"ID",     "Статус", "Клиент", "Товар", "Пусто",
                                       "Шаблон", "Смесь",  "Индекс", "Вред",  "Имя"};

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
      // A literal with other text keeps its quotes while the values hold none of them.
      {"//tr[td='x{{2}}']", true, false, "//tr[td='xЗакрыт']"},
      {"//tr[td='{{2}}{{8}}']", true, false, "//tr[td='Закрыт3']"},
      {"//tr[td=\"a'{{2}}'b\"]", true, false, "//tr[td=\"a'Закрыт'b\"]"},
      {"//tr[td='a {{4}}']", true, false, "//tr[td='a 12\" монитор']"},
      {"//tr[td='a'][b='{{3}}']", true, false, "//tr[td='a'][b=\"O'Brien\"]"},
      // A value that holds the literal's quote: the whole literal is written anew, so the value
      // stays inside it and cannot end it.
      {"//tr[td='Имя {{9}}']//button", true, false, "//tr[td=\"Имя ' or '1'='1\"]//button"},
      {"//tr[td='Имя {{Вред}}']", true, true, "//tr[td=\"Имя ' or '1'='1\"]"},
      {"//tr[td=\"{{2}} {{4}}\"]", true, false, "//tr[td='Закрыт 12\" монитор']"},
      {"//tr[td='a {{7}} b']", true, false, "//tr[td=concat('a a\"b', \"'\", 'c', \"'\", ' b')]"},
      {"//tr[td=\"a'{{4}}'b\"]", true, false,
       "//tr[td=concat('a', \"'\", '12\" монитор', \"'\", 'b')]"},
      {"//tr[td='{{{{x {{3}}']", true, false, "//tr[td=\"{{x O'Brien\"]"},
      {"//tr[td='{{3}}'][b='x {{3}}']", true, false, "//tr[td=\"O'Brien\"][b=\"x O'Brien\"]"},
      // Outside any literal a whole number or a plain name goes in as it is.
      {"//tr[{{8}}]", true, false, "//tr[3]"},
      {"//tr[{{Индекс}}]/td[{{8}}]", true, true, "//tr[3]/td[3]"},
      {"//{{10}}", true, false, "//Ёлкина_2-b"},
      {"//tr[@id={{1}}]", true, false, "//tr[@id=1001]"},
      // A field that is no XPath takes every value as it is.
      {"'{{3}}'", false, false, "'O'Brien'"},
      {"x {{9}} {{7}}", false, false, "x ' or '1'='1 a\"b'c'"},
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
  const std::string bare =
      " стоит в XPath вне кавычек, а там может быть только целое число или простое имя (буквы, "
      "цифры, «_» и «-»); текст, с которым сравнивают, пишется в кавычках: '{{…}}'";
  const struct {
    const char* field;
    bool xpath;
    bool header;
    std::string fault;
  } cases[] = {
      {"{{11}}", false, false, "нет столбца 11"},
      {"{{Индекс}}x{{Лишний}}", false, true, "в строке заголовков списка ID нет столбца «Лишний»"},
      {"{{Статсу}}", false, true,
       "в строке заголовков списка ID нет столбца «Статсу»; может быть, имелся в виду «Статус»?"},
      {"{{0}}", false, false, "столбца {{0}} нет: столбцы считаются с 1, {{1}} — это ID"},
      {"{{Статус}}", false, false,
       "столбец {{Статус}} назван по заголовку, а строки заголовков в списке ID нет (нужно "
       "idlistheader = yes в config.ini); по номеру столбцы пишутся так: {{2}}"},
      // Outside any literal: no quote, blank, bracket or other sign of the XPath syntax.
      {"//tr[td='a'][{{9}}]//button", true, false, "значение «' or '1'='1» столбца 9" + bare},
      {"//tr[{{Клиент}}]", true, true, "значение «O'Brien» столбца «Клиент»" + bare},
      {"//tr[{{4}}]", true, false, "значение «12\" монитор» столбца 4" + bare},
      {"//tr[{{5}}]", true, false, "значение «» столбца 5" + bare},
      {"//tr[{{6}}]", true, false, "значение «{{2}}» столбца 6" + bare},
      {"//tr[td='x'][{{8}}]{{2}}{{3}}", true, false, "значение «O'Brien» столбца 3" + bare},
      // A literal that never closes cannot be written anew around a value holding its quote.
      {"//tr[td='a {{3}}]", true, false,
       "значение «O'Brien» столбца 3 содержит кавычку ', а строка в кавычках, в которой оно стоит "
       "в XPath, не закрыта"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.field);
    try {
      substitute(c.field, c.xpath, kRow, c.header ? &kHeader : nullptr);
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

TEST(Placeholders, APlainNameIsLettersDigitsUnderscoresAndHyphens) {
  const struct {
    const char* value;
    bool plain;
  } cases[] = {
      {"3", true},      {"-1", true},        {"a_b-c", true},  {"Ёлкина", true}, {"Ωμέγα", true},
      {"Straße", true}, {"", false},         {"a b", false},   {"1.5", false},   {"a'b", false},
      {"a\"b", false},  {"x]", false},       {"«a»", false},   {"a/b", false},   {"@id", false},
      {"a\tb", false},  {"a\u00A0b", false}, {"1|//a", false}, {"a=b", false},   {"№5", false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_plain_name(c.value), c.plain) << c.value;
}

TEST(Placeholders, NamesTheColumnsAFieldUses) {
  EXPECT_EQ(columns_used("{{2}}", nullptr), "столбец 2");
  EXPECT_EQ(columns_used("{{ 02 }}", nullptr), "столбец 2");
  EXPECT_EQ(columns_used("{{Статус}}", &kHeader), "столбец «Статус»");
  EXPECT_EQ(columns_used("{{2}}.{{Индекс}}.{{2}}", &kHeader), "столбцы 2, «Индекс»");
  EXPECT_EQ(columns_used("{{{{2}}", nullptr), "");
}

TEST(Placeholders, HeaderNamesAreTrimmed) {
  EXPECT_EQ(header_names({" ID", "Статус ", "\tДата\t", ""}),
            (std::vector<std::string>{"ID", "Статус", "Дата", ""}));
}

}  // namespace
