#include "browser/webdriver.h"

#include <gtest/gtest.h>

#include "commands/element_commands.h"
#include "failure.h"
#include "platform/utf8.h"

namespace {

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
