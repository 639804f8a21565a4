#pragma once
// Telling the login page from the other pages by address, for a session that expired mid-batch.

#include <string>

// True when the two addresses name the same page: the same scheme, host and path, whatever their
// queries and fragments. Written as the browser writes addresses or as the operator does: case
// of scheme and host, a default port, an empty path and percent-encoding make no difference.
bool same_page(const std::string& a, const std::string& b);

// True when `address` is the login page `loginurl`: the same page, and every key and value of
// `loginurl`'s query in its own query ("/doku.php?do=login" is told from "/doku.php?id=7&do=edit",
// since many applications route every page through one script). Other keys may come with it.
bool is_login_page(const std::string& address, const std::string& loginurl);

// True when the browser, sent to `address`, ended on the login page `loginurl` instead.
bool landed_on_login_page(const std::string& current, const std::string& address,
                          const std::string& loginurl);
