#include "browser/http_client.h"

#include <gtest/gtest.h>

#include <atomic>
#include <boost/asio/error.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "browser/http_client_internal.h"
#include "failure.h"

namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace bhttp = beast::http;
using tcp = asio::ip::tcp;
using namespace std::chrono_literals;

// A loopback server that plays a driver's part in a scripted way: each accepted connection is
// handed to `serve` with its number, on the server's own thread, one at a time.
class ScriptedServer {
 public:
  using Serve = std::function<void(tcp::socket&, int)>;

  explicit ScriptedServer(Serve serve)
      : acceptor_(ioc_, tcp::endpoint(asio::ip::make_address_v4("127.0.0.1"), 0)),
        serve_(std::move(serve)) {
    thread_ = std::thread([this] {
      for (int n = 0;; ++n) {
        tcp::socket socket(ioc_);
        beast::error_code ec;
        acceptor_.accept(socket, ec);
        if (ec || stopping_) return;
        connections_ = n + 1;
        serve_(socket, n);
      }
    });
  }

  ~ScriptedServer() {
    stopping_ = true;
    // Wakes the blocked accept.
    beast::error_code ec;
    tcp::socket poke(ioc_);
    poke.connect(acceptor_.local_endpoint(), ec);
    thread_.join();
  }

  unsigned short port() const { return acceptor_.local_endpoint().port(); }
  int connections() const { return connections_; }

 private:
  asio::io_context ioc_;
  tcp::acceptor acceptor_;
  Serve serve_;
  std::atomic<bool> stopping_{false};
  std::atomic<int> connections_{0};
  std::thread thread_;
};

using Request = bhttp::request<bhttp::string_body>;

bool read_request(tcp::socket& s, beast::flat_buffer& buffer, Request& req) {
  beast::error_code ec;
  req = {};
  bhttp::read(s, buffer, req, ec);
  return !ec;
}

void reply(tcp::socket& s, const std::string& body, bool keep_alive = true) {
  bhttp::response<bhttp::string_body> res{bhttp::status::ok, 11};
  res.set(bhttp::field::content_type, "application/json");
  res.keep_alive(keep_alive);
  res.body() = body;
  res.prepare_payload();
  beast::error_code ec;
  bhttp::write(s, res, ec);
}

// Answers every request on the connection until the client goes.
void answer_all(tcp::socket& s) {
  beast::flat_buffer buffer;
  Request req;
  while (read_request(s, buffer, req)) reply(s, R"({"value":"ok"})");
}

// True once nothing has come on `s` for `idle`; false as soon as something has.
bool stays_idle(tcp::socket& s, std::chrono::milliseconds idle) {
  const auto since = std::chrono::steady_clock::now();
  for (;;) {
    beast::error_code ec;
    if (s.available(ec) > 0 || ec) return static_cast<bool>(ec);
    if (std::chrono::steady_clock::now() - since >= idle) return true;
    std::this_thread::sleep_for(1ms);
  }
}

// Answers every request with a null value and keeps a copy of each, in order. With `idle_close`
// set it closes a connection on which no request came for that long, as drivers, and the proxies
// in front of a Grid, do with idle keep-alive connections.
struct RecordingServer {
  explicit RecordingServer(std::chrono::milliseconds idle = 0ms) : idle_close(idle) {}

  const std::chrono::milliseconds idle_close;
  std::mutex m;
  std::vector<Request> seen;
  // Last: it is stopped, and its thread joined, before what it writes to goes.
  ScriptedServer server{[this](tcp::socket& s, int) {
    beast::flat_buffer buffer;
    Request req;
    while ((idle_close == 0ms || !stays_idle(s, idle_close)) && read_request(s, buffer, req)) {
      {
        std::lock_guard<std::mutex> lock(m);
        seen.push_back(req);
      }
      reply(s, R"({"value":null})");
    }
    s.close();
  }};

  std::vector<Request> requests() {
    std::lock_guard<std::mutex> lock(m);
    return seen;
  }
};

http::Reply get(http::Connection& c, std::chrono::milliseconds timeout = 5s) {
  return http::request(c, "GET", "/status", "", timeout);
}

