#include <gtest/gtest.h>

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

}  // namespace
