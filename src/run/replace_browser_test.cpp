#include "run/replace_browser.h"

#include <gtest/gtest.h>

namespace {

TEST(ReplaceBrowser, TheLoginAddressOriginIsWhereItsCookiesAreSet) {
  const struct {
    const char* url;
    const char* origin;
  } cases[] = {
      {"https://crm.example.ru/login?next=/", "https://crm.example.ru/"},
      {"http://127.0.0.1:8080/app/login.html", "http://127.0.0.1:8080/"},
      {"http://host:81", "http://host:81/"},
      {"http://host#top", "http://host/"},
  };
  for (const auto& c : cases) EXPECT_EQ(url_origin(c.url), c.origin) << c.url;
}

TEST(ReplaceBrowser, ARunWithoutItReplacesNothing) {
  RunState state;
  state.position.row_open = true;
  state.browser.gone = true;
  RecordEnd end;
  end.kind = RecordEnd::Kind::stopped;
  end.message = "окно браузера закрыто или браузер завершён (invalid session id)";
  const RecordEnd before = end;
  EXPECT_EQ(after_lost_browser(state, end, false), AfterLoss::not_lost);
  EXPECT_EQ(end.message, before.message);
  EXPECT_EQ(browsers_replaced(*state.shared), 0);
}

}  // namespace