TEST(HttpClient, KeepsOneConnectionForManyRequests) {
  ScriptedServer server([](tcp::socket& s, int) { answer_all(s); });
  auto c = http::make_connection(server.port());
  for (int i = 0; i < 3; ++i) EXPECT_EQ(get(*c).body, R"({"value":"ok"})");
  EXPECT_EQ(server.connections(), 1);
  EXPECT_EQ(http::requests_sent(*c), 3);
}

TEST(HttpClient, SendsTheHeadersDriversWant) {
  RecordingServer recording;
  ScriptedServer& server = recording.server;
  auto c = http::make_connection(server.port());
  get(*c);
  http::request(*c, "POST", "/session", R"({"a":"ж"})", 5s);
  const std::vector<Request> seen = recording.requests();
  ASSERT_EQ(seen.size(), 2u);
  for (const Request& r : seen) {
    EXPECT_EQ(r[bhttp::field::host], "127.0.0.1:" + std::to_string(server.port()));
    EXPECT_EQ(r[bhttp::field::content_type], "application/json; charset=utf-8");
    EXPECT_EQ(r.count(bhttp::field::origin), 0u);
    EXPECT_EQ(r.count(bhttp::field::expect), 0u);
    EXPECT_EQ(r.count(bhttp::field::transfer_encoding), 0u);
  }
  EXPECT_EQ(seen[0][bhttp::field::content_length], "0");
  EXPECT_EQ(seen[1][bhttp::field::content_length], std::to_string(std::string(R"({"a":"ж"})").size()));
  EXPECT_EQ(seen[1].body(), R"({"a":"ж"})");
}

// Waits, within a generous bound, until `done` holds.
void wait_until(const std::function<bool()>& done) {
  const auto deadline = std::chrono::steady_clock::now() + 30s;
  while (!done() && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(1ms);
  ASSERT_TRUE(done()) << "still not so after 30 s";
}

// A driver that closes a keep-alive connection once it has been idle: the next request must
// still get through, on a new connection, sent once more.

TEST(HttpClient, ReconnectsOnceWhenTheDriverClosedAnIdleConnection) {
  std::atomic<bool> closed{false};
  ScriptedServer server([&](tcp::socket& s, int n) {
    if (n == 0) {
      beast::flat_buffer buffer;
      Request req;
      if (read_request(s, buffer, req)) reply(s, R"({"value":"first"})");
      s.close();  // idle close, after a complete keep-alive reply
      closed = true;
      return;
    }
    answer_all(s);
  });
  auto c = http::make_connection(server.port());
  EXPECT_EQ(get(*c).body, R"({"value":"first"})");
  while (!closed) std::this_thread::sleep_for(1ms);
  // The "long pause": waited for until the FIN has reached the client, however long the
  // machine takes to deliver it; a fixed sleep let a loaded machine send on the closed one.
  wait_until([&] { return http::internal::peer_closed(*c); });
  EXPECT_EQ(get(*c).body, R"({"value":"ok"})");
  EXPECT_EQ(get(*c).body, R"({"value":"ok"})");
  EXPECT_EQ(server.connections(), 2);
  EXPECT_EQ(http::requests_sent(*c), 3);  // the close was seen before the second request went
}

// The request after a long pause is a POST as often as not (a click). Once the server's idle
// close has reached the client, the POST must go out once, on a new connection: to a remote
// server, which may forward, a POST that died on the old one is never sent again.
TEST(HttpClient, APostAfterTheServerClosedTheIdleConnectionGoesOnceOnANewOne) {
  for (const bool remote : {false, true}) {
    SCOPED_TRACE(remote ? "remote server" : "local driver");
    RecordingServer recording(50ms);
    const unsigned short port = recording.server.port();
    auto c = remote ? http::make_connection(http::ServerAddress{"127.0.0.1", port, ""})
                    : http::make_connection(port);
    http::request(*c, "POST", "/session/1/element/2/click", "{}", 5s);
    wait_until([&] { return http::internal::peer_closed(*c); });
    EXPECT_EQ(http::request(*c, "POST", "/session/1/element/3/click", "{}", 5s).body,
              R"({"value":null})");
    const std::vector<Request> seen = recording.requests();
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[1].target(), "/session/1/element/3/click");
    EXPECT_EQ(http::requests_sent(*c), 2);
    EXPECT_EQ(recording.server.connections(), 2);
  }
}

