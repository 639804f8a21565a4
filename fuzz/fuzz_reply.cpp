// The WebDriver reply parser: any status and body give a value or a Failure, never another
// exception; a value comes only with a 2xx status; the Failure text is UTF-8 when the body is.

#include <string>

#include "browser/webdriver.h"
#include "failure.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, std::size_t size) {
  if (size < 2) return 0;
  // The first two bytes choose the status, mostly among those HTTP has, sometimes any int.
  const int raw = data[0] << 8 | data[1];
  const int status = raw >= 0xFF00 ? static_cast<int>(static_cast<unsigned>(raw) << 20) : raw % 600;
  const std::string body = fuzz::bytes(data + 2, size - 2);
  try {
    const webdriver::Json value = webdriver::parse_reply(status, body);
    fuzz::require(status >= 200 && status < 300, "a value comes only with a 2xx status", body);
    // Whatever came in as JSON goes back out the same way, without the writer throwing.
    (void)value.dump();
  } catch (const Failure& e) {
    if (utf8::is_valid(body)) fuzz::require_utf8_message(e.what(), "the message is UTF-8");
  }
  return 0;
}
