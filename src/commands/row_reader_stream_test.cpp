#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "commands/row_reader.h"
#include "failure.h"

namespace {

// An ID list of 100,000 rows must be read a piece at a time: whatever the file's size, the
// reader holds one read buffer and the current row, never the whole file. Each row's offset in
// the file stays right across the buffer's refills, as a resume file is cut there.
TEST(RowReaderStream, ReadsALongFileRowByRowWithABoundedBuffer) {
  const auto path = std::filesystem::temp_directory_path() /
                    ("tarvik-rows-" + std::to_string(std::random_device{}()) + ".txt");
  const std::string pad(190, 'x');
  const std::size_t rows = 100000;
  std::vector<std::uint64_t> offsets;
  {
    FILE* f = std::fopen(path.string().c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::uint64_t at = 0;
    for (std::size_t i = 1; i <= rows; ++i) {
      offsets.push_back(at);
      const std::string line = "ID" + std::to_string(i) + ";" + pad + (i % 3 ? "\n" : "\r\n");
      std::fwrite(line.data(), 1, line.size(), f);
      at += line.size();
    }
    std::fclose(f);
  }
  ASSERT_GT(std::filesystem::file_size(path), rows * 190);

  RowReader r = open_rows(path.string());
  Row row;
  std::size_t n = 0;
  std::size_t largest_buffer = 0;
  while (next_row(r, row)) {
    ++n;
    ASSERT_EQ(row.line, n);
    ASSERT_EQ(row.offset, offsets[n - 1]);
    ASSERT_EQ(row.fields.size(), 2u);
    ASSERT_EQ(row.fields[0], "ID" + std::to_string(n));
    largest_buffer = std::max(largest_buffer, r.buffer.capacity());
  }
  close_rows(r);
  std::filesystem::remove(path);
  EXPECT_EQ(n, rows);
  EXPECT_LE(largest_buffer, 2u * 65536);
}

}  // namespace

namespace {

// A file whose reading fails half-way must not keep its handle: an ID list or command file is
// opened once per page, and a run of thousands of pages would run out of handles.
TEST(RowReaderStream, AReaderLeftByAFailureClosesItsFile) {
  const auto path = std::filesystem::temp_directory_path() /
                    ("tarvik-bad-rows-" + std::to_string(std::random_device{}()) + ".txt");
  {
    FILE* f = std::fopen(path.string().c_str(), "wb");
    ASSERT_NE(f, nullptr);
    // Marked as UTF-8: unmarked, it would be read in the code page without a fault.
    std::fputs("\xEF\xBB\xBF" "1\n\xFF\n", f);
    std::fclose(f);
  }
  // More readers than a process may hold files open at once, on POSIX and in the Windows C
  // runtime alike.
  for (int i = 0; i < 5000; ++i) {
    RowReader r = open_rows(path.string());
    Row row;
    ASSERT_TRUE(next_row(r, row));
    EXPECT_THROW(next_row(r, row), Failure) << "reader " << i;
  }
  std::filesystem::remove(path);
}

}  // namespace

namespace {

std::string write_temp(const std::string& name, const std::string& bytes) {
  const auto path = std::filesystem::temp_directory_path() /
                    ("tarvik-enc-" + std::to_string(std::random_device{}()) + "-" + name);
  FILE* f = std::fopen(path.string().c_str(), "wb");
  std::fwrite(bytes.data(), 1, bytes.size(), f);
  std::fclose(f);
  return path.string();
}

struct EncodingCase {
  const char* what;
  std::string bytes;
  bool ansi;
  std::vector<std::string> fields;  // of the second row
  std::uint64_t offset;             // of the second row
};

// The whole file decides: a Cyrillic byte far past the first rows, or one cut by the reader's
// chunk, still makes it a code-page file; a file marked as UTF-8 keeps its fault.
TEST(RowReaderEncoding, TheWholeFileDecidesHowItsRowsAreRead) {
  const std::string long_ascii(70000, 'a');
  const EncodingCase cases[] = {
      {"UTF-8", "ID;Имя\n1;Иванов\n", false, {"1", "Иванов"}, 10},
      {"cp1251", "ID;\xC8\xEC\xFF\n1;\xC8\xE2\xE0\xED\xEE\xE2\n", true, {"1", "Иванов"}, 7},
      {"cp1251 quoted", "ID\n\"1;\xE0\"\"\";\xE1\r\n", true, {"1;а\"", "б"}, 3},
      {"cp1251 past the first chunk", long_ascii + "\n1;\xE0\n", true, {"1", "а"}, 70001},
      {"UTF-8 cut by the chunk", std::string(65532, 'a') + "\n1;\xD0\xB0\n", false, {"1", "а"},
       65533},
  };
  for (const EncodingCase& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string path = write_temp("list.txt", c.bytes);
    RowReader r = open_rows(path);
    EXPECT_EQ(r.ansi, c.ansi);
    Row row;
    ASSERT_TRUE(next_row(r, row));
    ASSERT_TRUE(next_row(r, row));
    EXPECT_EQ(row.fields, c.fields);
    EXPECT_EQ(row.offset, c.offset);
    close_rows(r);
    std::filesystem::remove(path);
  }
}

TEST(RowReaderEncoding, AFileMarkedAsUtf8KeepsItsFaultAtItsLine) {
  const std::string path = write_temp("marked.txt", "\xEF\xBB\xBF" "1\n\xC8\n");
  RowReader r = open_rows(path);
  EXPECT_FALSE(r.ansi);
  Row row;
  ASSERT_TRUE(next_row(r, row));
  try {
    next_row(r, row);
    ADD_FAILURE() << "no fault";
  } catch (const Failure& e) {
    EXPECT_NE(std::string(e.what()).find("строка 2: текст не в кодировке UTF-8"), std::string::npos);
  }
  close_rows(r);
  std::filesystem::remove(path);
}

}  // namespace