// getaddrinfo cannot be cancelled: a name server that never answers must not hold the request
// past its own time-out.
TEST(HttpClient, ANameLookUpThatHangsEndsWithTheRequestsTimeOut) {
  struct Hang {
    std::mutex m;
    std::condition_variable changed;
    bool released = false;
    bool returned = false;
  };
  const auto hang = std::make_shared<Hang>();
  const http::internal::Lookup system_lookup = http::internal::name_lookup;
  http::internal::name_lookup = [hang](const std::string&, const std::string&) {
    std::unique_lock<std::mutex> lock(hang->m);
    // Bounded all the same: a request that waits for the look-up then fails the case rather
    // than hanging it.
    hang->changed.wait_for(lock, 20s, [&] { return hang->released; });
    hang->returned = true;
    hang->changed.notify_all();
    return http::internal::LookupResult{asio::error::host_not_found, {}};
  };
  auto c = http::make_connection(http::ServerAddress{"hangs.invalid", 4444, ""});
  std::string what = "(no failure)";
  try {
    get(*c, 300ms);
  } catch (const Failure& f) {
    what = f.what();
  }
  http::internal::name_lookup = system_lookup;
  std::unique_lock<std::mutex> lock(hang->m);
  EXPECT_FALSE(hang->returned) << "the request waited for the look-up";
  EXPECT_NE(what.find("нет связи с драйвером на hangs.invalid:4444: имя «hangs.invalid» не найдено за"),
            std::string::npos)
      << what;
  // The abandoned look-up ends before the case does.
  hang->released = true;
  hang->changed.notify_all();
  hang->changed.wait(lock, [&] { return hang->returned; });
}

// The close can also reach the client only as a reset, when the client's write lands on a
// socket the driver has already shut.
TEST(HttpClient, ReconnectsWhenTheIdleConnectionIsReset) {
  ScriptedServer server([&](tcp::socket& s, int n) {
    if (n == 0) {
      beast::flat_buffer buffer;
      Request req;
      if (read_request(s, buffer, req)) reply(s, R"({"value":"first"})");
      // Linger 0: the close is a reset, not a FIN.
      s.set_option(asio::socket_base::linger(true, 0));
      s.close();
      return;
    }
    answer_all(s);
  });
  auto c = http::make_connection(server.port());
  EXPECT_EQ(get(*c).body, R"({"value":"first"})");
  std::this_thread::sleep_for(50ms);
  EXPECT_EQ(get(*c).body, R"({"value":"ok"})");
  EXPECT_EQ(server.connections(), 2);
}

// Sending twice is safe only because nothing of a reply came back; a driver that keeps closing
// must not be tried for ever.
TEST(HttpClient, GivesUpAfterOneRetryWhenEveryConnectionCloses) {
  ScriptedServer server([](tcp::socket& s, int n) {
    beast::flat_buffer buffer;
    Request req;
    if (n == 0) {
      if (read_request(s, buffer, req)) reply(s, R"({"value":"first"})");
      if (!read_request(s, buffer, req)) return;
    } else {
      read_request(s, buffer, req);
    }
    s.close();
  });
  auto c = http::make_connection(server.port());
  get(*c);
  try {
    get(*c);
    FAIL() << "no failure";
  } catch (const Failure& f) {
    EXPECT_NE(std::string(f.what()).find("GET /status"), std::string::npos) << f.what();
  }
  EXPECT_EQ(server.connections(), 2);
}

TEST(HttpClient, DoesNotRetryOnAFreshConnection) {
  ScriptedServer server([](tcp::socket& s, int) {
    beast::flat_buffer buffer;
    Request req;
    read_request(s, buffer, req);
    s.close();
  });
  auto c = http::make_connection(server.port());
  EXPECT_THROW(get(*c), Failure);
  EXPECT_EQ(server.connections(), 1);
  EXPECT_EQ(http::requests_sent(*c), 1);
}

