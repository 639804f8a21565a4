#include <gtest/gtest.h>

#include <algorithm>
#include <boost/asio/ip/tcp.hpp>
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
// driver's child: ending the driver ends them all, also once the driver itself has exited (the
// browser a dead driver drove lives on in its group).
TEST(ProcessPosix, EndsWhatTheChildStartedWithIt) {
  const struct {
    const char* what;
    const char* then;  // what the child does once its own child is started
    bool child_exits;
  } cases[] = {
      {"the child runs", " && wait", false},
      {"the child has exited", " && exit 0", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    char dir_template[] = "/tmp/tarvik-spawn-XXXXXX";
    ASSERT_NE(mkdtemp(dir_template), nullptr);
    const std::filesystem::path dir = dir_template;
    const std::string pid_file = (dir / "grandchild").string();
    platform::ChildProcess child = platform::start_process(
        "/bin/sh", {"-c", "sleep 60 & echo $! > " + pid_file + ".part && mv " + pid_file +
                              ".part " + pid_file + c.then});
    while (!std::filesystem::exists(pid_file) && platform::process_running(child))
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    std::string pid;
    std::ifstream(pid_file) >> pid;
    ASSERT_FALSE(pid.empty());
    if (c.child_exits) {
      while (platform::process_running(child))
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      // Exited, and still the child's to end.
      EXPECT_TRUE(child.started);
      EXPECT_FALSE(platform::process_running(child));
    }
    platform::terminate_process(child);
    EXPECT_FALSE(child.started);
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
}

// Listens on a port the system gives, writes "PORT PID" to the file named by its first argument
// (whole, under another name first) and waits to be ended.
const char* const kListener =
    "import os, socket, sys, time\n"
    "s = socket.socket()\n"
    "s.bind(('127.0.0.1', 0))\n"
    "s.listen()\n"
    "with open(sys.argv[1] + '.part', 'w') as f:\n"
    "    f.write('%d %d' % (s.getsockname()[1], os.getpid()))\n"
    "os.rename(sys.argv[1] + '.part', sys.argv[1])\n"
    "time.sleep(60)\n";

// A driver answers on its port itself, or through a program it started (a launcher script runs
// the real driver as its child); both are the child's.
TEST(ProcessPosix, APortTheChildOrAProgramItStartedListensOnIsTheChilds) {
  const char* const python = "/usr/bin/python3";
  if (!std::filesystem::exists(python) || !std::filesystem::exists("/proc/net/tcp"))
    GTEST_SKIP() << python << " or /proc/net/tcp is not there";
  char dir_template[] = "/tmp/tarvik-spawn-XXXXXX";
  ASSERT_NE(mkdtemp(dir_template), nullptr);
  const std::filesystem::path dir = dir_template;
  const std::string out = (dir / "listening").string();
  struct Case {
    const char* name;
    std::string program;
    std::vector<std::string> args;
    bool listener_is_the_child;
  };
  const Case cases[] = {
      {"the child itself", python, {"-c", kListener, out}, true},
      // In the background, so that the shell does not hand its own process over to it.
      {"the child's child",
       "/bin/sh",
       {"-c", std::string(python) + " -c \"$0\" '" + out + "' & wait", kListener},
       false},
  };
  for (const Case& c : cases) {
    std::filesystem::remove(out);
    platform::ChildProcess child = platform::start_process(c.program, c.args);
    while (!std::filesystem::exists(out) && platform::process_running(child))
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    unsigned short port = 0;
    long long pid = 0;
    std::ifstream(out) >> port >> pid;
    const platform::PortListener found = platform::port_listened_by(child, port);
    platform::terminate_process(child);
    ASSERT_NE(port, 0) << c.name;
    EXPECT_EQ(pid == child.id, c.listener_is_the_child) << c.name;
    EXPECT_EQ(found, platform::PortListener::child) << c.name;
  }
  std::filesystem::remove_all(dir);
}

// Another program's listener (here this test's own) on the child's port is not the child's, and
// a port nobody listens on tells nothing.
TEST(ProcessPosix, APortAnotherProgramOrNobodyListensOnIsNotTheChilds) {
  if (!std::filesystem::exists("/proc/net/tcp")) GTEST_SKIP() << "/proc/net/tcp is not there";
  namespace ip = boost::asio::ip;
  boost::asio::io_context ioc;
  ip::tcp::acceptor listening(ioc, ip::tcp::endpoint(ip::address_v4::loopback(), 0));
  ip::tcp::acceptor bound_only(ioc);
  bound_only.open(ip::tcp::v4());
  bound_only.bind(ip::tcp::endpoint(ip::address_v4::loopback(), 0));
  platform::ChildProcess child = platform::start_process("/bin/sleep", {"60"});
  const platform::PortListener other =
      platform::port_listened_by(child, listening.local_endpoint().port());
  const platform::PortListener nobody =
      platform::port_listened_by(child, bound_only.local_endpoint().port());
  platform::terminate_process(child);
  EXPECT_EQ(other, platform::PortListener::someone_else);
  EXPECT_EQ(nobody, platform::PortListener::cannot_tell);
}

}  // namespace
