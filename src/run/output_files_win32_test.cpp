// The run log and the value file as the Windows operator gets them: cp1251 bytes, CRLF line ends.

#include <gtest/gtest.h>

#include "platform/scratch_folder_win32.h"
#include "run/run_log.h"
#include "run/value_file.h"

namespace {

using platform::win32::ScratchFolder;

// "2024-07-15 09:05:41,207" is 23 bytes; what follows it is what these cases check.
std::vector<std::string> lines_after_time_stamps(const std::string& bytes) {
  std::vector<std::string> out;
  std::size_t pos = 0;
  while (pos < bytes.size()) {
    const std::size_t end = bytes.find("\r\n", pos);
    const std::string line = bytes.substr(pos, end == std::string::npos ? end : end - pos);
    out.push_back(line.size() > 23 && line[4] == '-' && line[19] == ',' ? line.substr(23)
                                                                        : "<" + line + ">");
    if (end == std::string::npos) {
      out.push_back("<no line end>");
      break;
    }
    pos = end + 2;
  }
  return out;
}

TEST(OutputFilesWin32, TheRunLogIsWrittenInCp1251WithCrLf) {
  ScratchFolder dir;
  const std::string path = open_run_log(dir.path);
  info("Страница: http://x/?id=ёж успешно открылась.");
  error("Url не найден: «ā» №5");
  error("unknown error: net::ERR_CONNECTION_REFUSED\n  (Session info: chrome=1)\r\nконец");
  const auto logs = dir.names("*.log");
  ASSERT_EQ(logs.size(), 1u);
  EXPECT_EQ(path, dir.path + "/" + logs[0]);
  EXPECT_EQ(lines_after_time_stamps(dir.bytes_of(logs[0])),
            (std::vector<std::string>{
                "|INFO|\xD1\xF2\xF0\xE0\xED\xE8\xF6\xE0: http://x/?id=\xB8\xE6 "
                "\xF3\xF1\xEF\xE5\xF8\xED\xEE \xEE\xF2\xEA\xF0\xFB\xEB\xE0\xF1\xFC.",
                "|ERROR|Url \xED\xE5 \xED\xE0\xE9\xE4\xE5\xED: \xAB?\xBB \xB9"
                "5",
                // A message's own line breaks become CRLF too, and it goes on without a stamp.
                "|ERROR|unknown error: net::ERR_CONNECTION_REFUSED",
                "<  (Session info: chrome=1)>",
                "<\xEA\xEE\xED\xE5\xF6>",
            }));
}

TEST(OutputFilesWin32, TheValueFileIsWrittenInCp1251WithCrLf) {
  ScratchFolder dir;
  ValueFile vf = create_value_file(dir.path);
  bool written = false;
  append_field(vf, "17");
  append_field(vf, "Иванов И.И.");
  end_record(vf, written);
  append_field(vf, "18");
  append_field(vf, "日");
  end_record(vf, written);
  append_field(vf, "19");  // a record cut short by a stop has no line end
  close_value_file(vf);
  const auto files = dir.names("*_getvalue.csv");
  ASSERT_EQ(files.size(), 1u);
  EXPECT_EQ(vf.path(), dir.path + "/" + files[0]);
  EXPECT_EQ(dir.bytes_of(files[0]), "17;\xC8\xE2\xE0\xED\xEE\xE2 \xC8.\xC8.;\r\n18;?;\r\n19;");
}

}  // namespace
