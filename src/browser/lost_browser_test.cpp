/*
 * Pins down which driver replies count as a lost browser and which stay an ordinary failure. Whole
 * replies are passed through parse_reply rather than straight to lost_reply, so the reading of the
 * body and the trimming of its message are tested along with the table. Requests that got no reply
 * have no body to parse, so they are put to lost_reply directly. The last test fixes the exact
 * text that a lost session produces.
 */
#include "browser/lost_browser.h"

#include <gtest/gtest.h>

#include <string>

#include "browser/webdriver.h"

namespace {

// How a reply is classed by the two settings of `replacing`: BrowserGone under neither, under
// both, or only when it is true. A reply that throws nothing at all would also come out as
// record_failure.
enum class Seen { record_failure, gone_always, gone_when_replacing };

// What a reply makes of a command, as parse_reply throws it, without and with replacing.
Seen seen(int status, const std::string& body) {
  const auto gone = [&](bool replacing) {
    // BrowserGone derives from Failure, so its handler has to stand first; the other way round
    // every lost browser would be taken for a plain failure.
    try {
      webdriver::parse_reply(status, body, replacing);
    } catch (const webdriver::BrowserGone&) {
      return true;
    } catch (const Failure&) {
    }
    return false;
  };
  // Asked without replacing first: a row marked `always` matches under both settings, so a hit
  // here settles the class and the second call is needed only after a miss.
  if (gone(false)) return Seen::gone_always;
  return gone(true) ? Seen::gone_when_replacing : Seen::record_failure;
}

// The same message can fall into different classes by its code. "Unable to find session with ID"
// under "invalid session id" matches the first row of the table, which holds in any run; under
// "unknown error" it reaches only the row for that text, which needs replacing. Likewise an HTML
// body counts as a loss at 404 but not at 502, as the table has a row without a code for 404
// alone.
TEST(LostBrowser, RepliesThatSayTheBrowserIsLost) {
  const struct {
    int status;
    const char* body;
    Seen expected;
  } cases[] = {
      // The session is gone: the driver's and the Grid's words for it.
      {404, R"({"value":{"error":"invalid session id","message":"invalid session id"}})",
       Seen::gone_always},
      {404,
       R"({"value":{"error":"invalid session id","message":"Unable to find session with ID: 5f2a"}})",
       Seen::gone_always},
      {500,
       R"({"value":{"error":"unknown error","message":"Unable to find session with ID: 5f2a \nReason: Timed out"}})",
       Seen::gone_when_replacing},
      {500,
       R"({"value":{"error":"unknown error","message":"Unable to find session with ID: 5f2a \nReason: Node removed"}})",
       Seen::gone_when_replacing},
      {500,
       R"({"value":{"error":"unknown error","message":"Unable to find session with ID: 5f2a \nReason: Node restarted"}})",
       Seen::gone_when_replacing},
      {404, "<html>Not Found</html>", Seen::gone_when_replacing},
      {404, R"({"status":404,"error":"Not Found","path":"/session/5f2a/url"})",
       Seen::gone_when_replacing},
      // The browser or its window is gone.
      {404,
       R"({"value":{"error":"no such window","message":"no such window: target window already closed"}})",
       Seen::gone_always},
      {500,
       R"({"value":{"error":"unknown error","message":"unknown error: chrome not reachable"}})",
       Seen::gone_when_replacing},
      {500,
       R"({"value":{"error":"unknown error","message":"disconnected: not connected to DevTools"}})",
       Seen::gone_when_replacing},
      {500,
       R"({"value":{"error":"unknown error","message":"session deleted because of page crash"}})",
       Seen::gone_when_replacing},
      {500, R"({"value":{"error":"unknown error","message":"tab crashed"}})",
       Seen::gone_when_replacing},
      {500,
       R"({"value":{"error":"unknown error","message":"Failed to decode response from marionette"}})",
       Seen::gone_when_replacing},
      {404,
       R"({"value":{"error":"invalid session id","message":"Tried to run command without establishing a connection"}})",
       Seen::gone_always},
      // The record's own failures: a 404 that W3C gives to a missing element is none of the above.
      {404, R"({"value":{"error":"no such element","message":"Unable to locate element"}})",
       Seen::record_failure},
      {404, R"({"value":{"error":"stale element reference","message":"stale"}})",
       Seen::record_failure},
      {404, R"({"value":{"error":"no such alert","message":"no such alert"}})",
       Seen::record_failure},
      {500, R"({"value":{"error":"timeout","message":"timeout: Timed out receiving message"}})",
       Seen::record_failure},
      {500, R"({"value":{"error":"unknown error","message":"net::ERR_CONNECTION_REFUSED"}})",
       Seen::record_failure},
      {500, R"({"value":{"error":"unexpected alert open","message":"","data":{"text":"Да?"}}})",
       Seen::record_failure},
      {502, "<html>Bad gateway</html>", Seen::record_failure},
  };
  // EXPECT rather than ASSERT, so one wrong row does not hide the rest; the status and body
  // printed tell which row it was.
  for (const auto& c : cases)
    EXPECT_EQ(seen(c.status, c.body), c.expected) << c.status << " " << c.body;
}

TEST(LostBrowser, ADriverWithoutAReply) {
  using webdriver::kConnectionBroken;
  using webdriver::kConnectionRefused;
  using webdriver::kNoReply;
  using webdriver::lost_reply;
  // The message plays no part here: the rows for a missing reply have no pattern and match on
  // status and code.
  EXPECT_NE(lost_reply(kNoReply, kConnectionRefused, "нет связи с драйвером", false), nullptr);
  EXPECT_EQ(lost_reply(kNoReply, kConnectionBroken, "обрыв связи с драйвером", false), nullptr);
  EXPECT_NE(lost_reply(kNoReply, kConnectionBroken, "обрыв связи с драйвером", true), nullptr);
  // A row for any reply does not take a request that got none.
  EXPECT_EQ(lost_reply(kNoReply, "", "Unable to find session with ID", true), nullptr);
}

// Leaves `replacing` at its default. The expected text shows both layers: w3c_error_text joins
// code and message to "invalid session id: gone", and parse_reply puts that in brackets after its
// own sentence.
TEST(LostBrowser, TheGoneTextWithoutReplacingIsTheOneItAlwaysWas) {
  try {
    webdriver::parse_reply(404, R"({"value":{"error":"invalid session id","message":"gone"}})");
    FAIL();
  } catch (const webdriver::BrowserGone& e) {
    EXPECT_STREQ(e.what(), "окно браузера закрыто или браузер завершён (invalid session id: gone)");
  }
}

}  // namespace
