#include "commands/blocks.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <sstream>

#include "commands/dispatcher.h"
#include "failure.h"

namespace {

// The rows of `text`, comments left in (the checker meets none: the reader leaves them out).
std::vector<Row> rows_of(const std::string& text) {
  RowReader reader = rows_from_text(text, "commands.txt");
  std::vector<Row> rows;
  Row row;
  while (next_row(reader, row)) rows.push_back(row);
  return rows;
}

// Walks `script`, words split by blanks: "if+" and "if-" open a block whose condition holds or
// not, "else" and "end" are "иначе" and "конецесли", any other word an ordinary row. Returns
// the ordinary rows carried out and, after "|", the conditions that were looked at.
std::string walk(const std::string& script) {
  BlockWalk w;
  std::string ran, asked;
  std::istringstream words(script);
  std::string word;
  int condition = 0;
  while (words >> word) {
    if (word == "if+" || word == "if-") {
      const std::string name = "c" + std::to_string(++condition);
      step(w, BlockRole::opens, [&] {
        asked += name;
        return word == "if+";
      });
    } else if (word == "else") {
      step(w, BlockRole::otherwise, nullptr);
    } else if (word == "end") {
      step(w, BlockRole::closes, nullptr);
    } else if (carried_out(w)) {
      ran += word;
    }
  }
  return ran + "|" + asked;
}

TEST(BlockWalk, CarriesOutTheRowsOfTheWayTheConditionWent) {
  const struct {
    const char* script;
    const char* carried_out;
  } cases[] = {
      {"a b c", "abc|"},
      {"a if+ b end c", "abc|c1"},
      {"a if- b end c", "ac|c1"},
      {"if+ a else b end c", "ac|c1"},
      {"if- a else b end c", "bc|c1"},
      {"if- else a end", "a|c1"},
      {"if+ end if- end a", "a|c1c2"},
      // Nested: a condition inside a block that does not run is not looked at.
      {"if- a if+ b end c end d", "d|c1"},
      {"if+ a if- b else c end d end e", "acde|c1c2"},
      {"if+ a if+ b end c else x if+ y end end z", "abcz|c1c2"},
      {"if- a if+ b end else c if- d else e end f end g", "cefg|c1c3"},
      {"if+ if+ if- a else b end end end c", "bc|c1c2c3"},
  };
  for (const auto& c : cases) EXPECT_EQ(walk(c.script), c.carried_out) << c.script;
}

TEST(BlockShape, FindsTheFirstFaultOfTheBlocksNamingItsRow) {
  const struct {
    const char* text;
    std::size_t line;  // 0: no fault
    const char* says;
  } cases[] = {
      {"жмемкнопку;//a;1\n", 0, ""},
      {"еслиесть;//a;1\nжмемкнопку;//a;1\nконецесли\n", 0, ""},
      {"еслинет;//a;0\nиначе\nконецесли\n", 0, ""},
      {"еслиравно;a;b\nеслиесть;//a;1\nиначе\nеслинет;//b;0\nконецесли\nконецесли\nиначе\n"
       "конецесли\n",
       0, ""},
      // Empty fields at the end, as a spreadsheet saves them.
      {"еслиравно;a;b;;\nиначе;;;\nконецесли;\nошибказаписи;нет;;\n", 0, ""},
      {"жмемкнопку;//a;1\nеслиесть;//a;1\nжмемкнопку;//a;1\n", 2,
       "блок «еслиесть» не закрыт: нет строки «конецесли» до конца файла"},
      {"еслиесть;//a;1\nеслинет;//b;1\nконецесли\n", 1, "блок «еслиесть» не закрыт"},
      {"еслиесть;//a;1\nеслинет;//b;1\n", 2, "блок «еслинет» не закрыт"},
      {"жмемкнопку;//a;1\nконецесли\n", 2, "«конецесли» без открытого блока"},
      {"еслиравно;a;a\nконецесли\nконецесли\n", 3, "«конецесли» без открытого блока"},
      {"иначе\nконецесли\n", 1, "«иначе» без открытого блока"},
      {"еслиравно;a;a\nконецесли\nиначе\n", 3, "«иначе» без открытого блока"},
      {"еслиравно;a;a\nиначе\nжмемкнопку;//a;1\nиначе\nконецесли\n", 4,
       "второе «иначе» в блоке строки 1 (первое — в строке 2)"},
      // An inner block's "иначе" is its own.
      {"еслиравно;a;a\nиначе\nеслиравно;b;b\nиначе\nконецесли\nиначе\nконецесли\n", 6,
       "второе «иначе» в блоке строки 1"},
      {"еслиесть;//a;1;жмемкнопку\nконецесли\n", 1,
       "в строке «еслиесть» лишние поля: нужно полей: 2, указано: 3"},
      {"еслиравно;a;b;c\nконецесли\n", 1, "в строке «еслиравно» лишние поля"},
      {"еслиравно;a;b\nиначе;x\nконецесли\n", 2,
       "в строке «иначе» лишние поля: нужно полей: 0, указано: 1"},
      {"еслиравно;a;b\nконецесли;;x\n", 2,
       "в строке «конецесли» лишние поля: нужно полей: 0, указано: 2"},
      {"ошибказаписи;не сохранено; повторите\n", 1, "в строке «ошибказаписи» лишние поля"},
  };
  for (const auto& c : cases) {
    const std::vector<Row> rows = rows_of(c.text);
    const BlockFault fault = block_fault(rows);
    SCOPED_TRACE(c.text);
    if (c.line == 0) {
      EXPECT_EQ(fault.text, "");
      continue;
    }
    ASSERT_LT(fault.row, rows.size());
    EXPECT_EQ(rows[fault.row].line, c.line);
    EXPECT_EQ(fault.text.find(c.says), 0u) << fault.text;
  }
}

// The faults a condition's row has by itself are the rows' own check, with the other keywords'.
TEST(BlockShape, ARowCheckFindsMissingFieldsAndATimeOutThatIsNoNumber) {
  const struct {
    std::vector<std::string> fields;
    const char* says;
  } cases[] = {
      {{"еслиесть", "//a"}, "команде «еслиесть» нужно полей: 2, указано: 1"},
      {{"еслинет"}, "команде «еслинет» нужно полей: 2, указано: 0"},
      {{"еслиравно", "a"}, "команде «еслиравно» нужно полей: 2, указано: 1"},
      {{"ошибказаписи"}, "команде «ошибказаписи» нужно полей: 1, указано: 0"},
      {{"еслиесть", "//a", "2с"}, "в команде «еслиесть» поле 2 («2с») должно быть числом секунд"},
      {{"еслинет", "//a", "0,5"}, "в команде «еслинет» поле 2 («0,5») должно быть числом секунд"},
      {{"еслиест", "//a", "1"}, "может быть, имелась в виду «еслиесть»?"},
      {{"конецесл"}, "может быть, имелась в виду «конецесли»?"},
      {{"Иначе"}, "может быть, имелась в виду «иначе»?"},
      {{"еслиравны", "a", "b"}, "может быть, имелась в виду «еслиравно»?"},
      {{"ошибказапис", "x"}, "может быть, имелась в виду «ошибказаписи»?"},
  };
  for (const auto& c : cases) {
    const std::string fault = command_row_fault("commands.txt", Row{c.fields, 4});
    EXPECT_EQ(fault.rfind("Файл команд «commands.txt», строка 4: ", 0), 0u) << fault;
    EXPECT_NE(fault.find(c.says), std::string::npos) << fault;
  }
}

// The file's check, made before the browser starts and again for every page, names the block's
// fault after every row's own.
TEST(BlockShape, TheCommandFileCheckNamesTheFileAndTheLine) {
  // Other builds' tests may run beside this one in the same temporary folder.
  const std::filesystem::path path =
      std::filesystem::temp_directory_path() /
      ("tarvik-blocks-" +
       std::to_string(std::chrono::steady_clock::now().time_since_epoch().count()) + ".txt");
  const auto fault_of = [&](const std::string& text) {
    FILE* f = std::fopen(path.string().c_str(), "wb");
    std::fwrite(text.data(), 1, text.size(), f);
    std::fclose(f);
    try {
      read_command_file(path.string());
    } catch (const Failure& e) {
      return std::string(e.what());
    }
    return std::string();
  };
  EXPECT_EQ(fault_of("# a\nеслиесть;//a;1\n"),
            "Файл команд «" + path.string() +
                "», строка 2: блок «еслиесть» не закрыт: нет строки "
                "«конецесли» до конца файла");
  EXPECT_NE(fault_of("еслиесть;//a;1\nспим;x\n").find("строка 2: в команде «спим»"),
            std::string::npos);
  EXPECT_EQ(fault_of("еслиесть;//a;1\n# конецесли\nконецесли\n"), "");
  std::filesystem::remove(path);
}

}  // namespace
