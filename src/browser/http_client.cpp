#include "browser/http_client.h"

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <optional>

#include "failure.h"

namespace http {

namespace asio = boost::asio;
namespace beast = boost::beast;
using tcp = asio::ip::tcp;

struct Connection {
  unsigned short port = 0;
  asio::io_context ioc;
  std::optional<beast::tcp_stream> stream;
  beast::flat_buffer buffer;
  long long sent = 0;
};

std::shared_ptr<Connection> make_connection(unsigned short port) {
  auto c = std::make_shared<Connection>();
  c->port = port;
  return c;
}

long long requests_sent(const Connection& conn) { return conn.sent; }

namespace {

// Runs the queued asynchronous operations; the stream's own expiry bounds them.
void run(Connection& c) {
  c.ioc.restart();
  c.ioc.run();
}

void open(Connection& c, std::chrono::milliseconds timeout) {
  c.stream.emplace(c.ioc);
  c.buffer.clear();
  c.stream->expires_after(timeout);
  beast::error_code ec;
  c.stream->async_connect(tcp::endpoint(asio::ip::make_address_v4("127.0.0.1"), c.port),
                          [&](beast::error_code e) { ec = e; });
  run(c);
  if (ec) {
    c.stream.reset();
    throw Failure("нет связи с драйвером на 127.0.0.1:" + std::to_string(c.port) + ": " +
                  ec.message());
  }
}

enum class Outcome { ok, closed_before_reply, timed_out, failed };

Outcome exchange(Connection& c, const beast::http::request<beast::http::string_body>& req,
                 Reply& reply, std::chrono::milliseconds timeout, std::string& error_text) {
  beast::error_code ec;
  c.stream->expires_after(timeout);
  beast::http::async_write(*c.stream, req, [&](beast::error_code e, std::size_t) { ec = e; });
  run(c);
  if (ec) {
    error_text = ec.message();
    return ec == beast::error::timeout ? Outcome::timed_out : Outcome::closed_before_reply;
  }
  beast::http::response_parser<beast::http::string_body> parser;
  parser.body_limit(boost::none);
  parser.header_limit(1 << 20);
  beast::http::async_read(*c.stream, c.buffer, parser,
                          [&](beast::error_code e, std::size_t) { ec = e; });
  run(c);
  if (ec) {
    error_text = ec.message();
    if (ec == beast::error::timeout) return Outcome::timed_out;
    const bool nothing_read = !parser.got_some();
    const bool closed = ec == beast::http::error::end_of_stream || ec == asio::error::eof ||
                        ec == asio::error::connection_reset || ec == asio::error::broken_pipe;
    return nothing_read && closed ? Outcome::closed_before_reply : Outcome::failed;
  }
  auto res = parser.release();
  reply.status = static_cast<int>(res.result_int());
  reply.body = std::move(res.body());
  if (!res.keep_alive()) {
    beast::error_code ignored;
    c.stream->socket().shutdown(tcp::socket::shutdown_both, ignored);
    c.stream.reset();
  }
  return Outcome::ok;
}

}  // namespace

Reply request(Connection& c, const std::string& method, const std::string& target,
              const std::string& body, std::chrono::milliseconds timeout) {
  beast::http::request<beast::http::string_body> req;
  req.method_string(method);
  req.target(target);
  req.version(11);
  req.set(beast::http::field::host, "127.0.0.1:" + std::to_string(c.port));
  req.set(beast::http::field::content_type, "application/json");
  req.body() = body;
  // Set by hand: Beast would drop the header on a bodiless GET, and some drivers want it always.
  req.content_length(body.size());

  for (int attempt = 0;; ++attempt) {
    const bool reused = c.stream.has_value();
    if (!reused) open(c, timeout);
    ++c.sent;
    Reply reply;
    std::string error_text;
    const Outcome outcome = exchange(c, req, reply, timeout, error_text);
    if (outcome == Outcome::ok) return reply;
    c.stream.reset();
    // Drivers close idle keep-alive connections; a request that died before any byte of its
    // reply came back never reached the driver's handler, so sending it once more is safe.
    if (outcome == Outcome::closed_before_reply && reused && attempt == 0) continue;
    if (outcome == Outcome::timed_out)
      throw Failure("драйвер не ответил за " + std::to_string(timeout.count() / 1000) +
                    " с на " + method + " " + target);
    throw Failure("обрыв связи с драйвером на " + method + " " + target + ": " + error_text);
  }
}

}  // namespace http