// Part of a reply means the driver acted on the request: sending it again could click twice.
TEST(HttpClient, DoesNotRetryAfterPartOfAReply) {
  ScriptedServer server([](tcp::socket& s, int n) {
    beast::flat_buffer buffer;
    Request req;
    if (n == 0 && read_request(s, buffer, req)) reply(s, R"({"value":"first"})");
    if (!read_request(s, buffer, req)) return;
    const std::string partial = "HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n{\"val";
    beast::error_code ec;
    asio::write(s, asio::buffer(partial), ec);
    s.close();
  });
  auto c = http::make_connection(server.port());
  get(*c);
  EXPECT_THROW(get(*c), Failure);
  EXPECT_EQ(server.connections(), 1);
}

// A driver that hangs must not hang the program past the request's own bound; and the late reply
// must not be taken for the next request's.
TEST(HttpClient, ADriverThatNeverAnswersTimesOut) {
  std::atomic<bool> done{false};
  ScriptedServer server([&](tcp::socket& s, int n) {
    if (n > 0) return answer_all(s);
    beast::flat_buffer buffer;
    Request req;
    read_request(s, buffer, req);
    while (!done) std::this_thread::sleep_for(5ms);
    reply(s, R"({"value":"late"})");
  });
  auto c = http::make_connection(server.port());
  try {
    get(*c, 300ms);
    FAIL() << "no failure";
  } catch (const Failure& f) {
    EXPECT_NE(std::string(f.what()).find("не ответил"), std::string::npos) << f.what();
  }
  done = true;
  EXPECT_EQ(get(*c).body, R"({"value":"ok"})");
  EXPECT_EQ(server.connections(), 2);
}

// A request the run no longer needs (a new browser while the run stops) ends when its flag turns,
// not at its time-out, and the connection is good for the next one once the flag is taken back.
TEST(HttpClient, ARequestIsGivenUpWhenItsFlagTurns) {
  std::atomic<bool> received{false}, done{false};
  ScriptedServer server([&](tcp::socket& s, int n) {
    if (n > 0) return answer_all(s);
    beast::flat_buffer buffer;
    Request req;
    read_request(s, buffer, req);
    received = true;
    while (!done) std::this_thread::sleep_for(5ms);
  });
  auto c = http::make_connection(server.port());
  std::atomic<bool> give_up{false};
  http::give_up_when(*c, &give_up);
  std::thread stopper([&] {
    wait_until([&] { return received.load(); });
    give_up = true;
  });
  EXPECT_THROW(get(*c, 600s), http::GaveUp);
  stopper.join();
  // Already set: nothing more is sent.
  EXPECT_THROW(get(*c, 600s), http::GaveUp);
  EXPECT_EQ(server.connections(), 1);
  done = true;
  http::give_up_when(*c, nullptr);
  EXPECT_EQ(get(*c).body, R"({"value":"ok"})");
  EXPECT_EQ(server.connections(), 2);
}

TEST(HttpClient, NoServerIsAFailureNamingThePort) {
  // Bound and never listening, for the whole case: connections are refused, and no other
  // program can take the port meanwhile.
  asio::io_context ioc;
  tcp::acceptor held(ioc);
  held.open(tcp::v4());
  held.bind(tcp::endpoint(asio::ip::make_address_v4("127.0.0.1"), 0));
  const unsigned short port = held.local_endpoint().port();
  auto c = http::make_connection(port);
  try {
    get(*c);
    FAIL() << "no failure";
  } catch (const Failure& f) {
    EXPECT_NE(std::string(f.what()).find(std::to_string(port)), std::string::npos) << f.what();
  }
}

// A remote server is named as the operator writes it: its name goes through the resolver, and
// the server's path prefix goes before every endpoint.
TEST(HttpClient, RemoteServerGetsItsHostHeaderAndPathPrefix) {
  RecordingServer recording;
  ScriptedServer& server = recording.server;
  const http::ServerAddress address{"127.0.0.1", server.port(), "/wd/hub"};
  auto c = http::make_connection(address);
  http::request(*c, "POST", "/session", "{}", 5s);
  get(*c);
  const std::vector<Request> seen = recording.requests();
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].target(), "/wd/hub/session");
  EXPECT_EQ(seen[1].target(), "/wd/hub/status");
  EXPECT_EQ(seen[0][bhttp::field::host], "127.0.0.1:" + std::to_string(server.port()));
  EXPECT_EQ(seen[0][bhttp::field::content_type], "application/json; charset=utf-8");
}

