#pragma once
// What the browser showed when the run stopped, kept for the operator: the page as a picture and
// as its source. Taken before the stop's alert, which would cover the page.

#include <string>
#include <string_view>

#include "browser/webdriver.h"

// The files a capture wrote, by name without the folder; empty for one that failed.
struct Evidence {
  std::string picture;
  std::string source;
};

// Saves "<stem><name>.png" (the screenshot) and "<stem><name>.html" (the page's source, UTF-8
// with a byte-order mark) in `dir`, names them in an INFO entry that begins with `saved_what`,
// and returns their names. A capture that fails gets an ERROR entry of its own instead; nothing
// is thrown but webdriver::Halted, when the session's requests are closed.
Evidence save_stop_evidence(webdriver::Session& s, const std::string& dir, const std::string& stem,
                            const std::string& name = "_error",
                            const std::string& saved_what = "Страница при остановке сохранена");

// The page source as written to its file: the byte-order mark makes a browser read the file as
// UTF-8 whatever charset the page declares.
std::string page_source_file_bytes(const std::string& source);

// The bytes a base64 text stands for; line breaks are skipped, padding may be left out. Throws
// Failure for any other character outside the alphabet.
std::string decode_base64(std::string_view text);

// Writes `bytes` to a new file "<dir>/<stem><suffix>" (or "<stem>_1<suffix>", … when that name
// is taken) and returns its name without the folder. Throws Failure.
std::string write_new_file(const std::string& dir, const std::string& stem,
                           const std::string& suffix, const std::string& bytes);
