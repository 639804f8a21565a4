#pragma once
// A small HTTP/1.1 client that keeps one connection to the driver open for the whole run.

#include <chrono>
#include <memory>
#include <string>

namespace http {

struct Connection;  // one keep-alive connection to 127.0.0.1:port

struct Reply {
  int status = 0;
  std::string body;
};

std::shared_ptr<Connection> make_connection(unsigned short port);

// Sends one request and reads its reply. The body, when given, is JSON. A reused connection that
// the server closed while idle is reopened and the request sent once more. Throws Failure on a
// network error or when `timeout` passes.
Reply request(Connection& conn, const std::string& method, const std::string& target,
              const std::string& body, std::chrono::milliseconds timeout);

// Number of requests sent over `conn`, retries included.
long long requests_sent(const Connection& conn);

}  // namespace http
