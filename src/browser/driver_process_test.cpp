#include "browser/driver_process.h"

#include <gtest/gtest.h>

#include <mutex>
#include <set>
#include <thread>
#include <vector>

namespace {

// Sessions start their drivers at the same time; two drivers given one port would leave one of
// them dead and its session talking to the other's browser.
TEST(DriverProcess, PortsAskedForFromManyThreadsAreAllDifferent) {
  constexpr int kThreads = 8;
  constexpr int kPortsEach = 16;
  std::mutex lock;
  std::vector<unsigned short> ports;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < kPortsEach; ++i) {
        const unsigned short port = webdriver::free_loopback_port();
        std::lock_guard<std::mutex> guard(lock);
        ports.push_back(port);
      }
    });
  }
  for (auto& t : threads) t.join();
  ASSERT_EQ(ports.size(), std::size_t{kThreads * kPortsEach});
  EXPECT_EQ(std::set<unsigned short>(ports.begin(), ports.end()).size(), ports.size());
}

}  // namespace
