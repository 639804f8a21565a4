#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <signal.h>
#include <string>
#include <sys/socket.h>
#include <thread>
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

  platform::ChildProcess child = platform::start_process("/bin/sleep", {"60"});
  // The child's own loader opens its libraries for a moment after exec; what it inherited stays
  // open for good. So look until only the standard streams are left, and fail on anything that
  // is still there after a generous bound.
  const auto open_fds = [&] {
    std::vector<std::string> fds;
    for (const auto& entry :
         std::filesystem::directory_iterator("/proc/" + std::to_string(child.id) + "/fd"))
      fds.push_back(entry.path().filename().string());
    std::sort(fds.begin(), fds.end());
    return fds;
  };
  const std::vector<std::string> standard{"0", "1", "2"};
  std::vector<std::string> fds = open_fds();
  for (int i = 0; i < 3000 && fds != standard; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    fds = open_fds();
  }
  platform::terminate_process(child);
  ::close(socket_fd);
  EXPECT_EQ(fds, standard);
  std::filesystem::remove_all(dir);
}

// Ctrl+C in a terminal signals its whole foreground group, which the program is in; the driver
// and its browser must not stop with it.
TEST(ProcessPosix, AStartedProgramIsInAProcessGroupOfItsOwn) {
  platform::ChildProcess child = platform::start_process("/bin/sleep", {"60"});
  const pid_t pid = static_cast<pid_t>(child.id);
  const pid_t group = ::getpgid(pid);
  const pid_t ours = ::getpgid(0);
  platform::terminate_process(child);
  EXPECT_EQ(group, pid);
  EXPECT_NE(group, ours);
}

// A driver may be a script that runs the real driver as its child, and the browser is the
// driver's child: a run that cannot start ends them all.
TEST(ProcessPosix, EndsWhatTheChildStartedWithIt) {
  char dir_template[] = "/tmp/tarvik-spawn-XXXXXX";
  ASSERT_NE(mkdtemp(dir_template), nullptr);
  const std::filesystem::path dir = dir_template;
  const std::string pid_file = (dir / "grandchild").string();
  platform::ChildProcess child = platform::start_process(
      "/bin/sh", {"-c", "sleep 60 & echo $! > " + pid_file + ".part && mv " + pid_file +
                            ".part " + pid_file + " && wait"});
  while (!std::filesystem::exists(pid_file) && platform::process_running(child))
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  std::string pid;
  std::ifstream(pid_file) >> pid;
  platform::terminate_process(child);
  // Killed at once, though it may stay a zombie until whoever adopted it reaps it.
  const auto state = [&] {
    std::ifstream stat("/proc/" + pid + "/stat");
    std::string all((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    const std::size_t close = all.rfind(')');
    return close == std::string::npos ? std::string("gone") : all.substr(close + 2, 1);
  };
  std::string now = state();
  for (int i = 0; i < 1000 && now != "gone" && now != "Z"; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    now = state();
  }
  if (now != "gone" && now != "Z") ::kill(std::stoi(pid), SIGKILL);
  EXPECT_TRUE(now == "gone" || now == "Z") << pid << " " << now;
  std::filesystem::remove_all(dir);
}

}  // namespace
