/*
 * Checks that recorded commands survive the trip to a file and back. One test formats field lists
 * with command_file_row and parses them again with the row reader. The other records into a
 * scratch directory and reads the bytes while the recording is still open; each name it expects
 * depends on the files made before it.
 */
#include "recorder/record_file.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "commands/row_reader.h"

namespace {

TEST(CommandFileRow, ReadsBackAsTheSameFields) {
  const std::vector<std::vector<std::string>> cases = {
      {"жмемкнопку", "//button[@id='save']", "10"},
      {"задатьзначение", "//input[@id=\"c\"]", "10", "Иванов; Петров"},
      {"задатьзначение", "//textarea", "10", "две\nстроки"},
      {"задатьзначение", "//input", "10", "\"в кавычках\""},
      {"задатьзначение", "//input", "10", "a\"b"},
      {"задатьзначение", "//input", "10", ""},
      {"датувкалендарь", "//input[normalize-space()='a;b']", "10", "2024-07-15"},
      {"вернемсяизфрейма"},
  };
  for (const auto& fields : cases) {
    RowReader r = rows_from_text(command_file_row(fields) + "\n", "t.txt");
    Row row;
    ASSERT_TRUE(next_row(r, row));
    EXPECT_EQ(row.fields, fields) << command_file_row(fields);
    // A second row here would mean that the line feed inside a field had ended the row.
    EXPECT_FALSE(next_row(r, row));
  }
}

// Binary mode keeps the line ends as they are on disk, so they can be compared with
// platform::line_end().
std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

TEST(RecordFile, NeverOverwritesAndWritesEachRowAtOnce) {
  const auto dir = std::filesystem::temp_directory_path() / "tarvik_record_file_test";
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  const std::string d = dir.string();
  std::ofstream(dir / "rec.txt") << "earlier";
  RecordFile f = create_record_file(d, "rec.txt");
  EXPECT_EQ(f.path, d + "/rec_1.txt");
  write_recorded(f, "# Кнопка «Сохранить»", {"жмемкнопку", "//button[@id='save']", "10"});
  const std::string eol = platform::line_end();
  // On disk before the file is closed: a killed program loses nothing written.
  EXPECT_EQ(read_file(f.path),
            "# Кнопка «Сохранить»" + eol + "жмемкнопку;//button[@id='save'];10" + eol);
  EXPECT_EQ(f.commands, 1);
  EXPECT_EQ(read_file(d + "/rec.txt"), "earlier");
  // rec.txt and rec_1.txt both exist by now, so the next free number is 2.
  EXPECT_EQ(create_record_file(d, "rec.txt").path, d + "/rec_2.txt");
  EXPECT_EQ(create_record_file(d, "noext").path, d + "/noext");
  EXPECT_EQ(create_record_file(d, "noext").path, d + "/noext_1");
  EXPECT_EQ(create_record_file(d, d + "/abs.txt").path, d + "/abs.txt");
  // Closed first, because Windows may refuse to delete a file that is open.
  f.file.reset();
  std::filesystem::remove_all(dir);
}

}  // namespace