// Through a server that forwards, a click whose connection closed may already have been passed
// on: only a request that changes nothing is sent a second time.
TEST(HttpClient, RemoteServerGetsOnlyAGetSentTwice) {
  for (const std::string method : {"GET", "POST"}) {
    ScriptedServer server([](tcp::socket& s, int n) {
      if (n == 0) {
        beast::flat_buffer buffer;
        Request req;
        if (read_request(s, buffer, req)) reply(s, R"({"value":"first"})");
        read_request(s, buffer, req);
        s.close();  // the second request dies before any byte of its reply
        return;
      }
      answer_all(s);
    });
    auto c = http::make_connection(http::ServerAddress{"127.0.0.1", server.port(), ""});
    get(*c);
    if (method == "GET") {
      EXPECT_EQ(get(*c).body, R"({"value":"ok"})");
      EXPECT_EQ(server.connections(), 2);
    } else {
      EXPECT_THROW(http::request(*c, "POST", "/session/1/element/2/click", "{}", 5s), Failure);
      EXPECT_EQ(http::requests_sent(*c), 2);
    }
  }
}

TEST(HttpClient, UnknownRemoteNameIsAFailureNamingIt) {
  auto c = http::make_connection(http::ServerAddress{"no-such-host.invalid", 4444, ""});
  try {
    get(*c);
    FAIL() << "no failure";
  } catch (const Failure& f) {
    EXPECT_NE(std::string(f.what()).find("no-such-host.invalid"), std::string::npos) << f.what();
  }
}

TEST(ServerUrl, ReadsHostPortAndPath) {
  const struct {
    const char* url;
    const char* host;
    unsigned short port;
    const char* path;
  } cases[] = {
      {"http://grid.example:4444", "grid.example", 4444, ""},
      {"http://grid.example:4444/", "grid.example", 4444, ""},
      {"HTTP://Grid.Example", "Grid.Example", 80, ""},
      {"http://10.0.0.5:4444/wd/hub/", "10.0.0.5", 4444, "/wd/hub"},
      {"http://[::1]:4444/x", "::1", 4444, "/x"},
  };
  for (const auto& c : cases) {
    const http::ServerAddress a = http::parse_server_url(c.url);
    EXPECT_EQ(a.host, c.host) << c.url;
    EXPECT_EQ(a.port, c.port) << c.url;
    EXPECT_EQ(a.base_path, c.path) << c.url;
  }
}

TEST(ServerUrl, RefusesWhatItCannotSpeakOrWouldMisread) {
  const struct {
    const char* url;
    const char* says;
  } cases[] = {
      {"https://grid.example:4444", "https://"},
      {"grid.example:4444", "http://"},
      {"ftp://grid.example", "http://"},
      {"http://", "не указывает сервер"},
      {"http://:4444", "не указывает сервер"},
      {"http://grid.example:", "порта"},
      {"http://grid.example:0", "неверный порт"},
      {"http://grid.example:65536", "неверный порт"},
      {"http://grid.example:44a", "неверный порт"},
      {"http://user:secret@grid.example", "пароль"},
      {"http://grid.example/wd?x=1", "запрос"},
      {"http://grid.example/w d", "пробел"},
      {"http://[::1", "скобку"},
  };
  for (const auto& c : cases) {
    try {
      http::parse_server_url(c.url);
      ADD_FAILURE() << c.url << " was taken";
    } catch (const Failure& f) {
      EXPECT_NE(std::string(f.what()).find(c.says), std::string::npos) << c.url << ": " << f.what();
      if (std::string(c.url).find("secret") != std::string::npos)
        EXPECT_EQ(std::string(f.what()).find("secret"), std::string::npos) << f.what();
    }
  }
}

}  // namespace
