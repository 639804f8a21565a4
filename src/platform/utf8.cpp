/*
 * Turns UTF-8 bytes into code points and back, keeping no state between calls. Validation,
 * splitting and sanitizing all loop over decode with a byte offset that moves forward on success
 * and on failure alike, so each loop ends on malformed text too.
 */
#include "platform/utf8.h"

namespace utf8 {

// `pos` must lie inside `text`, as the lead byte is read before any length check. After a failure
// `cp` may hold a partial value.
bool decode(std::string_view text, std::size_t& pos, char32_t& cp) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char b0 = byte(pos);
  if (b0 < 0x80) {
    cp = b0;
    ++pos;
    return true;
  }
  int extra;
  char32_t min;
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    extra = 1, cp = b0 & 0x1F, min = 0x80;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    extra = 2, cp = b0 & 0x0F, min = 0x800;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    extra = 3, cp = b0 & 0x07, min = 0x10000;
  } else {
    ++pos;
    return false;
  }
  // The count includes the lead byte: E2 82 at the end leaves 2 bytes where `extra` is 2, so it
  // fails before the loop could read past the end.
  if (text.size() - pos <= static_cast<std::size_t>(extra)) {
    ++pos;
    return false;
  }
  for (int i = 1; i <= extra; ++i) {
    const unsigned char b = byte(pos + i);
    if ((b & 0xC0) != 0x80) {
      ++pos;
      return false;
    }
    cp = (cp << 6) | (b & 0x3F);
  }
  // E0 80 80 adds up to 0, below its minimum of 0x800; F4 90 80 80 gives 0x110000, above the last
  // code point.
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
    ++pos;
    return false;
  }
  pos += extra + 1;
  return true;
}

bool is_valid(std::string_view text, std::size_t* bad_offset) {
  std::size_t pos = 0;
  char32_t cp;
  while (pos < text.size()) {
    const std::size_t start = pos;
    if (!decode(text, pos, cp)) {
      if (bad_offset) *bad_offset = start;
      return false;
    }
  }
  return true;
}

std::vector<std::string> code_points(std::string_view text) {
  std::vector<std::string> out;
  std::size_t pos = 0;
  char32_t cp;
  while (pos < text.size()) {
    const std::size_t start = pos;
    // The result is ignored, so a malformed byte becomes a string of its own.
    decode(text, pos, cp);
    out.emplace_back(text.substr(start, pos - start));
  }
  return out;
}

void append(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

std::string sanitize(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::size_t pos = 0;
  char32_t cp;
  while (pos < text.size()) {
    const std::size_t start = pos;
    if (decode(text, pos, cp))
      out.append(text.substr(start, pos - start));
    else
      out += '?';
  }
  return out;
}

}  // namespace utf8
