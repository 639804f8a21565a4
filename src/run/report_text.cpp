/*
 * Turns text, file names and numbers into strings for the report. The two escapes walk their input
 * once and build a new string. The number functions first replace or limit values that cannot be
 * shown, then work on integers: seconds_text and duration_text go through decimal, and count_with
 * joins count_text and plural.
 */
#include "run/report_text.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "platform/utf8.h"

namespace {

std::string two_digits(long long v) { return (v < 10 ? "0" : "") + std::to_string(v); }

}  // namespace

std::string html_escape(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::size_t pos = 0;
  char32_t cp;
  while (pos < text.size()) {
    // decode moves pos, so the start is kept to copy the original bytes. On a failure the loop
    // goes on without touching pos, so it ends only because decode advances then too.
    const std::size_t start = pos;
    if (!utf8::decode(text, pos, cp)) {
      out += '?';
      continue;
    }
    switch (cp) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\'':
        out += "&#39;";
        break;
      case '\t':
      case '\n':
      case '\r':
        out += static_cast<char>(cp);
        break;
      default:
        // Control characters are errors in HTML; a NUL would even be shown as a replacement.
        if (cp < 0x20 || cp == 0x7F)
          out += '?';
        else
          out.append(text.substr(start, pos - start));
    }
  }
  return out;
}

std::string url_escape(std::string_view name) {
  static const char hex[] = "0123456789ABCDEF";
  std::string out;
  for (const char c : name) {
    // char may be signed, and a negative value would index hex out of bounds. 0xD0 becomes "%D0".
    const unsigned char b = static_cast<unsigned char>(c);
    if ((b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z') || (b >= '0' && b <= '9') || b == '-' ||
        b == '.' || b == '_' || b == '~') {
      out += c;
    } else {
      out += '%';
      out += hex[b >> 4];
      out += hex[b & 15];
    }
  }
  return out;
}

// By hand, since the C library's formatting follows the locale and the report must read the
// same wherever it is written.
std::string decimal(double value, int places, char point) {
  if (!std::isfinite(value)) value = 0;
  // Keeps the scaled value within long long for up to three places: 1e15 * 1000 is 1e18.
  value = std::clamp(value, -1e15, 1e15);
  std::uint64_t scale = 1;
  for (int i = 0; i < places; ++i) scale *= 10;
  const long long scaled = std::llround(value * static_cast<double>(scale));
  // The sign is taken after rounding, so -0.001 with two places gives "0,00" without a minus.
  const bool negative = scaled < 0;
  const std::uint64_t whole = static_cast<std::uint64_t>(negative ? -scaled : scaled);
  std::string text = (negative ? "-" : "") + std::to_string(whole / scale);
  if (places > 0) {
    std::string fraction = std::to_string(whole % scale);
    // Restores lost zeros: 1.05 scales to 105, whose remainder 5 must read "05".
    text += point + std::string(places - fraction.size(), '0') + fraction;
  }
  return text;
}

std::string seconds_text(double seconds) { return decimal(seconds, 2, ',') + " с"; }

std::string count_text(long long n) {
  // Negating as unsigned, below, also works for the smallest long long.
  const bool negative = n < 0;
  const std::string d =
      std::to_string(negative ? 0 - static_cast<std::uint64_t>(n) : static_cast<std::uint64_t>(n));
  std::string out;
  for (std::size_t i = 0; i < d.size(); ++i) {
    if (d.size() > 4 && i > 0 && (d.size() - i) % 3 == 0) out += "\u00a0";
    out += d[i];
  }
  return (negative ? "-" : "") + out;
}

std::string duration_text(double seconds) {
  if (!std::isfinite(seconds) || seconds < 0) seconds = 0;
  // From 59.95 one decimal would round to "60,0 с", so such values go on to become "1 мин 00 с".
  if (seconds < 59.95) return decimal(seconds, 1, ',') + " с";
  const long long s = std::llround(std::min(seconds, 1e12));
  const long long h = s / 3600, m = s / 60 % 60, sec = s % 60;
  if (h > 0) return std::to_string(h) + " ч " + two_digits(m) + " мин " + two_digits(sec) + " с";
  return std::to_string(m) + " мин " + two_digits(sec) + " с";
}

const char* plural(long long n, const PluralForms& forms) {
  const unsigned long long v =
      n < 0 ? 0 - static_cast<unsigned long long>(n) : static_cast<unsigned long long>(n);
  const unsigned long long tens = v % 100, units = v % 10;
  // Tested before the last digit, or 111 would take the form for 1.
  if (tens >= 11 && tens <= 14) return forms.many;
  if (units == 1) return forms.one;
  if (units >= 2 && units <= 4) return forms.few;
  return forms.many;
}

std::string count_with(long long n, const PluralForms& forms) {
  return count_text(n) + "\u00a0" + plural(n, forms);
}
