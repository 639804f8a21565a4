/*
 * Trims the blanks, then leaves the digits to from_chars, which ignores the locale.
 */
#include "commands/whole_number.h"

#include <charconv>

std::optional<long long> parse_whole_number(const std::string& field) {
  std::size_t b = 0, e = field.size();
  while (b < e && (field[b] == ' ' || field[b] == '\t')) ++b;
  while (e > b && (field[e - 1] == ' ' || field[e - 1] == '\t')) --e;
  if (b < e && field[b] == '+') ++b;
  if (b < e && field[b] == '+') return std::nullopt;
  long long value = 0;
  const auto [end, ec] = std::from_chars(field.data() + b, field.data() + e, value);
  // Stopping before the trimmed end rejects "12a"; ec rejects a number too large for long long.
  if (b == e || ec != std::errc() || end != field.data() + e) return std::nullopt;
  return value;
}
