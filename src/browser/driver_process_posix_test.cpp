#include <gtest/gtest.h>

#include <atomic>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read_until.hpp>
#include <boost/asio/streambuf.hpp>
#include <boost/asio/write.hpp>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "browser/driver_process.h"
#include "browser/webdriver.h"
#include "failure.h"

namespace {

namespace fs = std::filesystem;

// These cases start the real chromedriver, which takes --port=N as geckodriver does; where it is
// not installed they are skipped.
const char* const kChromedriver = "/usr/bin/chromedriver";

TEST(DriverProcess, DriversStartedAtOnceEachAnswerOnTheirOwnPort) {
  if (!fs::exists(kChromedriver)) GTEST_SKIP() << kChromedriver << " is not installed";
  constexpr int kDrivers = 4;
  std::vector<webdriver::DriverProcess> drivers(kDrivers);
  std::vector<std::string> failures(kDrivers);
  std::vector<std::thread> threads;
  for (int i = 0; i < kDrivers; ++i) {
    threads.emplace_back([&, i] {
      try {
        drivers[i] = webdriver::start_driver(kChromedriver);
      } catch (const Failure& e) {
        failures[i] = e.what();
      }
    });
  }
  for (auto& t : threads) t.join();
  std::set<unsigned short> ports;
  for (int i = 0; i < kDrivers; ++i) {
    EXPECT_EQ(failures[i], "");
    if (!failures[i].empty()) continue;
    ports.insert(drivers[i].port);
    EXPECT_TRUE(webdriver::driver_answers(drivers[i].port, std::chrono::seconds(10)));
  }
  EXPECT_EQ(ports.size(), std::size_t{kDrivers});
  for (auto& d : drivers) platform::terminate_process(d.process);
}

// A driver that exits at once, as one whose port another program took first, is started again
// on another port. The stand-in exits on its first start and is chromedriver from then on.
TEST(DriverProcess, ADriverThatExitsAtOnceIsStartedAgainOnAnotherPort) {
  if (!fs::exists(kChromedriver) || !fs::exists("/bin/sh"))
    GTEST_SKIP() << kChromedriver << " or /bin/sh is not installed";
  const fs::path dir =
      fs::temp_directory_path() / ("tarvik-driver-test-" + std::to_string(std::random_device{}()));
  fs::create_directories(dir);
  const fs::path started = dir / "started.txt";
  const fs::path driver = dir / "driver.sh";
  {
    std::ofstream script(driver);
    script << "#!/bin/sh\n"
           << "echo \"$1\" >> '" << started.string() << "'\n"
           << "[ -e '" << (dir / "once").string() << "' ] || { : > '" << (dir / "once").string()
           << "'; exit 1; }\n"
           << "exec " << kChromedriver << " \"$@\"\n";
  }
  fs::permissions(driver, fs::perms::owner_all);

  webdriver::DriverProcess d = webdriver::start_driver(driver.string());
  EXPECT_TRUE(webdriver::driver_answers(d.port, std::chrono::seconds(10)));
  platform::terminate_process(d.process);

  std::ifstream in(started);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_NE(lines[0], lines[1]);
  EXPECT_EQ(lines[1], "--port=" + std::to_string(d.port));
  fs::remove_all(dir);
}

// Another program on the port the driver was given, answering GET /status as a driver would: it
// binds each port the stand-in driver reports, and answers there until told to stop.
class Stranger {
 public:
  explicit Stranger(fs::path dir) : dir_(std::move(dir)), thread_([this] { serve(); }) {}
  ~Stranger() { stop(); }
  void stop() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
  }
  // Read after stop().
  std::vector<unsigned short> ports;
  std::vector<std::string> faults;

 private:
  void serve() {
    namespace ip = boost::asio::ip;
    boost::asio::io_context ioc;
    std::vector<ip::tcp::acceptor> acceptors;
    std::set<std::string> seen;
    while (!stop_) {
      for (const auto& entry : fs::directory_iterator(dir_)) {
        const std::string name = entry.path().filename().string();
        if (name.rfind("port-", 0) != 0 || !seen.insert(name).second) continue;
        std::string arg;
        std::ifstream(entry.path()) >> arg;
        const auto port = static_cast<unsigned short>(std::stoi(arg.substr(arg.find('=') + 1)));
        boost::system::error_code ec;
        ip::tcp::acceptor a(ioc);
        a.open(ip::tcp::v4(), ec);
        if (!ec) a.bind({ip::address_v4::loopback(), port}, ec);
        if (!ec) a.listen(8, ec);
        if (!ec) a.non_blocking(true, ec);
        if (ec) {
          faults.push_back(arg + ": " + ec.message());
          continue;
        }
        ports.push_back(port);
        acceptors.push_back(std::move(a));
      }
      for (auto& a : acceptors) {
        ip::tcp::socket s(ioc);
        boost::system::error_code ec;
        a.accept(s, ec);
        if (!ec) answer(s);
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }
  static void answer(boost::asio::ip::tcp::socket& s) {
    boost::system::error_code ec;
    boost::asio::streambuf request;
    boost::asio::read_until(s, request, "\r\n\r\n", ec);
    const std::string body = R"({"value":{"ready":true,"message":"not the driver"}})";
    const std::string reply =
        "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nConnection: close\r\n"
        "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
    boost::asio::write(s, boost::asio::buffer(reply), ec);
  }
  fs::path dir_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

// Another program took the driver's port between our look and the driver's start: the driver
// cannot bind and is on its way out, the other answers in the meantime. That answer is not the
// driver's, and the run must not talk to that other program's driver. The stand-in never binds
// and stays until the case is done, so it is running whenever the other answers.
TEST(DriverProcess, AnAnswerFromAnotherProgramOnTheDriversPortIsNotTheDriversOwn) {
  if (!fs::exists("/bin/sh") || !fs::exists("/proc/net/tcp"))
    GTEST_SKIP() << "/bin/sh or /proc/net/tcp is not there";
  const fs::path dir =
      fs::temp_directory_path() / ("tarvik-driver-test-" + std::to_string(std::random_device{}()));
  fs::create_directories(dir);
  const fs::path driver = dir / "driver.sh";
  const std::string release = (dir / "release").string();
  {
    std::ofstream script(driver);
    script << "#!/bin/sh\n"
           << "echo \"$1\" > '" << dir.string() << "/next' && mv '" << dir.string() << "/next' '"
           << dir.string() << "/port-'$$\n"
           << "while [ ! -e '" << release << "' ]; do sleep 0.05; done\n"
           << "exit 1\n";
  }
  fs::permissions(driver, fs::perms::owner_all);

  Stranger stranger(dir);
  std::string failure;
  webdriver::DriverProcess d;
  try {
    d = webdriver::start_driver(driver.string());
  } catch (const Failure& e) {
    failure = e.what();
  }
  const bool taken = d.process.started;
  platform::terminate_process(d.process);
  std::ofstream(release).close();
  stranger.stop();

  EXPECT_FALSE(taken) << "taken as started on port " << d.port;
  EXPECT_EQ(failure, "программа драйвера «" + driver.string() + "» завершилась сразу после запуска");
  EXPECT_EQ(stranger.faults, std::vector<std::string>{});
  // Each try on a port of its own, each found held by the other program.
  EXPECT_EQ(stranger.ports.size(), 3u);
  EXPECT_EQ(std::set<unsigned short>(stranger.ports.begin(), stranger.ports.end()).size(),
            stranger.ports.size());
  fs::remove_all(dir);
}

}  // namespace
