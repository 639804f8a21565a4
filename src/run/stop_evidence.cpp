/*
 * Saves a picture and the source of the session's current page as new files and logs the names of
 * those that were written. The two captures are independent: each turns its own Failure into a log
 * entry and an empty name, so losing one does not cost the other. The picture arrives from the
 * driver as base64 text and is decoded before its file is created.
 */
#include "run/stop_evidence.h"

#include <cstdio>

#include "failure.h"
#include "run/run_log.h"

namespace {

// Gives 0 to 63, or -1 for a character outside the alphabet. "=" and line breaks also give -1, so
// the decoder deals with them first.
int base64_value(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

// Captures one thing; on failure logs it and gives back nothing.
template <typename Capture>
std::string saved(const char* what, Capture capture) {
  // Only Failure is absorbed; other exceptions go on to the caller.
  try {
    return capture();
  } catch (const Failure& e) {
    error(std::string("Не удалось сохранить ") + what + ": " + e.what());
    return {};
  }
}

}  // namespace

// Each character adds 6 bits, and a byte is taken off the top once 8 are waiting. "TWE=" gives 19,
// 22 and 4: the count goes 6, 12 (byte "M", 4 left), 10 (byte "a", 2 left), and the last 2 bits
// are dropped. The result is "Ma".
std::string decode_base64(std::string_view text) {
  std::string out;
  out.reserve(text.size() / 4 * 3);
  unsigned bits = 0;
  int count = 0;
  bool padded = false;
  for (const char c : text) {
    if (c == '\r' || c == '\n') continue;
    if (c == '=') {
      padded = true;
      continue;
    }
    const int v = base64_value(c);
    // Once a "=" has been seen, only further "=" and line breaks may follow.
    if (v < 0 || padded) throw Failure("неверные данные base64 в ответе драйвера");
    bits = (bits << 6) | static_cast<unsigned>(v);
    count += 6;
    if (count >= 8) {
      count -= 8;
      out += static_cast<char>((bits >> count) & 0xFF);
    }
  }
  return out;
}

// The three bytes are the UTF-8 byte order mark, which makes a browser read the saved page as
// UTF-8 whatever charset the page declares.
std::string page_source_file_bytes(const std::string& source) { return "\xEF\xBB\xBF" + source; }

std::string write_new_file(const std::string& dir, const std::string& stem,
                           const std::string& suffix, const std::string& bytes) {
  std::string path;
  platform::File f = create_unique_file(dir, stem, suffix, path);
  const bool written = std::fwrite(bytes.data(), 1, bytes.size(), f.get()) == bytes.size();
  // The close comes first in the condition so that it also happens after a short write. Buffered
  // bytes may reach the disk only then, so its result counts too.
  if (std::fclose(f.release()) != 0 || !written)
    throw Failure("не удалось записать файл «" + path + "» (диск заполнен?)");
  // Cuts off `dir` and one separator, which leaves the bare file name.
  return path.substr(dir.size() + 1);
}

Evidence save_stop_evidence(webdriver::Session& s, const std::string& dir, const std::string& stem,
                            const std::string& name, const std::string& saved_what) {
  Evidence e;
  // Written only while the session's requests are open: a stop at once that took the record
  // finds no file of it written after.
  const auto kept = [&](const std::string& suffix, const std::string& bytes) {
    // Stays empty if the write below is not run, and the file is then left out of the log entry.
    std::string file;
    webdriver::while_open(s, [&] { file = write_new_file(dir, stem, name + suffix, bytes); });
    return file;
  };
  e.picture = saved("снимок страницы",
                    [&] { return kept(".png", decode_base64(webdriver::take_screenshot(s))); });
  e.source = saved("код страницы", [&] {
    return kept(".html", page_source_file_bytes(webdriver::page_source(s)));
  });
  if (!e.picture.empty() && !e.source.empty())
    info(saved_what + ": снимок " + e.picture + ", код страницы " + e.source);
  else if (!e.picture.empty())
    info(saved_what + ": снимок " + e.picture);
  else if (!e.source.empty())
    info(saved_what + ": код страницы " + e.source);
  return e;
}
