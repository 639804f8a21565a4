#include "browser/lost_browser.h"

#include <array>

namespace webdriver {
namespace {

constexpr std::array kLostReplies{
    // The session is gone: closed, deleted on the Grid, or its browser ended under the driver.
    LostReply{0, "invalid session id", nullptr, true},
    // The last window is gone (webdriver.cpp tells a tab that closed itself from it).
    LostReply{0, "no such window", nullptr, true},
    // The local driver has ended: nothing listens on its port.
    LostReply{kNoReply, kConnectionRefused, nullptr, true},
    // A Grid that no longer has the session (timed out, node removed, node restarted: the reason
    // follows in the message), whatever code its version gives it.
    LostReply{0, nullptr, "Unable to find session with ID", false},
    // A server or proxy in front of it that knows the session's path no more.
    LostReply{404, "", nullptr, false},
    // chromedriver, once its browser has crashed or been killed.
    LostReply{0, "unknown error", "chrome not reachable", false},
    LostReply{0, "unknown error", "disconnected: not connected to DevTools", false},
    LostReply{0, "unknown error", "session deleted because of page crash", false},
    LostReply{0, "unknown error", "tab crashed", false},
    // geckodriver, once Firefox has crashed or been killed.
    LostReply{0, nullptr, "Failed to decode response from marionette", false},
    LostReply{0, nullptr, "Tried to run command without establishing a connection", false},
    // The driver ended in the middle of a request.
    LostReply{kNoReply, kConnectionBroken, nullptr, false},
};

}  // namespace

const LostReply* lost_reply(int status, const std::string& code, const std::string& message,
                            bool replacing) {
  for (const LostReply& row : kLostReplies) {
    if (!row.always && !replacing) continue;
    if (row.status != status && (row.status != 0 || status == kNoReply)) continue;
    if (row.code != nullptr && code != row.code) continue;
    if (row.pattern != nullptr && message.find(row.pattern) == std::string::npos) continue;
    return &row;
  }
  return nullptr;
}

}  // namespace webdriver
