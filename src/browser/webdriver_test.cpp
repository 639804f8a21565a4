#include "browser/webdriver.h"

#include <gtest/gtest.h>

#include <atomic>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <optional>
#include <thread>

#include "commands/element_commands.h"
#include "failure.h"
#include "platform/utf8.h"

namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace bhttp = beast::http;
using tcp = asio::ip::tcp;
using webdriver::Json;

std::string failure_of(int status, const std::string& body) {
  try {
    webdriver::parse_reply(status, body);
  } catch (const Failure& e) {
    return e.what();
  }
  return "(no failure)";
}

TEST(WebDriverReply, TranslatesW3cErrorsIntoTheirCodeAndMessage) {
  EXPECT_EQ(failure_of(404, R"({"value":{"error":"no such element","message":"Unable to locate",
                                "stacktrace":"#0 ..."}})"),
            "no such element: Unable to locate");
  EXPECT_EQ(failure_of(500, R"({"value":{"error":"unknown error","message":""}})"), "unknown error");
  EXPECT_EQ(failure_of(500, R"({"value":{"error":"timeout","message":"timeout: Timed out"}})"),
            "timeout: Timed out");
  EXPECT_NE(failure_of(502, "<html>Bad gateway</html>").find("HTTP 502"), std::string::npos);
  EXPECT_NE(failure_of(200, "").find("неверный ответ"), std::string::npos);
  EXPECT_NE(failure_of(200, "[1,2]").find("неверный ответ"), std::string::npos);
  EXPECT_NE(failure_of(500, R"({"value":null})").find("HTTP 500"), std::string::npos);
}

// chromedriver's replies as they come: the code repeated, the session info and a stack trace on
// lines of their own. An entry the program writes is one line that names the code once.
TEST(WebDriverReply, KeepsADriverErrorToItsCodeAndFirstLine) {
  struct Case {
    const char* code;
    const char* message;
    const char* text;
  } cases[] = {
      {"invalid element state", "invalid element state\n  (Session info: chrome=120.0.6099.224)",
       "invalid element state"},
      {"invalid element state",
       "invalid element state: invalid element state\n  (Session info: chrome=120.0)",
       "invalid element state"},
      {"element not interactable",
       "element not interactable: element has zero size\r\n  (Session info: chrome=120.0)",
       "element not interactable: element has zero size"},
      {"no such element", "Unable to locate element: //p\nStacktrace:\n#0 0x55",
       "no such element: Unable to locate element: //p"},
      {"unknown error", "\n  (Session info: chrome=120.0)", "unknown error"},
      {"timeout", "timeout:  ", "timeout"},
  };
  for (const Case& c : cases) EXPECT_EQ(webdriver::w3c_error_text(c.code, c.message), c.text);
  try {
    webdriver::parse_reply(400, R"json({"value":{"error":"invalid element state",
        "message":"invalid element state\n  (Session info: chrome=120.0)"}})json");
    ADD_FAILURE() << "no failure";
  } catch (const webdriver::DriverError& e) {
    EXPECT_STREQ(e.what(), "invalid element state");
  }
}

// A replaced element is told apart from every other refusal, so that the element commands can
// find it again; it is still a refusal of the driver to whatever does not ask.
TEST(WebDriverReply, AStaleElementIsItsOwnFailure) {
  try {
    webdriver::parse_reply(404, R"json({"value":{"error":"stale element reference",
        "message":"stale element reference: stale element not found\n  (Session info: x)"}})json");
    ADD_FAILURE() << "no failure";
  } catch (const webdriver::StaleElement& e) {
    EXPECT_STREQ(e.what(), "stale element reference: stale element not found");
  }
  try {
    webdriver::parse_reply(404, R"json({"value":{"error":"no such element","message":""}})json");
    ADD_FAILURE() << "no failure";
  } catch (const webdriver::StaleElement&) {
    ADD_FAILURE() << "taken for stale";
  } catch (const webdriver::DriverError& e) {
    EXPECT_STREQ(e.what(), "no such element");
  }
}

// A long reply was cut at a fixed byte count, which could fall inside a Cyrillic letter and
// leave a broken UTF-8 sequence in the message.
TEST(WebDriverReply, CutsALongReplyBetweenCharacters) {
  for (const std::string lead : {"", "x", "xx", "xxx"}) {
    std::string body = lead;
    while (body.size() < 400) body += "ошибка ";
    for (const int status : {200, 502}) {
      const std::string text = failure_of(status, body);
      EXPECT_TRUE(utf8::is_valid(text)) << status << " " << text;
      EXPECT_NE(text.find(body.substr(0, 190)), std::string::npos) << text;
      EXPECT_EQ(text.substr(text.size() - 3), "…") << text;
    }
  }
  // Plain ASCII keeps its first 200 bytes.
  const std::string ascii(300, 'a');
  EXPECT_NE(failure_of(502, ascii).find(ascii.substr(0, 200) + "…"), std::string::npos);
}

