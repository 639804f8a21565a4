// The settings reader: any text either gives settings or a Failure that names the file; and
// settings written back out in plain form read back the same.

#include <string>

#include "failure.h"
#include "fuzz_support.h"
#include "platform/codepage.h"
#include "run/settings.h"

namespace {

const char* const kName = "config.ini";

// Inner line breaks go on continuation lines, which is how a value gets them in the first place.
std::string continued(const std::string& value) {
  std::string out;
  for (char c : value) {
    out += c;
    if (c == '\n') out += "    ";
  }
  return out;
}

std::string written(const RunSettings& s) {
  const auto line = [](const char* key, const std::string& value) {
    return std::string(key) + " = " + continued(value) + "\n";
  };
  return "[FireFox_Capabilities]\n" + line("FireFox_Location", s.fireFox_location) +
         line("FireFox_Profile", s.firefox_profile) + "[Settings]\n" + line("url", s.main_url) +
         line("urltail", s.main_url_tail) + line("getvaluetofile", s.getvaluetofile ? "1" : "0") +
         line("waitforlogin", s.wait_for_login ? "yes" : "no") + line("loginurl", s.loginURL) +
         line("XPATHsuccesslogin", s.XPATHsuccesslogin) + "[Files]\n" +
         line("idlistfile", s.idlist) + line("commandfile", s.commandfile);
}

bool same(const RunSettings& a, const RunSettings& b) {
  return a.fireFox_location == b.fireFox_location && a.firefox_profile == b.firefox_profile &&
         a.main_url == b.main_url && a.main_url_tail == b.main_url_tail &&
         a.getvaluetofile == b.getvaluetofile && a.idlist == b.idlist &&
         a.commandfile == b.commandfile && a.wait_for_login == b.wait_for_login &&
         a.loginURL == b.loginURL && a.XPATHsuccesslogin == b.XPATHsuccesslogin;
}

void check(const std::string& text) {
  RunSettings s;
  try {
    s = parse_settings(text, kName);
  } catch (const Failure& e) {
    const std::string message = e.what();
    fuzz::require(message.find(kName) != std::string::npos, "the message names the file", message);
    if (utf8::is_valid(text)) fuzz::require_utf8_message(message, "the message is UTF-8");
    return;
  }
  const std::string again = written(s);
  RunSettings t;
  try {
    t = parse_settings(again, kName);
  } catch (const Failure& e) {
    fuzz::broken("settings written back out do not read back", again);
  }
  fuzz::require(same(s, t), "settings written back out read back the same", again);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, std::size_t size) {
  const std::string bytes = fuzz::bytes(data, size);
  check(bytes);
  // What read_settings hands over: the file's bytes decoded from the system code page.
  check(platform::system_to_utf8(bytes));
  return 0;
}
