/*
 * Checks the form of a log entry and of a time-based name, the search for a free file name, the
 * quoting of value file fields, and logging from several threads at once. The tests that touch the
 * disk each work in a temporary folder with a random suffix. The threaded test opens the
 * process-wide log and never closes it, so later entries of the same process would go to that file
 * too.
 */
#include "run/run_log.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <sstream>
#include <thread>

#include "platform/codepage.h"
#include "run/value_file.h"

namespace {

TEST(RunLog, FormatsLinesAndNames) {
  const platform::LocalTime t{2024, 7, 15, 9, 5, 3, 7};
  EXPECT_EQ(time_name(t), "2024_07_15_09_05_03");
  EXPECT_EQ(log_line(t, "INFO", "спим: поспали 3"), "2024-07-15 09:05:03,007|INFO|спим: поспали 3");
  // The line break stays as it is here: only writing the entry turns it into the platform's line
  // end.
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
  // Four bytes are the word "kept": a later creation that reopened an earlier file for writing
  // would have left it empty.
  for (const auto& n : names) EXPECT_EQ(std::filesystem::file_size(dir / n), 4u) << n;
  std::filesystem::remove_all(dir);
}

// A separator, a line break or a quote at the start makes a field quoted; a quote further in does
// not by itself. Once a field is quoted, its inner quotes are doubled, so x"y;z becomes "x""y;z"
// and then the closing semicolon.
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

// Sessions log from threads of their own: every entry must stay a whole line, carry its thread's
// session number, and keep its thread's order; entries with no number set carry none.
TEST(RunLog, EntriesOfSessionThreadsStayWholeAndMarked) {
  const auto dir = std::filesystem::temp_directory_path() /
                   ("tarvik-log-threads-test-" + std::to_string(std::random_device{}()));
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  const std::string path = open_run_log(dir.string());
  const std::string long_text(300, 'x');
  std::vector<std::thread> sessions;
  for (int s = 1; s <= 4; ++s)
    sessions.emplace_back([s, &long_text] {
      // The number is kept per thread, so each session sets its own and the main thread stays
      // without one.
      set_log_session(s);
      for (int k = 0; k < 300; ++k) info("запись " + std::to_string(k) + " " + long_text);
    });
  for (auto& t : sessions) t.join();
  // Written after the joins, so it must be the last line of the file.
  error("без номера");
  // The log is still open, but each entry was flushed as it was written, so all of them can be
  // read.
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  // For each session, the number its next entry must carry; a lost, doubled or swapped entry
  // breaks the match.
  std::map<int, int> next;
  std::string line, last, previous;
  std::istringstream lines(platform::system_to_utf8(text.str()));
  int count = 0;
  while (std::getline(lines, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    last = line;
    if (line.find("|ERROR|") != std::string::npos) continue;
    ++count;
    const auto bar = line.find("|INFO|[");
    ASSERT_NE(bar, std::string::npos) << line;
    // The text searched for is 7 characters long, so the digit stands at bar + 7; one digit is
    // enough for sessions 1 to 4.
    const int s = line[bar + 7] - '0';
    EXPECT_EQ(line.substr(bar + 8), "] запись " + std::to_string(next[s]++) + " " + long_text);
    // Time stamps, taken under the same lock as the write, never go back.
    EXPECT_LE(previous, line.substr(0, 23));
    // The time stamp is 23 characters of fixed width, so comparing the strings compares the times.
    previous = line.substr(0, 23);
  }
  EXPECT_EQ(count, 1200);
  EXPECT_EQ(last.substr(23), "|ERROR|без номера");
  for (int s = 1; s <= 4; ++s) EXPECT_EQ(next[s], 300);
  in.close();
  std::error_code ignored;  // the log stays open for the rest of the process
  std::filesystem::remove_all(dir, ignored);
}

}  // namespace
