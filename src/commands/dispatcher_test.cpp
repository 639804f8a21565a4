/*
 * Tests the command table, the check made on a row before it runs, and the reading of a command
 * file. They need no browser: entries and faults are compared as plain text, and no command's
 * handler is called. The first tests take rows built in memory, so they reach the table and the
 * row check directly. The fixture's tests write a real file and go through the reader, which adds
 * line numbers, comment removal and the choice of the first fault. The last test covers the two
 * number parsers on their own.
 */
#include "commands/dispatcher.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <random>
#include <set>

#include "commands/element_wait.h"
#include "commands/whole_number.h"
#include "failure.h"

namespace {

Row row_of(std::vector<std::string> fields) { return Row{std::move(fields), 1}; }

// Several cases pin the exact spacing. An empty result leaves two blanks in "получено значение:
// из //input", and the field " 3" keeps its own blank after the one in the pattern. The field
// "{1}" must come out as "{1}": if text already put in were scanned again, it would turn into
// "//input".
TEST(Dispatcher, WritesEachKeywordsInfoEntryFromTheFieldsAsRead) {
  const struct {
    std::vector<std::string> fields;
    // Stands for what the handler would return, since no handler runs here; it fills "{r}".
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
    // A fatal check, because the next line dereferences the pointer.
    ASSERT_NE(keyword_row, nullptr) << c.fields[0];
    EXPECT_EQ(info_entry(*keyword_row, row_of(c.fields), c.result), c.entry);
  }
  // The two entries with "c параметрами" use the Latin letter.
  EXPECT_NE(std::string(find_command("двойнойклик")->info).find(" c "), std::string::npos);
  // The letter searched for here is the Cyrillic one, which looks the same. The search can cover
  // the whole pattern because no other word of this entry contains that letter; a rewording that
  // brings one in fails here even with the Latin letter in place.
  EXPECT_EQ(std::string(find_command("двойнойклик")->info).find("с"), std::string::npos);
}

TEST(Dispatcher, HasDistinctKeywordsAndTheColumnReadWritesItsOwnEntry) {
  std::set<std::string> keywords;
  for (const auto& keyword_row : command_table()) keywords.insert(keyword_row.keyword);
  // The set drops repeats, so a keyword entered twice makes it smaller than the table.
  EXPECT_EQ(keywords.size(), command_table().size());
  // Compares the characters; a plain comparison of two const char* would compare addresses.
  EXPECT_STREQ(find_command("значениястолбцовтаблицы")->info, "");
  EXPECT_EQ(find_command("значениястолбцовтаблицы")->fields.size(), 4u);
  // A lone keyword is a whole row.
  EXPECT_TRUE(find_command("вернемсяизфрейма")->fields.empty());
}

TEST(Dispatcher, MatchesKeywordsExactly) {
  // Each spelling is one step away from a real keyword: letter case, a blank at either end, a byte
  // order mark or a comment sign. The lookup itself forgives none of them.
  for (const char* kw : {"Жмемкнопку", "жмемкнопку ", " жмемкнопку", "ЖМЕМКНОПКУ", "",
                         "\xEF\xBB\xBFжмемкнопку", "#жмемкнопку"})
    EXPECT_EQ(find_command(kw), nullptr) << kw;
  EXPECT_NE(find_command("жмемкнопку"), nullptr);
}

// The one check that both the start of the run and every page make before a row runs.
TEST(Dispatcher, FindsTheFaultOfARowThatCannotRunAsWritten) {
  // The count in a fault leaves the keyword out: "жмемкнопку" with only an XPath has 1 field of
  // the 2 needed. Fields beyond those needed are no fault, as the row with "extra" shows. A key
  // written as a placeholder passes, since its value is known only once a record is put in.
  const struct {
    std::vector<std::string> fields;
    std::vector<std::string> says;  // empty: the row can run (or is skipped with an entry)
  } cases[] = {
      {{"жмемкнопку", "//button", "5"}, {}},
      {{"жмемкнопку", "//button", " 0.5 ", "extra"}, {}},
      {{"# comment", "with; fields"}, {}},
      {{"//comment"}, {}},
      {{}, {}},
      {{"", "x"}, {}},
      {{"спим", "0"}, {}},
      {{"жмёмкнопку", "//button", "5"},
       {"строка 7", "неизвестная команда «жмёмкнопку»", "«жмемкнопку»", "«#» или «/»"}},
      {{"Жмемкнопку", "//button", "5"}, {"«Жмемкнопку»", "имелась в виду «жмемкнопку»"}},
      {{"жмемкнопку ", "//button", "5"}, {"«жмемкнопку »", "имелась в виду «жмемкнопку»"}},
      {{"\tжмемкнопку", "//button", "5"}, {"имелась в виду «жмемкнопку»"}},
      {{" # a comment after a blank"}, {"неизвестная команда « # a comment after a blank»",
                                         "в самом начале строки"}},
      {{"нажать", "//button"}, {"неизвестная команда «нажать»"}},
      {{"жмемкнопку", "//button"}, {"«жмемкнопку»", "нужно полей: 2, указано: 1"}},
      {{"жмемкнопку", "//button", "5с"}, {"поле 2 («5с»)", "числом секунд"}},
      {{"значениястолбцовтаблицы", "//tr[", "]/td", "1,5", "1"}, {"поле 3 («1,5»)", "числом секунд"}},
      {{"блокциклсписокидата", "пять", "//a", "//b", "//c", "01.01.2024"}, {"поле 1 («пять»)"}},
      {{"значениястолбцовтаблицы", "//tr[", "]/td", "1", "x"}, {"поле 4 («x»)", "целым числом"}},
      {{"спим", "три"}, {"«спим»", "поле 1 («три»)", "целым числом"}},
      {{"спим", "-1"}, {"пауза -1 отрицательна"}},
      {{"перейдемнавкладку", "0", "последняя"}, {"поле 2 («последняя»)"}},
      {{"нажатьклавишу", "//input", "5", "Entr"},
       {"в команде «нажатьклавишу» поле 3 («Entr»): неизвестная клавиша «Entr»; может быть, "
        "имелась в виду «Enter»?"}},
      {{"нажатьклавишу", "//input", "5", "ctrl+a"}, {}},
      {{"нажатьклавишу", "//input", "5", "{{Клавиша}}"}, {}},
      {{"ждатьисчезновения", "//div", "1с"}, {"поле 2 («1с»)", "числом секунд"}},
      {{"еслисодержит", "a"}, {"нужно полей: 2, указано: 1"}},
  };
  for (const auto& c : cases) {
    const std::string fault = command_row_fault("commands.txt", Row{c.fields, 7});
    // Names the row in the failures below, which would otherwise show only the fault's text. A
    // blank row has no first field to name.
    SCOPED_TRACE(c.fields.empty() ? "(blank)" : c.fields[0]);
    if (c.says.empty()) {
      EXPECT_EQ(fault, "");
      continue;
    }
    // A result of 0 from rfind with start 0 means the text begins with this prefix, so the file
    // and line must come first.
    EXPECT_EQ(fault.rfind("Файл команд «commands.txt», строка 7: ", 0), 0u) << fault;
    for (const auto& part : c.says) EXPECT_NE(fault.find(part), std::string::npos) << fault;
  }
}

// Every keyword of the table is checked by its own row, whoever adds it.
TEST(Dispatcher, EveryKeywordWithItsFieldsPassesTheCheck) {
  for (const auto& keyword_row : command_table()) {
    Row row{{keyword_row.keyword}, 1};
    // One filler per kind is enough: "1" is a valid number for the time-out, pause and whole
    // kinds, and the index and XPath kinds are not examined for their content. A new kind with a
    // stricter rule needs a filler of its own here.
    for (FieldKind kind : keyword_row.fields)
      row.fields.push_back(kind == FieldKind::text  ? "//a"
                           : kind == FieldKind::key ? "Enter"
                                                    : "1");
    EXPECT_EQ(command_row_fault("c.txt", row), "") << keyword_row.keyword;
    // Without this, the pop below would take away the keyword itself and leave a blank row, which
    // is not a fault, so the last check would fail.
    if (keyword_row.fields.empty()) continue;  // nothing it could lack
    row.fields.pop_back();
    EXPECT_NE(command_row_fault("c.txt", row), "") << keyword_row.keyword;
  }
}

class CommandFile : public ::testing::Test {
 protected:
  std::string write(const std::string& text) {
    // Binary mode keeps the bytes as given; text mode on Windows would turn each "\n" into "\r\n".
    FILE* f = std::fopen(path_.string().c_str(), "wb");
    std::fwrite(text.data(), 1, text.size(), f);
    std::fclose(f);
    return path_.string();
  }
  // Returns the failure's text, or an empty string when the file was read. An exception of another
  // type is not caught and fails the test.
  std::string fault_of(const std::string& text) {
    try {
      read_command_file(write(text));
    } catch (const Failure& e) {
      return e.what();
    }
    return "";
  }
  // Removing a file that is already gone is no error, so a test may delete it itself.
  void TearDown() override { std::filesystem::remove(path_); }
  // A name of its own: another checkout's run of these tests writes the same case's file.
  std::filesystem::path path_ =
      std::filesystem::temp_directory_path() /
      (std::string("tarvik-") + ::testing::UnitTest::GetInstance()->current_test_info()->name() +
       "-" + std::to_string(std::random_device{}()) + ".txt");
};

TEST_F(CommandFile, KeepsTheRowsToCarryOutInOrderWithoutComments) {
  const std::vector<Row> rows =
      read_command_file(write("# head\nспим;0\n\n/ note\nжмемкнопку;//b;5\n"));
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0].fields, (std::vector<std::string>{"спим", "0"}));
  // Rows keep their line in the file, not their place in the result, so faults point to the right
  // line after comments are dropped.
  EXPECT_EQ(rows[1].line, 3u);
  EXPECT_TRUE(rows[1].fields.empty());
  EXPECT_EQ(rows[2].line, 5u);
}

