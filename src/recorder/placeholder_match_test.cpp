#include "recorder/placeholder_match.h"

#include <gtest/gtest.h>

#include "commands/placeholders.h"

namespace {

TEST(WithPlaceholders, WritesTheFirstRecordsColumnsAsPlaceholders) {
  const FirstRecord plain{{"1001", "Закрыт", "15.07.2024", "", "Закрыт", "1"}, {}};
  const FirstRecord named{{"1001", "Закрыт", "15.07.2024", "x"}, {"ID", " Статус ", "", "42"}};
  const struct {
    const char* value;
    const FirstRecord& first;
    const char* written;
  } cases[] = {
      {"Закрыт", plain, "{{2}}"},  // the first of two equal columns
      {"15.07.2024", plain, "{{3}}"},
      {"1001", plain, "{{1}}"},
      {"1", plain, "{{6}}"},  // a typed number equal to a column
      {"", plain, ""},        // an empty text matches no empty column
      {"В работе", plain, "В работе"},
      {"закрыт", plain, "закрыт"},  // exact, case and all
      {"Карточка 1001 проверена", plain, "Карточка {{1}} проверена"},
      {"1001/1001", plain, "{{1}}/{{1}}"},
      {"(1001)", plain, "({{1}})"},
      {"10010", plain, "10010"},  // the ID inside a longer number is not the ID
      {"A1001", plain, "A1001"},
      {"№1001б", plain, "№1001б"},
      {"Закрыт", named, "{{Статус}}"},  // a header names the column, trimmed
      {"15.07.2024", named, "{{3}}"},   // an empty header name: the number
      {"x", named, "{{4}}"},            // a header that is a number would read as one
      {"1001", named, "{{1}}"},         // the ID is always {{1}}
      {"Карточка 1001", named, "Карточка {{1}}"},
      // Braces typed stay braces when the file is run.
      {"{{2}} and {{x}}", plain, "{{{{2}} and {{{{x}}"},
      {"{{1001}}", plain, "{{{{{{1}}}}"},
      {"{{{", plain, "{{{{{"},
      {"{1001}", plain, "{{{1}}}"},
  };
  for (const auto& c : cases) EXPECT_EQ(with_placeholders(c.value, c.first), c.written) << c.value;
}

TEST(WithPlaceholders, WritesWhatTheRunReadsBackAsTheTypedText) {
  const FirstRecord first{{"1001", "Закрыт"}, {}};
  for (const char* typed :
       {"{{2}} and {{x}}", "{{1001}}", "{{{", "{1001}", "{{{{", "a{{b}}c}}", "1001{{", "{{ }}"})
    for (const bool xpath : {false, true})
      EXPECT_EQ(substitute(with_placeholders(typed, first), xpath, first.columns, nullptr), typed)
          << typed;
}

TEST(LiteralBraces, DoublesEveryPairOfOpeningBraces) {
  const struct {
    const char* text;
    const char* written;
  } cases[] = {
      {"", ""},
      {"//button[normalize-space()='Сохранить {{draft}}']",
       "//button[normalize-space()='Сохранить {{{{draft}}']"},
      {"{", "{"},
      {"{{{{", "{{{{{{{{"},
      {"}}", "}}"},
  };
  for (const auto& c : cases) EXPECT_EQ(literal_braces(c.text), c.written) << c.text;
}

TEST(WithPlaceholders, LeavesTextAloneWithoutAnId) {
  EXPECT_EQ(with_placeholders("1001", FirstRecord{}), "1001");
  EXPECT_EQ(with_placeholders("1001", FirstRecord{{""}, {}}), "1001");
}

TEST(ReadFirstRecord, TakesTheFirstRowWithFieldsAndTheHeaderBeforeIt) {
  const struct {
    const char* text;
    bool header;
    std::vector<std::string> columns, names;
  } cases[] = {
      {"1001;Закрыт\n1002;Новый\n", false, {"1001", "Закрыт"}, {}},
      {"\n\n1001\n", false, {"1001"}, {}},
      {";x\n", false, {"", "x"}, {}},  // the start refuses it; the recorder takes it as written
      {";;\n1001;Закрыт\n", false, {"1001", "Закрыт"}, {}},  // Excel's empty rows are blank
      {"ID;Статус\n\n1001;Закрыт\n", true, {"1001", "Закрыт"}, {"ID", "Статус"}},
      {"ID;Статус\n", true, {}, {"ID", "Статус"}},
      {"\n", false, {}, {}},
  };
  for (const auto& c : cases) {
    RowReader r = rows_from_text(c.text, "ids.txt");
    const FirstRecord first = read_first_record(r, c.header);
    EXPECT_EQ(first.columns, c.columns) << c.text;
    EXPECT_EQ(first.header, c.names) << c.text;
  }
}

}  // namespace
