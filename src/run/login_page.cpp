/*
 * Decides whether the browser ended up on the login page instead of the page asked for, by
 * comparing addresses as text. Each address is cut into scheme, host and path and put into one
 * form, so that spellings the browser treats alike compare equal. The query is left out of that
 * and compared separately as decoded pairs, which matters when the login page and the records
 * share one path. Nothing here keeps state or loads a page.
 */
#include "run/login_page.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <string_view>
#include <utility>
#include <vector>

namespace {

struct PageAddress {
  std::string scheme;
  std::string host;  // with its port, when it is not the scheme's default
  std::string path;
};

// The cast to unsigned char is needed: std::tolower is undefined for the negative values that
// non-ASCII bytes can have in a plain char.
std::string lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The browser sends "/вход" as "/%D0%B2%D1%85%D0%BE%D0%B4", and "%d0" and "%D0" alike.
std::string percent_decoded(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // A "%" without two hex digits after it is kept as it is. Decoding is done once: "%2541" gives
    // "%41", not "A".
    if (text[i] == '%' && i + 2 < text.size() && hex_digit(text[i + 1]) >= 0 &&
        hex_digit(text[i + 2]) >= 0) {
      out += static_cast<char>(hex_digit(text[i + 1]) * 16 + hex_digit(text[i + 2]));
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

// Follows the rule for schemes: a letter first, then letters, digits, "+", "-" or ".".
bool scheme_char(char c, bool first) {
  const bool letter = std::isalpha(static_cast<unsigned char>(c)) != 0;
  return first ? letter
               : letter || std::isdigit(static_cast<unsigned char>(c)) || c == '+' || c == '-' ||
                     c == '.';
}

std::string_view default_port(const std::string& scheme) {
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 5> kPorts{
      {{"http", "80"}, {"https", "443"}, {"ws", "80"}, {"wss", "443"}, {"ftp", "21"}}};
  for (const auto& [s, port] : kPorts)
    if (s == scheme) return port;
  return {};
}

PageAddress parse(std::string_view text) {
  PageAddress a;
  // The query and the fragment do not name another page.
  text = text.substr(0, text.find_first_of("?#"));
  const auto colon = text.find(':');
  if (colon != std::string_view::npos && colon > 0) {
    bool ok = true;
    // Every character before the colon must fit, so the colon in "/a:b" stays part of the path.
    for (std::size_t i = 0; i < colon; ++i) ok = ok && scheme_char(text[i], i == 0);
    if (ok) {
      a.scheme = lower(text.substr(0, colon));
      text.remove_prefix(colon + 1);
    }
  }
  if (text.substr(0, 2) == "//") {
    text.remove_prefix(2);
    const auto end = text.find('/');
    std::string_view authority = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view() : text.substr(end);
    // A user name and password before "@" do not make another host.
    const auto at = authority.rfind('@');
    if (at != std::string_view::npos) authority.remove_prefix(at + 1);
    std::string host = lower(authority);
    // A port comes after the last ":" that is not inside an IPv6 address's brackets.
    const auto port_colon = host.rfind(':');
    // In "[::1]:8080" the last colon has no "]" after it and starts the port. In "[::1]" it stands
    // inside the brackets, so the host is left whole.
    if (port_colon != std::string::npos && host.find(']', port_colon) == std::string::npos) {
      const std::string port = host.substr(port_colon + 1);
      // "crm:443" becomes "crm" under https but keeps its port under http. The host also loses a
      // bare ":" at its end.
      if (port.empty() || port == default_port(a.scheme)) host.erase(port_colon);
    }
    a.host = host;
    if (text.empty()) text = "/";
  }
  // Decoded only after the splitting, so an encoded "?" or "#" in the path does not cut it short.
  a.path = percent_decoded(text);
  return a;
}

// The query's pairs, decoded, in their order: "do=login&next=%2F" gives (do, login), (next, /). A
// key without "=" has an empty value.
std::vector<std::pair<std::string, std::string>> query_pairs(std::string_view address) {
  std::vector<std::pair<std::string, std::string>> pairs;
  const auto mark = address.find('?');
  if (mark == std::string_view::npos) return pairs;
  std::string_view query = address.substr(mark + 1);
  query = query.substr(0, query.find('#'));
  // "+" is turned into a blank before the percent decoding, so that "%2B" still yields a real
  // plus. Pairs are split before this too, so "%26" inside a value does not end it.
  const auto decoded = [](std::string_view part) {
    std::string text(part);
    // Forms write a blank as "+", addresses as "%20"; either is the same value.
    for (char& c : text)
      if (c == '+') c = ' ';
    return percent_decoded(text);
  };
  while (!query.empty()) {
    const auto amp = query.find('&');
    const std::string_view pair = query.substr(0, amp);
    if (!pair.empty()) {
      // Only the first "=" divides: "a=b=c" is the pair (a, b=c).
      const auto eq = pair.find('=');
      pairs.emplace_back(decoded(pair.substr(0, eq)),
                         eq == std::string_view::npos ? std::string() : decoded(pair.substr(eq + 1)));
    }
    if (amp == std::string_view::npos) break;
    query.remove_prefix(amp + 1);
  }
  return pairs;
}

}  // namespace

// Every pair of `loginurl` must be in the address, in any order, and extra pairs do no harm:
// "?do=login" is matched by "?next=%2F&do=login". A `loginurl` without a query leaves the decision
// to same_page.
bool is_login_page(const std::string& address, const std::string& loginurl) {
  if (!same_page(address, loginurl)) return false;
  const auto have = query_pairs(address);
  for (const auto& wanted : query_pairs(loginurl))
    if (std::find(have.begin(), have.end(), wanted) == have.end()) return false;
  return true;
}

// The path is compared with its letter case, scheme and host without; http and https are different
// pages.
bool same_page(const std::string& a, const std::string& b) {
  const PageAddress x = parse(a);
  const PageAddress y = parse(b);
  return x.scheme == y.scheme && x.host == y.host && x.path == y.path;
}

// When the address asked for is on another path, reaching the login path is enough, whatever its
// query. When both share "/index.php", the query decides: with `loginurl` "?do=login", going from
// "?id=7" to "?do=login&next=x" counts as landing there. If the address asked for is itself the
// login page, arriving there is no redirect and gives false.
bool landed_on_login_page(const std::string& current, const std::string& address,
                          const std::string& loginurl) {
  if (!same_page(current, loginurl)) return false;
  if (!same_page(address, loginurl)) return true;
  return is_login_page(current, loginurl) && !is_login_page(address, loginurl);
}
