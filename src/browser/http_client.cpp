#include "browser/http_client.h"

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "browser/http_client_internal.h"
#include "failure.h"

namespace http {

namespace asio = boost::asio;
namespace beast = boost::beast;
using tcp = asio::ip::tcp;

struct Connection {
  unsigned short port = 0;
  // Empty for the local driver; the server's name or address otherwise.
  std::string remote_host;
  std::string base_path;
  std::string host_header;
  std::string label;  // "host:port" in messages
  asio::io_context ioc;
  std::optional<beast::tcp_stream> stream;
  beast::flat_buffer buffer;
  long long sent = 0;
  const std::atomic<bool>* give_up = nullptr;  // see give_up_when
  bool gave_up = false;                         // the request in hand was given up
};

std::shared_ptr<Connection> make_connection(unsigned short port) {
  auto c = std::make_shared<Connection>();
  c->port = port;
  c->host_header = "127.0.0.1:" + std::to_string(port);
  c->label = c->host_header;
  return c;
}

std::shared_ptr<Connection> make_connection(const ServerAddress& server) {
  auto c = std::make_shared<Connection>();
  c->port = server.port;
  c->remote_host = server.host;
  c->base_path = server.base_path;
  const std::string host =
      server.host.find(':') != std::string::npos ? "[" + server.host + "]" : server.host;
  c->label = host + ":" + std::to_string(server.port);
  c->host_header = server.port == 80 ? host : c->label;
  return c;
}

namespace {

bool starts_with_ignoring_case(const std::string& text, const std::string& prefix) {
  if (text.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    char c = text[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != prefix[i]) return false;
  }
  return true;
}

}  // namespace

ServerAddress parse_server_url(const std::string& url) {
  const auto fail = [&](const std::string& what) -> ServerAddress {
    throw Failure("адрес сервера WebDriver «" + url + "» " + what);
  };
  if (starts_with_ignoring_case(url, "https://"))
    return fail("начинается с https://: защищённые соединения (TLS) программа не поддерживает; "
                "укажите адрес http:// сервера в своей сети");
  if (!starts_with_ignoring_case(url, "http://"))
    return fail("должен начинаться с http://, например http://grid.example:4444");
  for (const char c : url)
    if (static_cast<unsigned char>(c) <= 0x20 || c == 0x7f)
      return fail("содержит пробел или управляющий символ");
  const std::string rest = url.substr(7);
  const std::size_t authority_end = rest.find_first_of("/?#");
  const std::string authority = rest.substr(0, authority_end);
  std::string path = authority_end == std::string::npos ? "" : rest.substr(authority_end);
  // A login in the address would be sent nowhere and shown in every message.
  // Not echoed: the message goes to the console and the log.
  if (authority.find('@') != std::string::npos)
    throw Failure("адрес сервера WebDriver содержит имя пользователя или пароль (…@); они в "
                  "адресе не поддерживаются");
  if (path.find_first_of("?#") != std::string::npos)
    return fail("содержит запрос (?) или фрагмент (#); укажите только сервер и путь");
  ServerAddress out;
  std::string port_text;
  if (!authority.empty() && authority[0] == '[') {
    const std::size_t close = authority.find(']');
    if (close == std::string::npos) return fail("содержит незакрытую скобку [ в адресе сервера");
    out.host = authority.substr(1, close - 1);
    const std::string after = authority.substr(close + 1);
    if (!after.empty() && after[0] != ':') return fail("содержит лишние символы после ]");
    if (!after.empty()) port_text = after.substr(1);
    if (after == ":") return fail("не указывает номер порта после двоеточия");
  } else {
    const std::size_t colon = authority.find(':');
    out.host = authority.substr(0, colon);
    if (colon != std::string::npos) {
      port_text = authority.substr(colon + 1);
      if (port_text.empty()) return fail("не указывает номер порта после двоеточия");
    }
  }
  if (out.host.empty()) return fail("не указывает сервер");
  out.port = 80;
  if (!port_text.empty()) {
    unsigned long port = 0;
    for (const char c : port_text) {
      if (c < '0' || c > '9' || port > 65535) return fail("указывает неверный порт «" + port_text + "»");
      port = port * 10 + static_cast<unsigned long>(c - '0');
    }
    if (port < 1 || port > 65535) return fail("указывает неверный порт «" + port_text + "»");
    out.port = static_cast<unsigned short>(port);
  }
  while (!path.empty() && path.back() == '/') path.pop_back();
  out.base_path = path;
  return out;
}

long long requests_sent(const Connection& conn) { return conn.sent; }

namespace internal {

namespace {
LookupResult system_lookup(const std::string& host, const std::string& port) {
  asio::io_context ioc;
  tcp::resolver resolver(ioc);
  LookupResult out;
  const auto found = resolver.resolve(host, port, out.error);
  for (const auto& entry : found) out.endpoints.push_back(entry.endpoint());
  return out;
}
}  // namespace

Lookup name_lookup = system_lookup;

bool peer_closed(Connection& c) {
  if (!c.stream) return true;
  // Bytes left over from the last reply belong to no request that is coming.
  if (c.buffer.size() != 0) return true;
  tcp::socket& socket = c.stream->socket();
  beast::error_code ec;
  socket.non_blocking(true, ec);
  if (ec) return true;
  char byte = 0;
  socket.receive(asio::buffer(&byte, 1), tcp::socket::message_peek, ec);
  beast::error_code ignored;
  socket.non_blocking(false, ignored);
  // Nothing to read yet is the one answer of a connection still open: end of stream, a reset,
  // or a byte nobody asked for (a server's parting "408" before it closes) all mean it is done.
  return ec != asio::error::would_block && ec != asio::error::try_again;
}

}  // namespace internal

namespace {

// How often a request that may be given up looks at its flag.
constexpr std::chrono::milliseconds kGiveUpLook{100};

// Runs the queued asynchronous operations; the stream's own expiry bounds them, and so does the
// give-up flag when there is one.
void run(Connection& c) {
  c.ioc.restart();
  if (!c.give_up) {
    c.ioc.run();
    return;
  }
  while (!c.ioc.stopped()) {
    c.ioc.run_for(kGiveUpLook);
    if (!c.ioc.stopped() && !c.gave_up && c.give_up->load() && c.stream) {
      c.gave_up = true;
      c.stream->cancel();
    }
  }
}

[[noreturn]] void given_up(Connection& c) {
  c.stream.reset();
  c.gave_up = false;
  throw GaveUp("запрос к " + c.label + " прерван: работа останавливается");
}

[[noreturn]] void no_connection(Connection& c, const std::string& why) {
  c.stream.reset();
  throw Failure("нет связи с драйвером на " + c.label + ": " + why);
}

// A remote server's addresses, looked up within `timeout`, which the lookup shortens by the time
// it took. getaddrinfo cannot be cancelled, and one that hangs (a name server that never answers)
// would hold the run past any time-out: it runs on a thread of its own, which the request stops
// waiting for at its time-out and leaves to end whenever the system lets it.
std::vector<tcp::endpoint> resolve(Connection& c, std::chrono::milliseconds& timeout) {
  const auto started = std::chrono::steady_clock::now();
  struct Handover {
    std::mutex m;
    std::condition_variable ready;
    bool done = false;
    internal::LookupResult result;
  };
  const auto handover = std::make_shared<Handover>();
  try {
    std::thread([handover, lookup = internal::name_lookup, host = c.remote_host,
                 port = std::to_string(c.port)] {
      internal::LookupResult result;
      try {
        result = lookup(host, port);
      } catch (const std::exception&) {
        result.error = asio::error::host_not_found;
      }
      const std::lock_guard<std::mutex> lock(handover->m);
      handover->result = std::move(result);
      handover->done = true;
      handover->ready.notify_all();
    }).detach();
  } catch (const std::system_error& e) {
    no_connection(c, std::string("не удалось начать поиск имени «") + c.remote_host + "»: " +
                         e.what());
  }
  std::unique_lock<std::mutex> lock(handover->m);
  if (!handover->ready.wait_for(lock, timeout, [&] { return handover->done; }))
    no_connection(c, "имя «" + c.remote_host + "» не найдено за " +
                         std::to_string(timeout.count() / 1000) + " с");
  const internal::LookupResult result = handover->result;
  lock.unlock();
  if (result.error)
    no_connection(c, "имя «" + c.remote_host + "» не найдено: " + result.error.message());
  const auto spent =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started);
  timeout = spent < timeout ? timeout - spent : std::chrono::milliseconds(1);
  return result.endpoints;
}

void open(Connection& c, std::chrono::milliseconds timeout) {
  c.stream.emplace(c.ioc);
  c.buffer.clear();
  beast::error_code ec;
  if (c.remote_host.empty()) {
    c.stream->expires_after(timeout);
    c.stream->async_connect(tcp::endpoint(asio::ip::make_address_v4("127.0.0.1"), c.port),
                            [&](beast::error_code e) { ec = e; });
  } else {
    const auto addresses = resolve(c, timeout);
    c.stream->expires_after(timeout);
    c.stream->async_connect(addresses,
                            [&](beast::error_code e, const tcp::endpoint&) { ec = e; });
  }
  run(c);
  if (c.gave_up) given_up(c);
  if (ec == asio::error::connection_refused) {
    c.stream.reset();
    throw Unreachable("нет связи с драйвером на " + c.label + ": " + ec.message());
  }
  if (ec) no_connection(c, ec.message());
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
  const std::string full_target = c.base_path + target;
  const std::string where = c.remote_host.empty() ? "" : " (" + c.label + ")";
  req.target(full_target);
  req.version(11);
  req.set(beast::http::field::host, c.host_header);
  // A Selenium Grid refuses JSON whose type does not say it is UTF-8; the drivers take either.
  req.set(beast::http::field::content_type, "application/json; charset=utf-8");
  req.body() = body;
  // Set by hand: Beast would drop the header on a bodiless GET, and some drivers want it always.
  req.content_length(body.size());

  for (int attempt = 0;; ++attempt) {
    // Drivers, and the proxies in front of a Grid, close keep-alive connections that sat idle
    // (nginx after 75 s). Their close has come in by the time of the next request: looking for
    // it first sends that request, whatever its method, on a new connection, and only once.
    if (c.give_up && c.give_up->load()) given_up(c);
    if (c.stream && internal::peer_closed(c)) c.stream.reset();
    const bool reused = c.stream.has_value();
    if (!reused) open(c, timeout);
    ++c.sent;
    Reply reply;
    std::string error_text;
    const Outcome outcome = exchange(c, req, reply, timeout, error_text);
    if (c.gave_up) given_up(c);
    if (outcome == Outcome::ok) return reply;
    c.stream.reset();
    // A close that crossed the request on the way is seen only after sending. A request that died
    // before any byte of its reply came back never reached the driver's handler, so sending it
    // once more is safe. A server that forwards (a Grid) may have passed it on before its
    // connection closed: there only a request that changes nothing goes again.
    const bool may_resend = c.remote_host.empty() || method == "GET";
    if (outcome == Outcome::closed_before_reply && reused && attempt == 0 && may_resend) continue;
    if (outcome == Outcome::timed_out)
      throw Failure("драйвер не ответил за " + std::to_string(timeout.count() / 1000) +
                    " с на " + method + " " + full_target + where);
    throw Failure("обрыв связи с драйвером на " + method + " " + full_target + where + ": " +
                  error_text);
  }
}

void give_up_when(Connection& conn, const std::atomic<bool>* flag) { conn.give_up = flag; }

}  // namespace http
