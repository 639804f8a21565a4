/*
 * Finds the known word closest to a mistyped one by counting single-character edits. Text is
 * decoded to code points first, so a Cyrillic letter, two bytes in UTF-8, counts as one edit.
 * fold_word and nearest_word first drop outer blanks and letter case, while edit_distance takes
 * its words as written.
 */
#include "commands/nearest.h"

#include <algorithm>

#include "platform/utf8.h"

namespace {

bool is_blank(char32_t c) { return c == ' ' || c == '\t' || c == 0xA0; }

char32_t fold(char32_t c) {
  if (c >= 'A' && c <= 'Z') return c - 'A' + 'a';
  if (c >= 0x0410 && c <= 0x042F) c += 0x20;      // А..Я
  // Both letters lie outside the А..Я and а..я ranges, so the shift above misses them.
  if (c == 0x0401 || c == 0x0451) return 0x0435;  // Ё, ё
  return c;
}

std::u32string decoded(const std::string& text) {
  std::u32string out;
  std::size_t pos = 0;
  char32_t c = 0;
  while (pos < text.size()) out += utf8::decode(text, pos, c) ? c : U'\uFFFD';
  return out;
}

std::u32string folded(const std::string& word) {
  std::u32string s = decoded(word);
  std::size_t b = 0, e = s.size();
  while (b < e && is_blank(s[b])) ++b;
  while (e > b && is_blank(s[e - 1])) --e;
  s = s.substr(b, e - b);
  for (char32_t& c : s) c = fold(c);
  return s;
}

// Keeps one row of the edit table: when column j is worked out, row[j] still holds the cost for
// the shorter prefix of a, row[j - 1] already the new cost, and diagonal the old row[j - 1]. Two
// swapped letters cost 2, as in "спми" and "спим".
std::size_t distance(const std::u32string& a, const std::u32string& b) {
  std::vector<std::size_t> row(b.size() + 1);
  for (std::size_t j = 0; j <= b.size(); ++j) row[j] = j;
  for (std::size_t i = 1; i <= a.size(); ++i) {
    std::size_t diagonal = row[0];
    row[0] = i;
    for (std::size_t j = 1; j <= b.size(); ++j) {
      const std::size_t above = row[j];
      row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
      diagonal = above;
    }
  }
  return row[b.size()];
}

}  // namespace

std::string fold_word(const std::string& word) {
  std::string out;
  for (char32_t c : folded(word)) utf8::append(out, c);
  return out;
}

std::size_t edit_distance(const std::string& a, const std::string& b) {
  return distance(decoded(a), decoded(b));
}

std::string nearest_word(const std::string& word, const std::vector<std::string>& candidates) {
  const std::u32string written = folded(word);
  // Long words are far apart from one another, so two slips still point at one of them; two
  // edits turn a short word into quite another one.
  const auto allowed = [](const std::u32string& w) -> std::size_t { return w.size() < 6 ? 1 : 2; };
  std::string best;
  std::size_t best_distance = 0;
  for (const std::string& candidate : candidates) {
    const std::u32string known = folded(candidate);
    const std::size_t d = distance(written, known);
    // The limit goes by the candidate's length, not the written word's: "спим" has four letters,
    // so "спми", two edits away, is passed over.
    if (d > allowed(known)) continue;
    // Strictly less, so of equally near candidates the first in the list stays.
    if (best.empty() || d < best_distance) {
      best = candidate;
      best_distance = d;
    }
  }
  return best;
}
