/*
 * Runs the platform file functions against real files on Windows and compares the results with
 * what the folder itself holds. Each test builds its own ScratchFolder, creates files through the
 * functions under test, closes them and then reads names or bytes back through the folder. The
 * Cyrillic names and contents show that UTF-8 strings survive the way to the wide-character system
 * calls and back.
 */
#include <gtest/gtest.h>

#include "failure.h"
#include "platform/files.h"
#include "platform/scratch_folder_win32.h"

namespace {

using platform::win32::ScratchFolder;
using platform::win32::to_wide;

// An empty result means that the open succeeded, so a comparison with an expected message fails
// then too. Exceptions other than Failure pass through to the test framework.
std::string failure_of(const std::string& path) {
  try {
    platform::open_for_reading(path);
  } catch (const Failure& e) {
    return e.what();
  }
  return "";
}

TEST(FilesWin32, CreatesANewFileUnderItsUnicodeNameAndWritesBytesAsGiven) {
  ScratchFolder dir;
  platform::File f = platform::create_new_file(dir.path + "/Журнал №1.log");
  ASSERT_NE(f, nullptr);
  std::fputs("a\r\nб\n", f.get());
  // Written text may still sit in the stream's buffer, so the file is let go before its bytes are
  // compared.
  f.reset();
  EXPECT_EQ(dir.names(), std::vector<std::string>{"Журнал №1.log"});
  EXPECT_EQ(dir.bytes_of("Журнал №1.log"), "a\r\nб\n");  // binary: no "\n" → "\r\n" added
}

TEST(FilesWin32, ATakenNameIsNotCreatedAgain) {
  ScratchFolder dir;
  platform::File f = platform::create_new_file(dir.path + "/итог.csv");
  ASSERT_NE(f, nullptr);
  std::fputs("старое", f.get());
  f.reset();
  // A taken name gives null where other obstacles throw, and the earlier content must survive the
  // attempt.
  EXPECT_EQ(platform::create_new_file(dir.path + "/итог.csv"), nullptr);
  EXPECT_EQ(dir.bytes_of("итог.csv"), "старое");
  ASSERT_TRUE(CreateDirectoryW(to_wide(dir.path + "\\папка").c_str(), nullptr));
  EXPECT_EQ(platform::create_new_file(dir.path + "/папка"), nullptr);
  RemoveDirectoryW(to_wide(dir.path + "\\папка").c_str());
}

TEST(FilesWin32, ACreateThatCannotSucceedThrowsWithThePathAndTheReason) {
  ScratchFolder dir;
  const std::string path = dir.path + "/нет такой папки/x.log";
  try {
    platform::create_new_file(path);
    FAIL() << "no failure";
  } catch (const Failure& e) {
    const std::string text = e.what();
    // Searching backwards from position 0 can match only at the start, so this is a prefix check.
    // The length check after it proves that some reason follows, without fixing the system's
    // wording.
    EXPECT_EQ(text.rfind("не удалось создать файл «" + path + "»: ", 0), 0u) << text;
    EXPECT_GT(text.size(), ("не удалось создать файл «" + path + "»: ").size()) << text;
  }
}

TEST(FilesWin32, OpensAnExistingFileForReadingAndNamesWhatIsWrongOtherwise) {
  ScratchFolder dir;
  platform::File w = platform::create_new_file(dir.path + "/настройки.ini");
  std::fputs("[Files]\r\n", w.get());
  w.reset();

  platform::File r = platform::open_for_reading(dir.path + "/настройки.ini");
  ASSERT_NE(r, nullptr);
  char buf[32] = {};
  // Seven characters plus "\r\n" make 9 bytes; a text-mode read would fold the line end and give
  // 8.
  EXPECT_EQ(std::fread(buf, 1, sizeof buf, r.get()), 9u);
  EXPECT_EQ(std::string(buf), "[Files]\r\n");
  r.reset();

  const std::string missing = dir.path + "/нет.ini";
  const std::string prefix = "не удалось открыть файл «" + missing + "»: ";
  const std::string text = failure_of(missing);
  EXPECT_EQ(text.rfind(prefix, 0), 0u) << text;
  EXPECT_GT(text.size(), prefix.size()) << text;
  EXPECT_EQ(failure_of(dir.path),
            "не удалось открыть файл «" + dir.path + "»: это папка, а не файл");
}

TEST(FilesWin32, TellsFilesFromFoldersAndAbsentNames) {
  ScratchFolder dir;
  std::fclose(platform::create_new_file(dir.path + "/geckodriver.exe"));
  const struct {
    std::string path;
    bool exists, executable;
  } cases[] = {
      {dir.path + "/geckodriver.exe", true, true},
      {dir.path, true, false},
      {dir.path + "/нет.exe", false, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(platform::file_exists(c.path), c.exists) << c.path;
    EXPECT_EQ(platform::file_is_executable(c.path), c.executable) << c.path;
  }
}

TEST(FilesWin32, TheCurrentDirectoryIsItsUtf8PathWithoutAFinalSeparator) {
  ScratchFolder dir;
  wchar_t before[MAX_PATH + 1];
  GetCurrentDirectoryW(MAX_PATH + 1, before);
  ASSERT_TRUE(SetCurrentDirectoryW(to_wide(dir.path).c_str()));
  const std::string inside = platform::current_directory();
  SetCurrentDirectoryW(L"C:\\");
  const std::string root = platform::current_directory();
  // The current directory belongs to the whole process, so it is put back before the checks.
  SetCurrentDirectoryW(before);
  EXPECT_EQ(inside, dir.path);
  EXPECT_EQ(root, "C:");  // so that root + "/" + name is "C:/name"
}

TEST(FilesWin32, TextFilesEndTheirLinesTheWindowsWay) {
  EXPECT_STREQ(platform::line_end(), "\r\n");
}

}  // namespace
