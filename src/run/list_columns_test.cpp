/*
 * Runs the checks made before the browser starts on small lists and command files written to disk,
 * and compares the fault text with the expected one. Most tests go through check_before_start by
 * way of the fixture's fault(), so they cover the order of the checks as well as each check alone.
 * Counting, header reading and address building are called directly. An empty string stands for
 * "no fault" throughout.
 */
#include "run/list_columns.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>

#include "commands/dispatcher.h"
#include "failure.h"
#include "run/preflight.h"

namespace {

// Each test works in a folder of its own, named after the running test, so tests run side by side
// do not overwrite each other's lists. The folder is made before the test and removed with all its
// files after it.
class Columns : public ::testing::Test {
 protected:
  std::string write(const std::string& name, const std::string& text) {
    const std::filesystem::path path = dir_ / name;
    // Binary mode keeps "\r\n" and the byte-order mark on disk exactly as the test spells them;
    // text mode on Windows would change the line ends. A second write under the same name replaces
    // the first, so fault() can be called repeatedly in one test.
    FILE* f = std::fopen(path.string().c_str(), "wb");
    std::fwrite(text.data(), 1, text.size(), f);
    std::fclose(f);
    return path.string();
  }
  void SetUp() override { std::filesystem::create_directories(dir_); }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  // The fault check_before_start finds, or "" for none.
  std::string fault(const std::string& list, const std::string& commands, bool header,
                    const std::string& urltail = "") {
    RunSettings s;
    s.main_url = "http://crm/card?id=";
    s.main_url_tail = urltail;
    s.idlist = write("ids.txt", list);
    s.commandfile = write("commands.txt", commands);
    s.idlistheader = header;
    try {
      // The name given here is the one that shows up in faults about the address settings.
      check_before_start(s, "config.ini");
      return "";
    } catch (const Failure& e) {
      return e.what();
    }
  }
  std::filesystem::path dir_ = std::filesystem::temp_directory_path() /
                               (std::string("tarvik-columns-") +
                                ::testing::UnitTest::GetInstance()->current_test_info()->name());
};

TEST_F(Columns, ChecksEveryRecordBeforeTheBrowserStarts) {
  const std::string list = "ID;Статус;Таймаут\r\n1;Закрыт;5\r\n2;В работе;7\r\n\r\n3;Новый;2\r\n";
  const struct {
    const char* commands;
    bool header;
    const char* urltail;
    const char* fault;  // "" for none
  } cases[] = {
      {"жмемкнопку;//tr[td='{{2}}']//button;5\n", true, "", ""},
      {"жмемкнопку;//tr[td='{{Статус}}']//button;{{Таймаут}}\n", true, "&t={{3}}", ""},
      // An empty column is a value; a column past the row's end is not.
      {"задатьзначение;//input;5;{{2}}\n", false, "", ""},
      {"# {{9}} in a comment\nспим;0\n", false, "", ""},
      {"спим;0\nзадатьзначение;//input;5;{{4}}\n", true, "",
       "строка 2 списка ID: нет столбца 4, а его требует строка 2 файла команд"},
      {"спим;0\n", true, "&x={{4}}",
       "строка 2 списка ID: нет столбца 4, а его требует ключ urltail файла настроек config.ini"},
      {"жмемкнопку;//a[.='{{Статсу}}'];5\n", true, "",
       "Файл команд «COMMANDS», строка 1: в строке заголовков списка ID нет столбца «Статсу»; "
       "может быть, имелся в виду «Статус»?"},
      {"жмемкнопку;//a[.='{{Статус}}'];5\n", false, "",
       "Файл команд «COMMANDS», строка 1: столбец {{Статус}} назван по заголовку, а строки "
       "заголовков в списке ID нет"},
      {"спим;{{0}}\n", false, "", "Файл команд «COMMANDS», строка 1: столбца {{0}} нет"},
      // Number fields hold numbers in every record: the header is no record, the third is.
      {"жмемкнопку;//a;{{3}}\n", true, "", ""},
      // The fault names the column the value came from.
      {"спим;{{2}}\n", true, "",
       "строка 2 списка ID: Файл команд «COMMANDS», строка 1: в команде «спим» поле 1 («{{2}}» = "
       "«Закрыт», столбец 2) должно быть целым числом"},
      {"жмемкнопку;//a;{{Статус}}\n", true, "",
       "строка 2 списка ID: Файл команд «COMMANDS», строка 1: в команде «жмемкнопку» поле 2 "
       "(«{{Статус}}» = «Закрыт», столбец «Статус») должно быть числом секунд"},
      {"перейдемнавкладку;0;x{{2}}\n", true, "",
       "строка 2 списка ID: Файл команд «COMMANDS», строка 1: в команде «перейдемнавкладку» поле 2 "
       "(«x{{2}}» = «xЗакрыт», столбец 2) должно быть целым числом"},
      {"спим;-{{3}}\n", true, "",
       "строка 2 списка ID: Файл команд «COMMANDS», строка 1: в команде «спим» поле 1 («-{{3}}» = "
       "«-5», столбец 3) — пауза отрицательна"},
      // An XPath takes a value outside its literals only as a number or a plain name: the
      // second record's "В работе" is neither.
      {"жмемкнопку;//tr[{{3}}]//button;5\n", true, "", ""},
      {"жмемкнопку;//tr[td='a'][{{Статус}}]//button;5\n", true, "",
       "строка 3 списка ID: значение «В работе» столбца «Статус» стоит в XPath вне кавычек (строка "
       "1 файла команд «COMMANDS», поле 1), а там может быть только целое число или простое имя"},
      {"задатьзначение;//input;5;{{2}} or 1\n", true, "", ""},
      {"выборизсписка;//select;5;{{3}}\n", true, "", ""},
      {"выборизсписка;//select;5;{{2}}\n", true, "",
       "строка 2 списка ID: Файл команд «COMMANDS», строка 1: в команде «выборизсписка» поле 3 "
       "(«{{2}}» = «Закрыт») должно быть номером пункта списка"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.commands);
    std::string expected = c.fault;
    const std::string commands_path = (dir_ / "commands.txt").string();
    // The command file's path depends on the temporary folder and is known only at run time, so
    // the table holds the 8-letter word "COMMANDS" in its place.
    if (const auto at = expected.find("COMMANDS"); at != std::string::npos)
      expected.replace(at, 8, commands_path);
    const std::string got = fault(list, c.commands, c.header, c.urltail);
    // An empty expectation needs its own branch: below only the beginning of the message is
    // compared, and an empty beginning would match any fault.
    if (expected.empty())
      EXPECT_EQ(got, "");
    else
      EXPECT_EQ(got.substr(0, expected.size()), expected) << got;
  }
}

TEST_F(Columns, RowsOfEmptyFieldsAreBlankAndAnEmptyIdIsAFault) {
  // Excel leaves ";;" rows below a table: no records, not counted, not checked for columns.
  const std::string list = "ID;Статус;Таймаут\r\n1;Закрыт;5\r\n;;\r\n\r\n\"\";\r\n;;\r\n";
  // Of the six rows below only "1;Закрыт;5" counts: the first is the header, and the others have
  // nothing but empty fields, the quoted empty one included.
  EXPECT_EQ(count_ids(write("l.txt", list), true), 1);
  // Blank rows are skipped before the first record as well as after it.
  EXPECT_EQ(count_ids(write("l.txt", ";;\n1\n;\n"), false), 1);
  // Column 3 is wanted both as a bare XPath number and as seconds. The blank rows have no number
  // there, so this passes only because they are not checked.
  EXPECT_EQ(fault(list, "жмемкнопку;//tr[{{3}}]//button;{{3}}\n", true), "");
  // The row ";b" has a value but no ID. The command uses no placeholder, so the fault does not
  // depend on columns being asked for.
  const std::string got = fault("ID;Статус\r\n1;a\r\n;b\r\n", "спим;0\n", true);
  EXPECT_EQ(got, "Список ID: файл «" + (dir_ / "ids.txt").string() +
                     "», строка 3: ID пуст, а другие поля строки заполнены; первое поле каждой "
                     "записи — её ID (строки, где все поля пусты, пропускаются)");
  // Also with no placeholder at all, and where the ID alone is quoted empty.
  EXPECT_NE(fault("1\n\"\";2\n", "спим;0\n", false).find("строка 2: ID пуст"), std::string::npos);
}

// A list and a command file saved by Excel in the ANSI code page pass the same checks as their
// UTF-8 copies, header names and all.
TEST_F(Columns, AListInTheCodePageIsCheckedAsItsUtf8Copy) {
  const std::string utf8_list = "ID;Статус\n1;Закрыт\n2;Новый\n";
  // The bytes are written as escapes so that they do not depend on the encoding of this source. A
  // hex escape takes in every hex digit that follows it, so the character right after one must not
  // be such a digit; here it is a line end, a brace or a semicolon.
  const std::string cp_list = "ID;\xD1\xF2\xE0\xF2\xF3\xF1\n1;\xC7\xE0\xEA\xF0\xFB\xF2\n2;\xCD\xEE\xE2\xFB\xE9\n";
  const std::string utf8_commands = "жмемкнопку;//tr[td='{{Статус}}']//button;5\n";
  const std::string cp_commands = "\xE6\xEC\xE5\xEC\xEA\xED\xEE\xEF\xEA\xF3;//tr[td='{{\xD1\xF2\xE0\xF2\xF3\xF1}}']//button;5\n";
  const std::string missing = "жмемкнопку;//tr[td='{{Имя}}']//button;5\n";
  EXPECT_EQ(fault(utf8_list, utf8_commands, true), "");
  EXPECT_EQ(fault(cp_list, utf8_commands, true), "");
  EXPECT_EQ(fault(utf8_list, cp_commands, true), "");
  EXPECT_EQ(fault(cp_list, cp_commands, true), "");
  // The messages must be equal in full, so the header names and the suggestion, if any, have to
  // come out alike from both encodings. The next line rules out that both are merely empty.
  EXPECT_EQ(fault(cp_list, missing, true), fault(utf8_list, missing, true));
  EXPECT_NE(fault(cp_list, missing, true), "");
}

TEST_F(Columns, RefusesAListSavedWithCommasOrTabsWhenColumnsAreUsed) {
  const std::string columns = "жмемкнопку;//tr[td='{{2}}']//button;5\n";
  const std::string no_columns = "жмемкнопку;//button;5\n";
  // The third case has commas but asks for no column, so the whole line is the ID and is accepted.
  // In the fourth a ";" shows the separator is right and the comma is part of a value. The fifth
  // has neither comma nor tab, so the fault is the missing column itself.
  const struct {
    const char* list;
    const std::string& commands;
    const char* fault;  // "" for none
  } cases[] = {
      {"1,Закрыт\n2,Новый\n", columns, "похоже, список сохранён с запятыми"},
      {"1\tЗакрыт\n\n2\tНовый\n", columns, "похоже, список сохранён с табуляцией"},
      {"1,Закрыт\n2,Новый\n", no_columns, ""},
      {"1;Закрыт,Новый\n2;Новый\n", columns, ""},
      {"1\n2\n", columns, "строка 1 списка ID: нет столбца 2"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.list);
    const std::string got = fault(c.list, c.commands, false);
    if (std::string(c.fault).empty())
      EXPECT_EQ(got, "");
    else
      EXPECT_NE(got.find(c.fault), std::string::npos) << got;
  }
}

TEST_F(Columns, RefusesAnIdExcelWroteInItsExponentForm) {
  const std::string commands = "спим;0\n";
  // The accepted cases are near misses: "12E45" has no sign, "A1,2E+5" starts with a letter,
  // "1,2E+" has no digits after the sign, and the long number has no exponent at all. A dot serves
  // as well as a comma, and the mantissa may have neither, as in "5E-03".
  const struct {
    const char* list;
    const char* fault;  // "" for none
  } cases[] = {
      {"1\n9,91214E+15\n", "строка 2: ID «9,91214E+15» — число, которое Excel сократил"},
      {"1,2E+5\n", "строка 1: ID «1,2E+5»"},
      {"1.2E+5\n", "строка 1: ID «1.2E+5»"},
      {"5E-03;x\n", "строка 1: ID «5E-03»"},
      {"12E45\n", ""},
      {"A1,2E+5\n", ""},
      {"1,2E+\n", ""},
      {"0012345678901234\n", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.list);
    const std::string got = fault(c.list, commands, false);
    if (std::string(c.fault).empty())
      EXPECT_EQ(got, "");
    else
      EXPECT_NE(got.find(c.fault), std::string::npos) << got;
  }
}

TEST_F(Columns, RefusesTwoColumnsOfOneName) {
  // The third name has blanks around it and still counts as the same one, since names are trimmed
  // before they are compared. No placeholder is used: the header alone is enough for the fault.
  const std::string got = fault("ID;Статус; Статус \n1;a;b\n", "спим;0\n", true);
  EXPECT_NE(got.find("строка 1 (строка заголовков): два столбца названы «Статус» (столбцы 2 и 3)"),
            std::string::npos)
      << got;
  // Unnamed columns are no names.
  EXPECT_EQ(fault("ID;;\n1;a;b\n", "спим;0\n", true), "");
}

TEST_F(Columns, TheHeaderIsNoRecord) {
  // The byte-order mark is not a row of its own. In the next two, a blank line before the header
  // is not taken for it, and a header without a line end leaves no records.
  EXPECT_EQ(count_ids(write("l.txt", "\xEF\xBB\xBFID;Статус\r\n1;a\r\n2;b\r\n"), true), 2);
  EXPECT_EQ(count_ids(write("l.txt", "\nID\n1\n"), true), 1);
  EXPECT_EQ(count_ids(write("l.txt", "ID"), true), 0);
  // The blanks around the first name are dropped, while the ";" inside the quotes stays part of
  // the second.
  RowReader r = rows_from_text("\xEF\xBB\xBF ID ;\"Ста;тус\"\r\n1;2\r\n", "l");
  const auto header = read_list_header(r);
  ASSERT_TRUE(header);
  EXPECT_EQ(header->names, (std::vector<std::string>{"ID", "Ста;тус"}));
  // In bytes: 3 for the mark, 4 for " ID ", 1 for ";", 15 for the quoted name (six two-byte
  // letters, ";" and two quotes) and 2 for the line end.
  EXPECT_EQ(header->end, 25u);  // the byte-order mark and the line end included
  EXPECT_EQ(header->line, 1u);
}

TEST_F(Columns, PageAddressTakesTheRecordsValues) {
  RunSettings s;
  s.main_url = "http://crm/card?id=";
  // One placeholder goes by number and one by name; column 3 is "a;b", whose ";" reaches the
  // address unchanged.
  s.main_url_tail = "&type={{3}}&s={{Статус}}";
  RunProgress p;
  p.row_fields = {"7", "Закрыт", "a;b"};
  p.row_line = 4;
  p.idlistheader = true;
  p.column_names = {"ID", "Статус", "Тип"};
  EXPECT_EQ(page_address(s, p, "7"), "http://crm/card?id=7&type=a;b&s=Закрыт");
  // The row has three fields, so column 5 is missing. The line in the message is the row_line set
  // above.
  s.main_url_tail = "&x={{5}}";
  try {
    page_address(s, p, "7");
    // Without this the test would pass when nothing is thrown.
    ADD_FAILURE() << "no failure";
  } catch (const Failure& e) {
    EXPECT_EQ(std::string(e.what()),
              "строка 4 списка ID: нет столбца 5, а его требует ключ urltail файла настроек");
  }
  // Without placeholders the address is the three parts, whatever the row holds.
  s.main_url_tail = "&x={{";
  // With no fields left, any attempt to fill a column would fail, so the unclosed "{{" must have
  // been taken as plain text.
  p.row_fields.clear();
  EXPECT_EQ(page_address(s, p, "7"), "http://crm/card?id=7&x={{");
}

}  // namespace
