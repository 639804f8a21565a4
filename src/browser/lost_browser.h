#pragma once
// The replies that say a session's browser is lost (the session, its window, the browser or its
// driver is gone), one row each: nothing the command file does gets past them. A page that does
// not open, an element that does not come or a dialog is the record's own failure, not a loss.

#include <string>

namespace webdriver {

// The status of a request that got no reply at all.
inline constexpr int kNoReply = -1;
// The codes of a request without a reply: the driver refused the connection, or it broke off
// before the reply came.
inline constexpr const char* kConnectionRefused = "connection refused";
inline constexpr const char* kConnectionBroken = "connection broken";

struct LostReply {
  int status;        // the HTTP status; 0 for any
  const char* code;  // the W3C error code; "" for a reply that carries none; nullptr for any
  // A text the message holds, as the driver or Grid writes it; nullptr for any.
  const char* pattern;
  // Lost whether or not the run replaces lost browsers. The other rows count only when it does,
  // so that a run without it stops with the same text as it always has.
  bool always;
};

// The row that the reply matches, or nullptr when the browser is not lost. `code` is "" for a
// reply without a W3C error; `replacing` says whether the run replaces lost browsers.
const LostReply* lost_reply(int status, const std::string& code, const std::string& message,
                            bool replacing);

}  // namespace webdriver