// An open dialog is told apart from every other failure, and its own text is found wherever
// the driver puts it: in the error's data (W3C), or only in chromedriver's message.
TEST(WebDriverReply, AnOpenDialogCarriesItsTextAndSaysHowToAnswerIt) {
  const struct {
    const char* body;
    const char* dialog;
  } cases[] = {
      {R"j({"value":{"error":"unexpected alert open","data":{"text":"Сохранить?"},
           "message":"unexpected alert open: {Alert text : Сохранить?}\n  (Session info: x)"}})j",
       "Сохранить?"},
      {R"j({"value":{"error":"unexpected alert open",
           "message":"unexpected alert open: {Alert text : a {b} c}\n  (Session info: x)"}})j",
       "a {b} c"},
      {R"j({"value":{"error":"unexpected alert open","message":"Dismissed user prompt dialog"}})j",
       "Dismissed user prompt dialog"},
      {R"j({"value":{"error":"unexpected alert open","message":"","data":{"text":""}}})j", ""},
  };
  for (const auto& c : cases) {
    try {
      webdriver::parse_reply(500, c.body);
      ADD_FAILURE() << "no failure for " << c.body;
    } catch (const webdriver::DialogOpen& e) {
      EXPECT_EQ(e.dialog_text, c.dialog);
      EXPECT_EQ(std::string(e.what()), webdriver::unanswered_dialog_message(c.dialog));
    }
  }
  const std::string text = webdriver::unanswered_dialog_message("Сохранить?");
  EXPECT_NE(text.find("«Сохранить?»"), std::string::npos) << text;
  EXPECT_NE(text.find("подтвердимдиалог"), std::string::npos) << text;
  EXPECT_NE(text.find("отклонимдиалог"), std::string::npos) << text;
  // Other errors stay plain failures.
  try {
    webdriver::parse_reply(404,
                           R"({"value":{"error":"no such alert","message":"No dialog is open"}})");
  } catch (const webdriver::DialogOpen&) {
    ADD_FAILURE() << "no such alert taken for an open dialog";
  } catch (const Failure& e) {
    EXPECT_STREQ(e.what(), "no such alert: No dialog is open");
  }
}

// A session or window that is gone would otherwise be reported as whatever the command was
// doing ("Ошибка поиска XPATH: …: invalid session id"); it is told as what it is, in every
// driver's wording, with the W3C code and the first line of its message after it.
TEST(WebDriverReply, ASessionOrWindowThatIsGoneIsToldAsSuch) {
  const std::string gone = "окно браузера закрыто или браузер завершён (";
  const struct {
    const char* body;
    const char* text;  // empty: not gone, a plain Failure
  } cases[] = {
      {R"j({"value":{"error":"invalid session id","message":"invalid session id: session deleted as the browser has closed the connection\nfrom disconnected: not connected to DevTools\n  (Session info: chrome=156.0)\n","stacktrace":"#0"}})j",
       "invalid session id: session deleted as the browser has closed the connection)"},
      {R"j({"value":{"error":"invalid session id","message":"Tried to run command without establishing a connection"}})j",
       "invalid session id: Tried to run command without establishing a connection)"},
      {R"j({"value":{"error":"no such window","message":"no such window: target window already closed\nfrom unknown error: web view not found"}})j",
       "no such window: target window already closed)"},
      {R"j({"value":{"error":"no such window","message":"Browsing context has been discarded"}})j",
       "no such window: Browsing context has been discarded)"},
      {R"j({"value":{"error":"no such window","message":""}})j", "no such window)"},
      {R"j({"value":{"error":"invalid session id","message":"invalid session id"}})j",
       "invalid session id)"},
      {R"j({"value":{"error":"no such element","message":"Unable to locate"}})j", ""},
      {R"j({"value":{"error":"no such frame","message":"no such frame"}})j", ""},
      {R"j({"value":{"error":"unknown error","message":"invalid session id"}})j", ""},
  };
  for (const auto& c : cases) {
    try {
      webdriver::parse_reply(404, c.body);
      ADD_FAILURE() << "no failure for " << c.body;
    } catch (const webdriver::BrowserGone& e) {
      EXPECT_NE(*c.text, '\0') << "taken for a gone browser: " << c.body;
      EXPECT_EQ(std::string(e.what()), gone + c.text);
    } catch (const Failure& e) {
      EXPECT_EQ(*c.text, '\0') << "not taken for a gone browser: " << c.body << ": " << e.what();
    }
  }
}

