#include "run/value_file.h"

#include <gtest/gtest.h>

#include "commands/row_reader.h"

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

}  // namespace
