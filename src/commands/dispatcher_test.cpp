#include "commands/dispatcher.h"

#include <gtest/gtest.h>

#include <set>

#include "commands/element_wait.h"
#include "commands/whole_number.h"

namespace {

Row row_of(std::vector<std::string> fields) { return Row{std::move(fields), 1}; }

TEST(Dispatcher, WritesEachKeywordsInfoEntryFromTheFieldsAsRead) {
  const struct {
    std::vector<std::string> fields;
    const char* result;
    const char* entry;
  } cases[] = {
      {{"выборизсписка", "//select", "5", "01"}, "",
       "выборизсписка: выбран из выпадающего списка пункт с индексом 01 из //select"},
      {{"чекбоксклик", "//input", "5"}, "", "чекбоксклик: клик по чекбоксу //input"},
      {{"получитьзначение", "//h1", "5"}, "Итог",
       "получитьзначение: получено значение: Итог из //h1"},
      {{"получитьзначениеатрибута", "//input", "5"}, "",
       "получитьзначениеатрибута: получено значение:  из //input"},
      {{"заполнитьзначение", "//input", "5", "3"}, "", "заполнитьзначение: заполнен //input значением 3"},
      {{"жмемкнопку", "//button[text()=\"Да\"]", "5"}, "",
       "жмемкнопку: клик по //button[text()=\"Да\"]"},
      {{"датувкалендарь", "//input", "5", "01.02.2024"}, "",
       "датувкалендарь: устанавливаем в //input значение даты 01.02.2024"},
      {{"прокрутимдоэлемента", "//div", "5"}, "", "прокрутимдоэлемента: прокрутили до элемента //div"},
      {{"перейдемнавкладку", " 2 ", "-1"}, "", "перейдемнавкладку: перешли на вкладку -1"},
      {{"закроемвкладку", "0", "+1"}, "", "закроемвкладку: закрыли на вкладку +1"},
      {{"спим", " 3"}, "", "спим: поспали  3"},
      {{"задатьзначение", "//input", "5", "{1}"}, "", "задатьзначение: заполнен //input значением {1}"},
      {{"блокциклсписокидата", "5", "//select", "//li", "//input", "01.01.2024"}, "",
       "блокциклсписокидата: c параметрами //select, //li, //input, 01.01.2024"},
      {{"двойнойклик", "//td", "5"}, "", "двойнойклик: c параметрами //td"},
      {{"подтвердимдиалог", "5"}, "Сохранить?", "подтвердимдиалог: подтвердили диалог с текстом Сохранить?"},
      {{"отклонимдиалог", " 2"}, "Удалить?", "отклонимдиалог: отклонили диалог с текстом Удалить?"},
      {{"перейдемвофрейм", "//iframe[@id='f']", "5"}, "", "перейдемвофрейм: перешли во фрейм //iframe[@id='f']"},
      {{"вернемсяизфрейма"}, "", "вернемсяизфрейма: вернулись из фрейма в документ страницы"},
  };
  for (const auto& c : cases) {
    const CommandSpec* keyword_row = find_command(c.fields[0]);
    ASSERT_NE(keyword_row, nullptr) << c.fields[0];
    EXPECT_EQ(info_entry(*keyword_row, row_of(c.fields), c.result), c.entry);
  }
  // The two entries with "c параметрами" use the Latin letter.
  EXPECT_NE(std::string(find_command("двойнойклик")->info).find(" c "), std::string::npos);
  EXPECT_EQ(std::string(find_command("двойнойклик")->info).find("с"), std::string::npos);
}

TEST(Dispatcher, HasDistinctKeywordsAndTheColumnReadWritesItsOwnEntry) {
  std::set<std::string> keywords;
  for (const auto& keyword_row : command_table()) keywords.insert(keyword_row.keyword);
  EXPECT_EQ(keywords.size(), command_table().size());
  EXPECT_STREQ(find_command("значениястолбцовтаблицы")->info, "");
  EXPECT_EQ(find_command("значениястолбцовтаблицы")->fields.size(), 4u);
  // A lone keyword is a whole row.
  EXPECT_TRUE(find_command("вернемсяизфрейма")->fields.empty());
}

TEST(Dispatcher, MatchesKeywordsExactly) {
  for (const char* kw : {"Жмемкнопку", "жмемкнопку ", " жмемкнопку", "ЖМЕМКНОПКУ", "",
                         "\xEF\xBB\xBFжмемкнопку", "#жмемкнопку"})
    EXPECT_EQ(find_command(kw), nullptr) << kw;
  EXPECT_NE(find_command("жмемкнопку"), nullptr);
}

TEST(Numbers, ReadsTimeoutsAndWholeNumbers) {
  EXPECT_EQ(parse_timeout("5"), 5.0);
  EXPECT_EQ(parse_timeout(" 0.25 "), 0.25);
  EXPECT_EQ(parse_timeout("0"), 0.0);
  for (const char* bad : {"", "abc", "5s", "0,5", "inf", "nan", "1..2"})
    EXPECT_FALSE(parse_timeout(bad).has_value()) << bad;

  EXPECT_EQ(parse_whole_number("3"), 3);
  EXPECT_EQ(parse_whole_number(" -1 "), -1);
  EXPECT_EQ(parse_whole_number("+2"), 2);
  for (const char* bad : {"", " ", "1.5", "x", "--1", "++1", "1 2", "99999999999999999999"})
    EXPECT_FALSE(parse_whole_number(bad).has_value()) << bad;
}

}  // namespace
