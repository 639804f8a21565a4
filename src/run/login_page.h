#pragma once
// Telling the login page from the other pages by address, for a session that expired mid-batch.

#include <string>

// True when the two addresses name the same page: the same scheme, host and path, whatever their
// queries and fragments. Written as the browser writes addresses or as the operator does: case
// of scheme and host, a default port, an empty path and percent-encoding make no difference.
bool same_page(const std::string& a, const std::string& b);

// True when `address` is the page of `loginurl` with every key and value of `loginurl`'s query
// in its own query; other keys may come with it.
bool is_login_page(const std::string& address, const std::string& loginurl);

// True when the browser, sent to `address`, ended on the login page `loginurl` instead: `current`
// is the page of `loginurl` (whatever its query: the redirects add their own, "?next=…") and
// either `address` is another page, or it is that page too (an application that routes every
// page through one script) and `current` alone carries `loginurl`'s query.
bool landed_on_login_page(const std::string& current, const std::string& address,
                          const std::string& loginurl);
