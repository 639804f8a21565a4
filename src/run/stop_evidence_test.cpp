/*
 * Checks the helpers that turn a browser's capture into files: base64 decoding, the mark put
 * before the page source, and the naming of new files. The first two compare returned bytes alone;
 * the last writes into a temporary folder of its own and reads the files back.
 */
#include "run/stop_evidence.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>

#include "failure.h"

namespace {

std::string read_file(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

TEST(StopEvidence, DecodesTheScreenshotsBase64) {
  const struct {
    const char* text;
    // A std::string rather than a char pointer, because one expected value holds zero bytes and
    // needs its length of 4 given.
    std::string bytes;
  } cases[] = {
      {"", ""},
      {"Zg==", "f"},
      {"Zm8=", "fo"},
      {"Zm9v", "foo"},
      {"Zm9vYg", "foob"},  // padding left out
      {"Zm9v\r\nYmFy", "foobar"},
      {"iVBORw0KGgo=", "\x89PNG\r\n\x1a\n"},
      {"AP8A/w==", std::string("\0\xff\0\xff", 4)},
      {"+/+/", "\xfb\xff\xbf"},
  };
  for (const auto& c : cases) EXPECT_EQ(decode_base64(c.text), c.bytes) << c.text;
  // In turn: a character outside the alphabet, data after padding, a space, which unlike a line
  // break is not skipped, and non-ASCII bytes.
  for (const char* bad : {"Zm9v!", "Zg==Zg", "Zm 9v", "Zm9v\xD0\xB0"})
    EXPECT_THROW(decode_base64(bad), Failure) << bad;
}

TEST(StopEvidence, PageSourceFileStartsWithAByteOrderMark) {
  EXPECT_EQ(page_source_file_bytes("<html>Страница</html>"), "\xEF\xBB\xBF<html>Страница</html>");
}

TEST(StopEvidence, NewFilesNeverEmptyAnEarlierOne) {
  const auto dir = std::filesystem::temp_directory_path() /
                   ("tarvik-evidence-" + std::to_string(std::random_device{}()));
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  EXPECT_EQ(write_new_file(dir.string(), "2024_07_15_09_05_03", "_error.png", "first"),
            "2024_07_15_09_05_03_error.png");
  // The same stem and suffix again: "_1" goes between them, and the leading zero byte must be
  // written like any other.
  EXPECT_EQ(
      write_new_file(dir.string(), "2024_07_15_09_05_03", "_error.png", std::string("\0x", 2)),
      "2024_07_15_09_05_03_1_error.png");
  EXPECT_EQ(read_file(dir / "2024_07_15_09_05_03_error.png"), "first");
  EXPECT_EQ(read_file(dir / "2024_07_15_09_05_03_1_error.png"), std::string("\0x", 2));
  std::filesystem::remove_all(dir);
}

}  // namespace