TEST_F(CommandFile, ReportsTheFirstFaultInFileOrder) {
  const struct {
    std::string text;
    std::vector<std::string> says;
  } cases[] = {
      {"спим;0\nспим;x\nнетакой\n", {"строка 2", "«x»"}},
      {"спим;0\nжмемкнопку;//b;5\nжмемкнопку ;//b;5\n", {"строка 3", "имелась в виду «жмемкнопку»"}},
      {"\xEF\xBB\xBF" "спим;0\n\xd0\n", {"Файл команд: ", "строка 2", "UTF-8"}},
      {"спим;0\nспим;\"open\nспим;x\n", {"Файл команд: ", "строка 2", "кавычка"}},
  };
  for (const auto& c : cases) {
    const std::string fault = fault_of(c.text);
    for (const auto& part : c.says) EXPECT_NE(fault.find(part), std::string::npos) << fault;
  }
  EXPECT_EQ(fault_of(""), "");
  // The path stays the same but now leads to no file.
  std::filesystem::remove(path_);
  try {
    read_command_file(path_.string());
    // Without this line, a read that threw nothing would pass unnoticed.
    ADD_FAILURE() << "a missing file was read";
  } catch (const Failure& e) {
    EXPECT_EQ(std::string(e.what()).rfind("Не удалось открыть файл команд: ", 0), 0u) << e.what();
  }
}

TEST(Numbers, ReadsTimeoutsAndWholeNumbers) {
  EXPECT_EQ(parse_timeout("5"), 5.0);
  // 0.25 is exact in binary, so plain equality is enough.
  EXPECT_EQ(parse_timeout(" 0.25 "), 0.25);
  EXPECT_EQ(parse_timeout("0"), 0.0);
  // "inf" and "nan" are listed because the C library's strtod accepts both as numbers.
  for (const char* bad : {"", "abc", "5s", "0,5", "inf", "nan", "1..2"})
    EXPECT_FALSE(parse_timeout(bad).has_value()) << bad;

  EXPECT_EQ(parse_whole_number("3"), 3);
  EXPECT_EQ(parse_whole_number(" -1 "), -1);
  EXPECT_EQ(parse_whole_number("+2"), 2);
  // The last value has twenty digits, more than 64 bits hold, and must be rejected, not wrapped or
  // cut to the limit.
  for (const char* bad : {"", " ", "1.5", "x", "--1", "++1", "1 2", "99999999999999999999"})
    EXPECT_FALSE(parse_whole_number(bad).has_value()) << bad;
}

}  // namespace