// A loopback driver that answers every request with one canned reply.
class CannedDriver {
 public:
  // `handles`, when given, answers the window handles instead of `body`.
  CannedDriver(int status, std::string body, std::string handles = {})
      : acceptor_(ioc_, tcp::endpoint(asio::ip::make_address_v4("127.0.0.1"), 0)) {
    thread_ = std::thread([this, status, body, handles] {
      for (;;) {
        tcp::socket socket(ioc_);
        beast::error_code ec;
        acceptor_.accept(socket, ec);
        if (ec || stopping_) return;
        beast::flat_buffer buffer;
        bhttp::request<bhttp::string_body> req;
        for (;;) {
          req = {};
          bhttp::read(socket, buffer, req, ec);
          if (ec) break;
          const bool asks_handles =
              !handles.empty() && std::string(req.target()).find("/window/handles") != std::string::npos;
          bhttp::response<bhttp::string_body> res{
              static_cast<bhttp::status>(asks_handles ? 200 : status), 11};
          res.body() = asks_handles ? handles : body;
          res.prepare_payload();
          bhttp::write(socket, res, ec);
          if (ec) break;
        }
      }
    });
  }
  ~CannedDriver() {
    stopping_ = true;
    beast::error_code ec;
    tcp::socket poke(ioc_);
    poke.connect(acceptor_.local_endpoint(), ec);
    thread_.join();
  }
  unsigned short port() const { return acceptor_.local_endpoint().port(); }

 private:
  asio::io_context ioc_;
  tcp::acceptor acceptor_;
  std::atomic<bool> stopping_{false};
  std::thread thread_;
};

// The run asks the session afterwards whether its browser is gone, since a command may have
// turned the failure into a text of its own; a driver that no longer listens counts as gone.
TEST(WebDriverSession, ACommandThatMeetsAGoneBrowserMarksTheSession) {
  asio::io_context ioc;
  tcp::acceptor closed(ioc);  // bound, never listening: connections are refused
  closed.open(tcp::v4());
  closed.bind(tcp::endpoint(asio::ip::make_address_v4("127.0.0.1"), 0));
  const unsigned short closed_port = closed.local_endpoint().port();
  CannedDriver session_gone(
      404, R"({"value":{"error":"invalid session id","message":"session deleted"}})");
  CannedDriver element_missing(
      404, R"({"value":{"error":"no such element","message":"no such element: Unable to locate"}})");
  // A tab that closed itself: the browser still has a window, so it is not gone.
  const char* const window_gone = R"({"value":{"error":"no such window","message":"target window already closed"}})";
  CannedDriver tab_closed(404, window_gone, R"({"value":["h2"]})");
  CannedDriver last_window_closed(404, window_gone, R"({"value":[]})");
  const struct {
    unsigned short port;
    const char* text;  // the failure's text begins so
    bool gone;
  } cases[] = {
      {session_gone.port(), "окно браузера закрыто или браузер завершён (invalid session id: session deleted)",
       true},
      {closed_port, "драйвер браузера не отвечает: нет связи с драйвером на 127.0.0.1:", true},
      {element_missing.port(), "no such element: Unable to locate", false},
      {tab_closed.port(), "окно браузера закрыто или браузер завершён (no such window", false},
      {last_window_closed.port(), "окно браузера закрыто или браузер завершён (no such window",
       true},
  };
  for (const auto& c : cases) {
    webdriver::Session s{http::make_connection(c.port), "s1"};
    try {
      webdriver::find_element(s, "//h1");
      ADD_FAILURE() << "no failure for " << c.text;
    } catch (const webdriver::BrowserGone& e) {
      EXPECT_EQ(std::string(e.what()).rfind(c.text, 0), 0u) << e.what();
    } catch (const Failure& e) {
      EXPECT_FALSE(c.gone) << e.what();
      EXPECT_EQ(std::string(e.what()).rfind(c.text, 0), 0u) << e.what();
    }
    EXPECT_EQ(s.gone, c.gone) << c.text;
  }
}

