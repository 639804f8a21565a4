#include "commands/row_reader.h"

#include <gtest/gtest.h>

#include "failure.h"

namespace {

std::vector<std::vector<std::string>> read_all(const std::string& text) {
  RowReader r = rows_from_text(text, "t.txt");
  std::vector<std::vector<std::string>> rows;
  Row row;
  while (next_row(r, row)) rows.push_back(row.fields);
  return rows;
}

using Rows = std::vector<std::vector<std::string>>;

TEST(RowReader, SplitsRowsAndFieldsByTheQuotingRules) {
  const struct {
    const char* text;
    Rows rows;
  } cases[] = {
      {"a;b;c\n", {{"a", "b", "c"}}},
      {"a;b", {{"a", "b"}}},
      {" a ; b ", {{" a ", " b "}}},
      {"a;\n", {{"a", ""}}},
      {";\n", {{"", ""}}},
      {"a\nb\r\nc\rd", {{"a"}, {"b"}, {"c"}, {"d"}}},
      {"a\n\nb\n", {{"a"}, {}, {"b"}}},
      {"\n", {{}}},
      {"\"a;b\";c", {{"a;b", "c"}}},
      {"\"say \"\"hi\"\"\";x", {{"say \"hi\"", "x"}}},
      {"\"line\nbreak\";x\ny", {{"line\nbreak", "x"}, {"y"}}},
      {"\"ab\"cd;e", {{"abcd", "e"}}},
      {"\"ab\"c\"d;e", {{"abc\"d", "e"}}},
      {"//div[@id=\"x\"];5", {{"//div[@id=\"x\"]", "5"}}},
      {"a\"b\";c", {{"a\"b\"", "c"}}},
      {"\"\";x", {{"", "x"}}},
      {"\xEF\xBB\xBFкоманда;1", {{"команда", "1"}}},
      {"a;\xEF\xBB\xBF", {{"a", "\xEF\xBB\xBF"}}},
  };
  for (const auto& c : cases) EXPECT_EQ(read_all(c.text), c.rows) << c.text;
}

TEST(RowReader, CountsLinesAcrossQuotedLineBreaks) {
  RowReader r = rows_from_text("a\n\"b\nc\"\r\nd\r\re", "t.txt");
  std::vector<std::size_t> lines;
  Row row;
  while (next_row(r, row)) lines.push_back(row.line);
  EXPECT_EQ(lines, (std::vector<std::size_t>{1, 2, 4, 5, 6}));
}

TEST(RowReader, KnowsTheByteEachRowStartsAtPastAByteOrderMark) {
  RowReader r = rows_from_text("\xEF\xBB\xBF" "a\n\"b\nc\"\r\nd\r\re", "t.txt");
  std::vector<std::uint64_t> offsets;
  Row row;
  while (next_row(r, row)) offsets.push_back(row.offset);
  EXPECT_EQ(offsets, (std::vector<std::uint64_t>{3, 5, 12, 14, 15}));
}

TEST(RowReader, RejectsTextThatIsNotUtf8NamingTheLine) {
  RowReader r = rows_from_text("good\nok\nbad\xC0\xAF\nlater\n", "ids.txt");
  Row row;
  ASSERT_TRUE(next_row(r, row));
  ASSERT_TRUE(next_row(r, row));
  try {
    next_row(r, row);
    FAIL() << "no failure";
  } catch (const Failure& e) {
    EXPECT_NE(std::string(e.what()).find("ids.txt"), std::string::npos) << e.what();
    EXPECT_NE(std::string(e.what()).find("строка 3"), std::string::npos) << e.what();
  }
  // Where the bad row stands, for a resume file that starts at it.
  EXPECT_EQ(row.line, 3u);
  EXPECT_EQ(row.offset, 8u);
  // The rows after it can still be read.
  ASSERT_TRUE(next_row(r, row));
  EXPECT_EQ(row.fields, std::vector<std::string>{"later"});
}

TEST(RowReader, RejectsAQuoteLeftOpenNamingTheLineItOpensOn) {
  // `";"` in a comment opens a quoted field in the next field, which would swallow every
  // command after it.
  RowReader r = rows_from_text("ok\n# fields split by \";\".\nжмемкнопку;//a;5\n", "c.txt");
  Row row;
  ASSERT_TRUE(next_row(r, row));
  try {
    next_row(r, row);
    FAIL() << "no failure";
  } catch (const Failure& e) {
    EXPECT_NE(std::string(e.what()).find("c.txt», строка 2: кавычка"), std::string::npos) << e.what();
  }
  EXPECT_EQ(row.line, 2u);
  EXPECT_EQ(row.offset, 3u);
}

TEST(RowReader, RejectsNul) {
  RowReader r = rows_from_text(std::string("a\0b\n", 4), "c.txt");
  Row row;
  EXPECT_THROW(next_row(r, row), Failure);
}

// The halves of a broken sequence on either side of a quote were once joined into a valid
// character once the quotes were taken out, so a file that is not UTF-8 was read.
TEST(RowReader, RejectsBrokenSequencesWhateverTheQuotesAround) {
  const char* const texts[] = {
      "\"\xD5\"\x9C;\n",          // closing quote between the two halves
      "\"\xD0\"\x90\"\n",         // the same, quote again after
      "\"\xE2\x82\"\xAC\";x\n",  // three-byte sequence, last byte after the quote
      "ok\n\"\xD0\"\x90\n",       // on a later line
  };
  for (const char* text : texts) {
    RowReader r = rows_from_text(text, "ids.txt");
    Row row;
    try {
      while (next_row(r, row)) {
      }
      ADD_FAILURE() << "read without a failure: " << text;
    } catch (const Failure& e) {
      EXPECT_NE(std::string(e.what()).find("UTF-8"), std::string::npos) << e.what();
    }
  }
}

TEST(RowReader, ReadsAFieldLongerThanItsBuffer) {
  const std::string big(1 << 20, 'x');
  EXPECT_EQ(read_all(big + ";y\n"), (Rows{{big, "y"}}));
}

}  // namespace
