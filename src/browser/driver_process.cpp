#include "browser/driver_process.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <chrono>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "browser/webdriver.h"
#include "failure.h"
#include "platform/files.h"

namespace webdriver {
namespace {

// Sessions start their drivers from threads of their own. A port is free only until someone
// binds it, and the system may give one just closed to the next asker: so no port is handed out
// twice in this process, whichever thread asks.
std::mutex g_ports_lock;
std::set<unsigned short> g_ports_handed_out;  // guarded by g_ports_lock

// A driver that finds its port taken after all (another program took it between our look and
// the driver's start) exits at once, or is ended once the other is found listening; another port
// is tried then.
constexpr int kStartTries = 3;

}  // namespace

unsigned short free_loopback_port() {
  namespace ip = boost::asio::ip;
  std::lock_guard<std::mutex> lock(g_ports_lock);
  boost::asio::io_context ioc;
  const ip::tcp::endpoint any_port(ip::address_v4::loopback(), 0);
  // A port handed out before stays bound here while the search goes on, so that the system gives
  // another one at the next try.
  std::vector<ip::tcp::acceptor> passed_over;
  for (int attempt = 0; attempt < 64; ++attempt) {
    ip::tcp::acceptor acceptor(ioc);
    boost::system::error_code ec;
    acceptor.open(any_port.protocol(), ec);
    if (!ec) acceptor.bind(any_port, ec);
    ip::tcp::endpoint bound;
    if (!ec) bound = acceptor.local_endpoint(ec);
    if (ec) throw Failure("не удалось найти свободный порт на 127.0.0.1: " + ec.message());
    if (g_ports_handed_out.insert(bound.port()).second) return bound.port();
    passed_over.push_back(std::move(acceptor));
  }
  throw Failure("не удалось найти свободный порт на 127.0.0.1: все предложенные порты уже выданы");
}

DriverProcess start_driver(const std::string& program) {
  if (!platform::file_exists(program))
    throw Failure("не найдена программа драйвера «" + program + "»");
  if (!platform::file_is_executable(program))
    throw Failure("программа драйвера «" + program + "» не является исполняемым файлом");

  using clock = std::chrono::steady_clock;
  for (int attempt = 1;; ++attempt) {
    DriverProcess d;
    d.port = free_loopback_port();
    d.process = platform::start_process(program, {"--port=" + std::to_string(d.port)});

    const auto deadline = clock::now() + std::chrono::seconds(30);
    while (platform::process_running(d.process)) {
      if (driver_answers(d.port, std::chrono::milliseconds(1000)) &&
          platform::process_running(d.process)) {
        // Another program (another run's driver, say) may have taken the port between our look
        // and the driver's start: the driver then cannot bind and exits, but slowly enough to
        // be caught running while the other answers. Where the system cannot tell whose the
        // port is, an answer while the driver runs is all there is to go by.
        if (platform::port_listened_by(d.process, d.port) != platform::PortListener::someone_else)
          return d;
        platform::terminate_process(d.process);
        break;
      }
      if (clock::now() >= deadline) {
        platform::terminate_process(d.process);
        throw Failure("программа драйвера «" + program + "» не ответила за 30 с");
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // Exited: what it may have started before it went is ended with it, and it is let go.
    platform::terminate_process(d.process);
    if (attempt == kStartTries)
      throw Failure("программа драйвера «" + program + "» завершилась сразу после запуска");
  }
}

}  // namespace webdriver
