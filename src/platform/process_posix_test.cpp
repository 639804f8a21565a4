#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/socket.h>
#include <vector>
#include <unistd.h>

#include "platform/files.h"
#include "platform/process.h"

namespace {

// The driver program outlives the run; whatever it inherits stays open as long as it lives.
TEST(ProcessPosix, AStartedProgramInheritsNoFileOrSocketOfOurs) {
  char dir_template[] = "/tmp/tarvik-spawn-XXXXXX";
  ASSERT_NE(mkdtemp(dir_template), nullptr);
  const std::filesystem::path dir = dir_template;
  { std::ofstream(dir / "input.txt") << "1\n"; }
  platform::File input = platform::open_for_reading((dir / "input.txt").string());
  platform::File output = platform::create_new_file((dir / "created.txt").string());
  // A socket as a library opens it, without close-on-exec.
  const int socket_fd = ::socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_GE(socket_fd, 0);

  // glibc's posix_spawn returns once the child has run exec, so its files are final by then.
  platform::ChildProcess child = platform::start_process("/bin/sleep", {"60"});
  std::vector<std::string> fds;
  for (const auto& entry :
       std::filesystem::directory_iterator("/proc/" + std::to_string(child.id) + "/fd"))
    fds.push_back(entry.path().filename().string());
  platform::terminate_process(child);
  ::close(socket_fd);
  std::sort(fds.begin(), fds.end());
  EXPECT_EQ(fds, (std::vector<std::string>{"0", "1", "2"}));
  std::filesystem::remove_all(dir);
}

}  // namespace
