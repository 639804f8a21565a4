#pragma once
// A small HTTP/1.1 client that keeps one connection to the driver open for the whole run.

#include <atomic>
#include <chrono>
#include <memory>
#include <string>

#include "failure.h"

namespace http {

// Where a WebDriver server answers: a host (a name or an address), its port, and the path it
// serves under ("" or "/wd/hub", never ending in "/").
struct ServerAddress {
  std::string host;
  unsigned short port = 0;
  std::string base_path;
};

// Reads "http://host[:port][/path]" (port 80 when none is given; "[::1]" for an IPv6 address).
// Throws Failure saying what is wrong: another scheme (https is refused, there is no TLS here),
// no host, a port that is no number from 1 to 65535, or a query, fragment or login in it.
ServerAddress parse_server_url(const std::string& url);

struct Connection;  // one keep-alive connection to one server

// Nothing listens where the server should be (the connection was refused): its program has
// ended, or was never there. The text is the one any other failure to connect has.
struct Unreachable : Failure {
  using Failure::Failure;
};

// A request given up because the flag set by `give_up_when` turned true.
struct GaveUp : Failure {
  using Failure::Failure;
};

struct Reply {
  int status = 0;
  std::string body;
};

// A connection to the driver started by this program on 127.0.0.1:port.
std::shared_ptr<Connection> make_connection(unsigned short port);
// A connection to a server of someone else's (a Selenium Grid, a driver started by hand): its
// name is resolved within each request's time-out, and a request is sent a second time only when
// it changes nothing (see `request`).
std::shared_ptr<Connection> make_connection(const ServerAddress& server);

// Sends one request and reads its reply. The body, when given, is JSON. Before a reused
// connection takes the request, a look that does not block finds whether the server closed it
// while it sat idle; if so the request goes once, on a new connection, whatever its method. A
// request whose reused connection broke after it was sent, before any byte of its reply, is sent
// once more on a new one: any request to the local driver, only a GET to a remote server, which
// may have forwarded it before its connection closed. Throws Unreachable when the server refuses
// the connection, Failure on any other network error or when `timeout` passes.
Reply request(Connection& conn, const std::string& method, const std::string& target,
              const std::string& body, std::chrono::milliseconds timeout);

// From now on a request on `conn` is given up as soon as `*flag` turns true, within a tenth of a
// second, and its connection closed: it throws GaveUp. nullptr takes that back. For a request
// that may wait long for something the run no longer needs (a new browser while the run stops);
// the flag must outlive every request made while it is set.
void give_up_when(Connection& conn, const std::atomic<bool>* flag);

// Number of requests sent over `conn`, retries included.
long long requests_sent(const Connection& conn);

}  // namespace http