// A stop at once closes a session's requests from another thread: the close names the step in
// hand when a request of it went already, and from then on nothing is sent, no step begins and
// nothing is kept of the replies.
TEST(WebDriverSession, AClosedSessionSendsNothingMoreAndTheCloseNamesTheStepWhoseRequestWent) {
  CannedDriver driver(200, R"({"value":"https://example.test/"})");
  const struct {
    bool in_a_step;
    bool request_in_the_step;
    bool step_ended;
    std::optional<std::string> named;
  } cases[] = {
      {false, false, false, std::nullopt},
      {true, false, false, std::nullopt},
      {true, true, false, "жмемкнопку;//button;5 (строка 2 файла команд)"},
      {true, true, true, std::nullopt},
  };
  for (const auto& c : cases) {
    webdriver::Session s{http::make_connection(driver.port()), "s1"};
    s.gate = std::make_shared<webdriver::RequestGate>();
    // A request outside any step (the page opened) is named by none.
    webdriver::current_url(s);
    std::optional<webdriver::StepInHand> step;
    if (c.in_a_step) step.emplace(s, "жмемкнопку;//button;5 (строка 2 файла команд)");
    if (c.request_in_the_step) webdriver::current_url(s);
    if (c.step_ended) step.reset();
    EXPECT_EQ(webdriver::close_requests(*s.gate), c.named);
    EXPECT_TRUE(webdriver::requests_closed(*s.gate));
    const long long sent = webdriver::requests_sent(s);
    EXPECT_THROW(webdriver::current_url(s), webdriver::Halted);
    EXPECT_EQ(webdriver::requests_sent(s), sent);
    EXPECT_THROW(webdriver::StepInHand(s, "спим;3 (строка 3 файла команд)"), webdriver::Halted);
    bool kept = false;
    EXPECT_THROW(webdriver::while_open(s, [&] { kept = true; }), webdriver::Halted);
    EXPECT_FALSE(kept);
  }
  // A session nobody closes keeps what it is given.
  webdriver::Session free{http::make_connection(driver.port()), "s1"};
  bool kept = false;
  webdriver::while_open(free, [&] { kept = true; });
  EXPECT_TRUE(kept);
}

TEST(WebDriverReply, ReturnsTheValue) {
  EXPECT_EQ(webdriver::parse_reply(200, R"({"value":"текст"})"), "текст");
  EXPECT_EQ(webdriver::parse_reply(200, R"({"value":null})"), Json());
  EXPECT_EQ(webdriver::parse_reply(200, R"({"value":{"ready":true}})")["ready"], true);
}

// Both leave a dialog that no command answered open, for the dialog commands and the operator.
TEST(WebDriverSession, OffersFirefoxThenChromiumCapabilities) {
  EXPECT_EQ(webdriver::session_capabilities("C:\\ff\\firefox.exe", "C:\\prof"),
            Json::parse(R"({"capabilities":{"alwaysMatch":{"unhandledPromptBehavior":"ignore"},
              "firstMatch":[
              {"browserName":"firefox","moz:firefoxOptions":{"binary":"C:\\ff\\firefox.exe",
                                                             "args":["-profile","C:\\prof"]}},
              {"goog:chromeOptions":{"binary":"C:\\ff\\firefox.exe",
                                     "args":["--user-data-dir=C:\\prof"]}}]}})"));
  // Empty values leave the choice to the driver and pass no profile.
  EXPECT_EQ(webdriver::session_capabilities("", ""),
            Json::parse(R"({"capabilities":{"alwaysMatch":{"unhandledPromptBehavior":"ignore"},
              "firstMatch":[
              {"browserName":"firefox","moz:firefoxOptions":{"args":[]}},
              {"goog:chromeOptions":{"args":[]}}]}})"));
}

TEST(Actions, TypeKeyByKeyAfterTheClickWithoutPointerDelay) {
  const Json a = move_click_type_actions(webdriver::Element{"e1"}, "Ая1");
  ASSERT_EQ(a.size(), 2u);
  const Json& pointer = a[0]["actions"];
  const Json& keys = a[1]["actions"];
  ASSERT_EQ(pointer.size(), keys.size());
  EXPECT_EQ(pointer[0]["type"], "pointerMove");
  EXPECT_EQ(pointer[0]["duration"], 0);
  EXPECT_EQ(pointer[0]["origin"]["element-6066-11e4-a52e-4f735466cecf"], "e1");
  EXPECT_EQ(pointer[1]["type"], "pointerDown");
  EXPECT_EQ(pointer[2]["type"], "pointerUp");
  std::string typed;
  for (std::size_t i = 0; i < keys.size(); ++i) {
    if (i < 3) EXPECT_EQ(keys[i]["type"], "pause");
    if (i >= 3) EXPECT_EQ(pointer[i]["type"], "pause");
    if (keys[i]["type"] == "keyDown") typed += keys[i]["value"].get<std::string>();
  }
  EXPECT_EQ(typed, "Ая1");
  EXPECT_EQ(keys.size(), 3u + 2 * 3);
}

TEST(Actions, DoubleClickIsTwoClicksInOneSequence) {
  const Json a = double_click_actions(webdriver::Element{"e"});
  std::vector<std::string> types;
  for (const auto& x : a[0]["actions"]) types.push_back(x["type"]);
  EXPECT_EQ(types, (std::vector<std::string>{"pointerMove", "pointerDown", "pointerUp",
                                             "pointerDown", "pointerUp"}));
}

}  // namespace
