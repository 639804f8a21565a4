#include "browser/driver_process.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <chrono>
#include <thread>

#include "browser/webdriver.h"
#include "failure.h"
#include "platform/files.h"

namespace webdriver {

unsigned short free_loopback_port() {
  namespace ip = boost::asio::ip;
  boost::asio::io_context ioc;
  ip::tcp::acceptor acceptor(ioc);
  boost::system::error_code ec;
  const ip::tcp::endpoint any_port(ip::address_v4::loopback(), 0);
  acceptor.open(any_port.protocol(), ec);
  if (!ec) acceptor.bind(any_port, ec);
  ip::tcp::endpoint bound;
  if (!ec) bound = acceptor.local_endpoint(ec);
  if (ec) throw Failure("не удалось найти свободный порт на 127.0.0.1: " + ec.message());
  return bound.port();
}

DriverProcess start_driver(const std::string& program) {
  if (!platform::file_exists(program))
    throw Failure("не найдена программа драйвера «" + program + "»");
  if (!platform::file_is_executable(program))
    throw Failure("программа драйвера «" + program + "» не является исполняемым файлом");

  DriverProcess d;
  d.port = free_loopback_port();
  d.process = platform::start_process(program, {"--port=" + std::to_string(d.port)});

  using clock = std::chrono::steady_clock;
  const auto deadline = clock::now() + std::chrono::seconds(30);
  while (clock::now() < deadline) {
    if (!platform::process_running(d.process))
      throw Failure("программа драйвера «" + program + "» завершилась сразу после запуска");
    if (driver_answers(d.port, std::chrono::milliseconds(1000))) return d;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  platform::terminate_process(d.process);
  throw Failure("программа драйвера «" + program + "» не ответила за 30 с");
}

}  // namespace webdriver
