#pragma once
// What http_client.cpp keeps to itself and lets its tests reach: the look it takes at an idle
// connection before reusing it.

#include <string>

#include "browser/http_client.h"

namespace http::internal {

// True when `conn` holds no connection that can take a request: none is open, or the server
// closed it (or reset it, or sent bytes no request asked for) while it sat idle. Never blocks.
bool peer_closed(Connection& conn);

}  // namespace http::internal
