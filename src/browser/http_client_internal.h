#pragma once
// What http_client.cpp keeps to itself and lets its tests reach: the name look-up it calls, so
// that a test can put one that hangs in its place, and the look it takes at an idle connection
// before reusing it.

#include <boost/asio/ip/tcp.hpp>
#include <boost/system/error_code.hpp>
#include <functional>
#include <string>
#include <vector>

#include "browser/http_client.h"

namespace http::internal {

struct LookupResult {
  boost::system::error_code error;
  std::vector<boost::asio::ip::tcp::endpoint> endpoints;
};

// Finds a server's addresses, taking as long as the system takes; `request` bounds the wait
// from outside, on a thread of its own. Called with a copy of the function, on that thread.
using Lookup = std::function<LookupResult(const std::string& host, const std::string& port)>;

// The system's resolver unless a test has put another in its place.
extern Lookup name_lookup;

// True when `conn` holds no connection that can take a request: none is open, or the server
// closed it (or reset it, or sent bytes no request asked for) while it sat idle. Never blocks.
bool peer_closed(Connection& conn);

}  // namespace http::internal
