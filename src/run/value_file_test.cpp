#include "run/value_file.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <fstream>
#include <random>
#include <sstream>
#include <thread>

#include "commands/row_reader.h"
#include "platform/codepage.h"
#include "platform/files.h"

namespace {

std::vector<std::string> read_line(const std::string& text) {
  RowReader r = rows_from_text(text, "values.csv");
  Row row;
  EXPECT_TRUE(next_row(r, row)) << text;
  return row.fields;
}

TEST(ValueField, QuotesOnlyWhatWouldShiftOrLoseText) {
  const struct {
    const char* text;
    const char* field;
  } cases[] = {
      {"", ";"},
      {"plain", "plain;"},
      {"a;b", "\"a;b\";"},
      {"two\nlines", "\"two\nlines\";"},
      {"cr\r", "\"cr\r\";"},
      {"\"quoted\"", "\"\"\"quoted\"\"\";"},
      {"in\"side", "in\"side;"},
      {"\xEF\xBB\xBFmark", "\"\xEF\xBB\xBFmark\";"},
      {"mid\xEF\xBB\xBF", "mid\xEF\xBB\xBF;"},
  };
  for (const auto& c : cases) EXPECT_EQ(value_field(c.text), c.field) << c.text;
}

// A value that began with a byte-order mark was written bare and, first in the file, lost
// that character when the file was read back.
TEST(ValueField, ReadsBackAsWrittenFirstInTheFile) {
  const char* const texts[] = {"", "plain", "a;b", "two\nlines", "\r\n", "\"", "\"x\"y",
                               "in\"side", "\xEF\xBB\xBF", "\xEF\xBB\xBF;x", "текст"};
  for (const char* text : texts)
    EXPECT_EQ(read_line(value_field(text) + value_field("next") + "\n"),
              (std::vector<std::string>{text, "next", ""}))
        << text;
}

// Two sessions read their pages' values at the same time: each line must stay one page's, whole,
// and a stopped page leaves none of its fields behind.
TEST(ValueFile, SessionsWriteWholeLinesThatNeverMix) {
  const auto dir = std::filesystem::temp_directory_path() /
                   ("tarvik-values-test-" + std::to_string(std::random_device{}()));
  std::filesystem::create_directories(dir);
  std::string path;
  {
    ValueFile first = create_value_file(dir.string());
    path = first.path();
    std::vector<ValueFile> views;
    for (int s = 0; s < 4; ++s) views.push_back(share_value_file(first));
    std::vector<std::thread> sessions;
    for (int s = 0; s < 4; ++s)
      sessions.emplace_back([&views, s] {
        for (int page = 0; page < 200; ++page) {
          ValueFile& vf = views[static_cast<std::size_t>(s)];
          append_field(vf, std::to_string(s) + "-" + std::to_string(page));
          for (int f = 0; f < 5; ++f) append_field(vf, "значение " + std::to_string(f));
          bool written = false;
          end_record(vf, written);
          EXPECT_TRUE(written);
        }
      });
    for (auto& t : sessions) t.join();
    append_field(views[0], "stopped");
    append_field(views[0], "half");
    drop_record(views[0]);
    drop_record(views[1]);  // nothing gathered: no empty line
    append_field(views[2], "after");
    bool written = false;
    end_record(views[2], written);
    close_value_file(first);
  }
  std::ifstream in(path, std::ios::binary);
  std::stringstream bytes;
  bytes << in.rdbuf();
  in.close();
  RowReader r = rows_from_text(platform::system_to_utf8(bytes.str()), "values.csv");
  Row row;
  std::set<std::string> ids;
  for (int line = 0; line < 800; ++line) {
    ASSERT_TRUE(next_row(r, row));
    ASSERT_EQ(row.fields.size(), 7u) << row.line;
    ids.insert(row.fields[0]);
    for (int f = 0; f < 5; ++f)
      EXPECT_EQ(row.fields[static_cast<std::size_t>(f) + 1], "значение " + std::to_string(f));
  }
  EXPECT_EQ(ids.size(), 800u);
  // The stopped page's fields are not in the file: no partial line that looks complete.
  ASSERT_TRUE(next_row(r, row));
  EXPECT_EQ(row.fields, (std::vector<std::string>{"after", ""}));
  EXPECT_FALSE(next_row(r, row));
  std::filesystem::remove_all(dir);
}

std::string file_bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

// A page worked again from its beginning (its login was lost on the way) leaves its line once,
// the second try's, whether its fields reach the file as read or gathered into a line.
TEST(ValueFile, APageWorkedAgainLeavesOnlyItsSecondTrysLine) {
  const auto dir = std::filesystem::temp_directory_path() /
                   ("tarvik-values-again-" + std::to_string(std::random_device{}()));
  std::filesystem::create_directories(dir);
  const std::string end = platform::line_end();
  for (const bool whole_lines : {false, true}) {
    SCOPED_TRACE(whole_lines ? "whole lines" : "as read");
    ValueFile created = create_value_file(dir.string());
    ValueFile vf = whole_lines ? share_value_file(created) : created;
    bool written = false;
    append_field(vf, "1");
    append_field(vf, "один");
    end_record(vf, written);
    append_field(vf, "2");
    append_field(vf, "первая попытка, длиннее второй");
    take_back_record(vf);
    append_field(vf, "2");
    append_field(vf, "два");
    end_record(vf, written);
    take_back_record(vf);  // nothing of the next page yet: the done lines stay
    append_field(vf, "3");
    take_back_record(vf);
    take_back_record(vf);
    append_field(vf, "3");
    end_record(vf, written);
    const std::string path = vf.path();
    close_value_file(created);
    EXPECT_EQ(platform::system_to_utf8(file_bytes(path)),
              "1;один;" + end + "2;два;" + end + "3;" + end);
  }
  std::filesystem::remove_all(dir);
}

}  // namespace
