/*
 * Parses a date by hand and writes it in the forms that date fields take. The helpers move one
 * shared position through the trimmed text, and the first that fails ends the parse with no
 * result. Output is built after the calendar check and the optional time have passed.
 */
#include "commands/date_forms.h"

namespace {

bool is_blank(char c) { return c == ' ' || c == '\t'; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Reads `min`..`max` digits at `pos` into `out`.
bool digits(const std::string& s, std::size_t& pos, std::size_t min, std::size_t max, int& out) {
  std::size_t n = 0;
  out = 0;
  while (pos < s.size() && n < max && is_digit(s[pos])) {
    out = out * 10 + (s[pos] - '0');
    ++pos;
    ++n;
  }
  // A digit left over after `max` is a failure: "002" read with a maximum of 2 stops before the
  // "2" and is refused.
  return n >= min && (pos >= s.size() || !is_digit(s[pos]));
}

bool expect(const std::string& s, std::size_t& pos, char c) {
  if (pos >= s.size() || s[pos] != c) return false;
  ++pos;
  return true;
}

// `month` indexes the table, so it must be 1..12 already; the caller tests that earlier in the
// same condition.
int days_in_month(int year, int month) {
  static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  return month == 2 && leap ? 29 : days[month - 1];
}

std::string two(int n) { return std::string(1, char('0' + n / 10)) + char('0' + n % 10); }

std::string four(int n) { return two(n / 100) + two(n % 100); }

}  // namespace

std::optional<DateForms> date_forms(const std::string& text) {
  std::size_t begin = 0, end = text.size();
  while (begin < end && is_blank(text[begin])) ++begin;
  while (end > begin && is_blank(text[end - 1])) --end;
  const std::string s = text.substr(begin, end - begin);

  std::size_t pos = 0;
  int year = 0, month = 0, day = 0;
  // A dash at index 4 tells the two orders apart: "2025-03-02" has one there, "02.03.2025" has
  // "3".
  const bool iso = s.size() > 4 && s[4] == '-';
  if (iso) {
    if (!digits(s, pos, 4, 4, year) || !expect(s, pos, '-') || !digits(s, pos, 2, 2, month) ||
        !expect(s, pos, '-') || !digits(s, pos, 2, 2, day))
      return std::nullopt;
  } else {
    if (!digits(s, pos, 1, 2, day) || !expect(s, pos, '.') || !digits(s, pos, 1, 2, month) ||
        !expect(s, pos, '.') || !digits(s, pos, 4, 4, year))
      return std::nullopt;
  }
  if (year < 1 || month < 1 || month > 12 || day < 1 || day > days_in_month(year, month))
    return std::nullopt;

  bool has_time = false;
  int hour = 0, minute = 0;
  if (pos < s.size()) {
    if (!(s[pos] == ' ' || (iso && s[pos] == 'T'))) return std::nullopt;
    ++pos;
    if (!digits(s, pos, 1, 2, hour) || !expect(s, pos, ':') || !digits(s, pos, 2, 2, minute) ||
        pos != s.size() || hour > 23 || minute > 59)
      return std::nullopt;
    has_time = true;
  }

  DateForms forms;
  const std::string ymd = four(year) + "-" + two(month) + "-" + two(day);
  // Without a time, hour and minute are still 0, which gives "T00:00" below.
  if (!has_time) {
    forms.date = ymd;
    forms.month = four(year) + "-" + two(month);
  }
  forms.datetime_local = ymd + "T" + two(hour) + ":" + two(minute);
  return forms;
}
