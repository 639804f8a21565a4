/*
 * Finds the first record of a list and rewrites typed text in terms of it. Equality with a whole
 * column is tried first, then the ID is searched for as a separate word, and whatever is left goes
 * through literal_braces so that typed braces do not read as placeholders.
 */
#include "recorder/placeholder_match.h"

namespace {

bool is_word_char(unsigned char c) {
  // Any byte of a multi-byte UTF-8 letter counts: "ID1001б" is no whole word "1001".
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c >= 0x80 ||
         c == '_';
}

std::string trim(const std::string& s) {
  std::size_t b = 0, e = s.size();
  while (b < e && (s[b] == ' ' || s[b] == '\t')) ++b;
  while (e > b && (s[e - 1] == ' ' || s[e - 1] == '\t')) --e;
  return s.substr(b, e - b);
}

// `column` counts from 0 and the written number from 1: a fourth column headed "42" becomes {{4}},
// one headed " Статус " becomes {{Статус}}.
std::string placeholder(std::size_t column, const FirstRecord& first) {
  if (column < first.header.size()) {
    const std::string name = trim(first.header[column]);
    // A header that could not be told back from a number or from the braces stays a number.
    if (!name.empty() && name.find_first_of("{}") == std::string::npos &&
        name.find_first_not_of("0123456789") != std::string::npos)
      return "{{" + name + "}}";
  }
  return "{{" + std::to_string(column + 1) + "}}";
}

}  // namespace

FirstRecord read_first_record(RowReader& rows, bool header) {
  FirstRecord first;
  Row row;
  // Without a header the first non-blank row is already the record.
  bool named = !header;
  while (next_row(rows, row)) {
    if (is_blank_row(row)) continue;
    if (!named) {
      first.header = row.fields;
      named = true;
      continue;
    }
    first.columns = row.fields;
    first.line = row.line;
    break;
  }
  return first;
}

std::string with_placeholders(const std::string& value, const FirstRecord& first) {
  if (value.empty()) return value;
  for (std::size_t i = 0; i < first.columns.size(); ++i)
    if (!first.columns[i].empty() && first.columns[i] == value)
      return i == 0 ? "{{1}}" : placeholder(i, first);
  // An empty ID would be found at every position, so it must not reach the search.
  if (first.columns.empty() || first.columns[0].empty()) return literal_braces(value);
  const std::string& id = first.columns[0];
  std::string out;
  std::size_t from = 0;
  for (std::size_t at = value.find(id); at != std::string::npos; at = value.find(id, at + 1)) {
    // The search resumes one byte on and can land inside text already replaced: with the ID "1-1",
    // "1-1-1" gives "{{1}}-1", and the match at 2 is skipped because `from` is 3.
    if (at < from) continue;
    const bool starts = at == 0 || !is_word_char(static_cast<unsigned char>(value[at - 1]));
    const std::size_t end = at + id.size();
    const bool ends = end == value.size() || !is_word_char(static_cast<unsigned char>(value[end]));
    if (!starts || !ends) continue;
    out += literal_braces(value.substr(from, at - from)) + "{{1}}";
    from = end;
  }
  return out + literal_braces(value.substr(from));
}

std::string literal_braces(const std::string& text) {
  std::string out;
  std::size_t from = 0;
  // Searching on after the pair keeps pairs from overlapping: "{{{" becomes "{{{{" and a single
  // "{".
  for (std::size_t at = text.find("{{"); at != std::string::npos; at = text.find("{{", from)) {
    out += text.substr(from, at - from) + "{{{{";
    from = at + 2;
  }
  return out + text.substr(from);
}
