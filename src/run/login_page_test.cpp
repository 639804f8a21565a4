#include "run/login_page.h"

#include <gtest/gtest.h>

namespace {

TEST(LoginPage, ComparesSchemeHostAndPathOnly) {
  const struct {
    const char* a;
    const char* b;
    bool same;
  } cases[] = {
      {"http://crm.example/login", "http://crm.example/login", true},
      // Query and fragment name no other page.
      {"http://crm.example/login?next=%2Fcard%3Fid%3D3", "http://crm.example/login", true},
      {"http://crm.example/login#form", "http://crm.example/login?lang=ru", true},
      // As the browser writes what the operator typed.
      {"http://crm.example/", "HTTP://CRM.Example", true},
      {"http://crm.example:80/login", "http://crm.example/login", true},
      {"https://crm.example:443/login", "https://crm.example/login", true},
      {"http://user:secret@crm.example/login", "http://crm.example/login", true},
      {"http://crm.example/%D0%B2%D1%85%D0%BE%D0%B4", "http://crm.example/вход", true},
      {"http://crm.example/%d0%b2%d1%85%d0%be%d0%b4", "http://crm.example/вход", true},
      {"http://[::1]:8080/login", "http://[::1]:8080/login?x", true},
      {"file:///C:/crm/login.html", "file:///C:/crm/login.html?x=1", true},
      // Another page.
      {"https://crm.example/login", "http://crm.example/login", false},
      {"http://crm.example:8080/login", "http://crm.example/login", false},
      {"http://other.example/login", "http://crm.example/login", false},
      {"http://[::1]:8080/login", "http://[::1]/login", false},
      // Only a prefix of the path in common, either way round.
      {"http://crm.example/login-history", "http://crm.example/login", false},
      {"http://crm.example/login/card", "http://crm.example/login", false},
      {"http://crm.example/log", "http://crm.example/login", false},
      {"http://crm.example/login/", "http://crm.example/login", false},
      // Paths are compared with their case.
      {"http://crm.example/Login", "http://crm.example/login", false},
      {"about:blank", "http://crm.example/login", false},
      {"", "http://crm.example/login", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(same_page(c.a, c.b), c.same) << c.a << " / " << c.b;
    EXPECT_EQ(same_page(c.b, c.a), c.same) << c.b << " / " << c.a;
  }
}

TEST(LoginPage, SeesAnExpiredSessionOnlyWhenTheIdsOwnPageIsNotTheLoginPage) {
  const char* const login = "http://crm.example/login";
  const struct {
    const char* current;
    const char* address;
    bool expired;
  } cases[] = {
      {"http://crm.example/login?next=/card", "http://crm.example/card?id=3", true},
      {"http://crm.example/card?id=3", "http://crm.example/card?id=3", false},
      // The IDs' pages are the login page itself, with an ID in the query.
      {"http://crm.example/login?id=3", "http://crm.example/login?id=3", false},
      // A page that the application moved to another address under the login page's path.
      {"http://crm.example/login/card?id=3", "http://crm.example/go?id=3", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(landed_on_login_page(c.current, c.address, login), c.expired) << c.current;
}

// Sent from another page to the login page, the browser lands there with the redirect's query
// ("?next=…", "?back_url=…", "?ReturnUrl=…"), seldom with `loginurl`'s own.
TEST(LoginPage, SeesARedirectToTheLoginPageWhateverTheLandedQuery) {
  const char* const login = "http://crm.example/app/login?life=2&auto=always";
  const char* const card = "http://crm.example/app/card?id=3";
  const struct {
    const char* current;
    const char* address;
    bool expired;
  } cases[] = {
      {"http://crm.example/app/login?next=card%3Fid%3D3", card, true},
      {"http://crm.example/app/login?back_url=%2Fapp%2Fcard%3Fid%3D3", card, true},
      {"http://crm.example/app/login", card, true},
      {"http://crm.example/app/login?auto=always&life=2&ReturnUrl=%2Fapp%2Fcard", card, true},
      {"http://crm.example/app/login#form", card, true},
      {"http://crm.example/app/card?id=3", card, false},
      // Paths that only begin with the login page's.
      {"http://crm.example/app/login-history?id=3", "http://crm.example/app/login-history?id=3",
       false},
      {"http://crm.example/app/login/help?next=card", card, false},
      {"http://crm.example/app/loginhelp", card, false},
      {"http://crm.example/app/log", card, false},
      // The IDs' own pages are the login page with an ID.
      {"http://crm.example/app/login?next=card",
       "http://crm.example/app/login?life=2&auto=always&id=3", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(landed_on_login_page(c.current, c.address, login), c.expired) << c.current;
}

// Applications that route every page through one script: the ID's page is the login page's too,
// and the login page is told by the keys and values of `loginurl`'s query, found in any order
// among the landed address's own.
TEST(LoginPage, OnOneScriptToldByTheLoginAddressesQuery) {
  const char* const login = "http://wiki.example/doku.php?do=login";
  const struct {
    const char* current;
    const char* address;
    bool expired;
  } cases[] = {
      {"http://wiki.example/doku.php?do=login&sectok=", "http://wiki.example/doku.php?id=7&do=edit",
       true},
      {"http://wiki.example/doku.php?id=7&do=login", "http://wiki.example/doku.php?id=7&do=edit",
       true},
      {"http://wiki.example/doku.php?id=7&do=edit", "http://wiki.example/doku.php?id=7&do=edit",
       false},
      {"http://wiki.example/doku.php?id=7", "http://wiki.example/doku.php?id=7&do=edit", false},
      // A value that only begins like the login's, or the key without its value.
      {"http://wiki.example/doku.php?do=login2", "http://wiki.example/doku.php?id=7&do=edit", false},
      {"http://wiki.example/doku.php?do", "http://wiki.example/doku.php?id=7&do=edit", false},
      // Written as the browser writes it, percent-encoded or with "+" for a blank.
      {"http://wiki.example/doku.php?%64o=%6Cogin", "http://wiki.example/doku.php?id=7", true},
      {"http://wiki.example/doku.php#top", "http://wiki.example/doku.php?id=7", false},
      // The IDs' own pages with the login's query: never an expiry.
      {"http://wiki.example/doku.php?do=login", "http://wiki.example/doku.php?do=login&id=7",
       false},
      // From another script, any query of the login page's counts.
      {"http://wiki.example/doku.php?id=start", "http://wiki.example/lib/exe/detail.php?id=7",
       true},
  };
  for (const auto& c : cases)
    EXPECT_EQ(landed_on_login_page(c.current, c.address, login), c.expired) << c.current;
  EXPECT_TRUE(is_login_page("http://wiki.example/doku.php?a=x+y", "http://wiki.example/doku.php?a=x%20y"));
  EXPECT_TRUE(is_login_page("http://crm.example/login?next=%2F", "http://crm.example/login"));
}

}  // namespace
