#include "run/run_log.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <random>

#include "run/value_file.h"

namespace {

TEST(RunLog, FormatsLinesAndNames) {
  const platform::LocalTime t{2024, 7, 15, 9, 5, 3, 7};
  EXPECT_EQ(time_name(t), "2024_07_15_09_05_03");
  EXPECT_EQ(log_line(t, "INFO", "спим: поспали 3"), "2024-07-15 09:05:03,007|INFO|спим: поспали 3");
  EXPECT_EQ(log_line(t, "ERROR", "a\nb"), "2024-07-15 09:05:03,007|ERROR|a\nb");
}

TEST(RunLog, NeverEmptiesAnEarlierFileOfTheSameName) {
  // A name of its own: two checkouts tested at once must not share the folder.
  const auto dir = std::filesystem::temp_directory_path() /
                   ("tarvik-unique-test-" + std::to_string(std::random_device{}()));
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  std::vector<std::string> names;
  for (int i = 0; i < 3; ++i) {
    std::string path;
    platform::File f = create_unique_file(dir.string(), "2024_07_15_09_05_03", ".log", path);
    ASSERT_NE(f, nullptr);
    std::fputs("kept", f.get());
    names.push_back(std::filesystem::path(path).filename().string());
  }
  EXPECT_EQ(names, (std::vector<std::string>{"2024_07_15_09_05_03.log", "2024_07_15_09_05_03_1.log",
                                             "2024_07_15_09_05_03_2.log"}));
  for (const auto& n : names) EXPECT_EQ(std::filesystem::file_size(dir / n), 4u) << n;
  std::filesystem::remove_all(dir);
}

TEST(ValueFile, QuotesOnlyTheFieldsThatWouldShiftColumns) {
  const struct {
    const char* text;
    const char* field;
  } cases[] = {
      {"plain", "plain;"},
      {"", ";"},
      {"с пробелом и \"кавычкой\"", "с пробелом и \"кавычкой\";"},
      {"a;b", "\"a;b\";"},
      {"line\nbreak", "\"line\nbreak\";"},
      {"cr\rhere", "\"cr\rhere\";"},
      {"\"starts quoted\"", "\"\"\"starts quoted\"\"\";"},
      {"x\"y;z", "\"x\"\"y;z\";"},
  };
  for (const auto& c : cases) EXPECT_EQ(value_field(c.text), c.field) << c.text;
}

}  // namespace
