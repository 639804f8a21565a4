/*
 * Turns a key name such as "Ctrl+A" into the characters WebDriver types for it, and builds the
 * fault text for a name it does not take. key_codes and nearest_key_name both split the name at
 * "+", take the last part as the key and the parts before it as modifiers, and look these up in
 * the same two constant tables. unknown_key_fault adds the nearest name, when there is one, to its
 * message.
 */
#include "commands/keys.h"

#include "commands/nearest.h"
#include "platform/utf8.h"

namespace {

// Lets every modifier held so far go.
constexpr char32_t kNull = 0xE000;

// Changes ASCII letters only, whatever the locale; the bytes of other UTF-8 letters pass through
// as they are.
std::string lower(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

std::string trimmed(const std::string& s) {
  std::size_t b = 0, e = s.size();
  while (b < e && (s[b] == ' ' || s[b] == '\t')) ++b;
  while (e > b && (s[e - 1] == ' ' || s[e - 1] == '\t')) --e;
  return s.substr(b, e - b);
}

// Empty parts are kept: "Ctrl+" gives "Ctrl" and "". The result has at least one part, so callers
// take back() without a check.
std::vector<std::string> parts_of(const std::string& name) {
  std::vector<std::string> parts;
  std::size_t from = 0;
  for (;;) {
    const std::size_t plus = name.find('+', from);
    parts.push_back(trimmed(name.substr(from, plus == std::string::npos ? plus : plus - from)));
    if (plus == std::string::npos) return parts;
    from = plus + 1;
  }
}

const KeyName* named(const std::vector<KeyName>& table, const std::string& part) {
  const std::string wanted = lower(part);
  for (const KeyName& k : table)
    if (lower(k.name) == wanted) return &k;
  return nullptr;
}

// The size counts bytes, so a Cyrillic letter, two bytes in UTF-8, does not pass.
bool letter_or_digit(const std::string& part) {
  if (part.size() != 1) return false;
  const char c = part[0];
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

std::string nearest_in(const std::vector<KeyName>& table, const std::string& part) {
  std::vector<std::string> names;
  for (const KeyName& k : table) names.push_back(k.name);
  return nearest_word(part, names);
}

}  // namespace

const std::vector<KeyName>& key_table() {
  // The normalized key values of the W3C WebDriver keyboard table.
  static const std::vector<KeyName> table{
      {"Enter", 0xE007},  {"Tab", 0xE004},      {"Escape", 0xE00C}, {"Backspace", 0xE003},
      {"Delete", 0xE017}, {"Space", 0xE00D},    {"Up", 0xE013},     {"Down", 0xE015},
      {"Left", 0xE012},   {"Right", 0xE014},    {"Home", 0xE011},   {"End", 0xE010},
      {"PageUp", 0xE00E}, {"PageDown", 0xE00F}, {"F1", 0xE031},     {"F2", 0xE032},
      {"F3", 0xE033},     {"F4", 0xE034},       {"F5", 0xE035},     {"F6", 0xE036},
      {"F7", 0xE037},     {"F8", 0xE038},       {"F9", 0xE039},     {"F10", 0xE03A},
      {"F11", 0xE03B},    {"F12", 0xE03C},
  };
  return table;
}

const std::vector<KeyName>& modifier_table() {
  static const std::vector<KeyName> table{{"Ctrl", 0xE009}, {"Shift", 0xE008}, {"Alt", 0xE00A}};
  return table;
}

// "Ctrl+A" gives U+E009, "a", U+E000. One unknown part fails the whole name, and so does a lone
// "A": letters and digits count only after a modifier.
std::optional<std::string> key_codes(const std::string& name) {
  const std::vector<std::string> parts = parts_of(name);
  std::string out;
  for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
    const KeyName* m = named(modifier_table(), parts[i]);
    if (!m) return std::nullopt;
    utf8::append(out, m->code);
  }
  const std::string& key = parts.back();
  const bool held = parts.size() > 1;
  if (const KeyName* k = named(key_table(), key))
    utf8::append(out, k->code);
  else if (held && letter_or_digit(key))
    // The letter as the key writes it unshifted; a held Shift makes it a capital.
    out += lower(key);
  else
    return std::nullopt;
  // Without this the modifiers would stay down for any text that follows in the same sequence.
  if (held) utf8::append(out, kNull);
  return out;
}

std::string nearest_key_name(const std::string& name) {
  const std::vector<std::string> parts = parts_of(name);
  std::string out;
  for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
    const KeyName* m = named(modifier_table(), parts[i]);
    const std::string near = m ? m->name : nearest_in(modifier_table(), parts[i]);
    if (near.empty()) return "";
    out += near + "+";
  }
  const std::string& key = parts.back();
  // Tested before the table lookup, so "ctrl+a" becomes "Ctrl+A" and the letter is not swapped for
  // some similar key name.
  if (parts.size() > 1 && letter_or_digit(key)) {
    out += key.size() == 1 && key[0] >= 'a' && key[0] <= 'z'
               ? std::string(1, static_cast<char>(key[0] - 'a' + 'A'))
               : key;
    return out;
  }
  const KeyName* k = named(key_table(), key);
  const std::string near = k ? k->name : nearest_in(key_table(), key);
  if (near.empty()) return "";
  return out + near;
}

// The key list in this text is written by hand, so a key added to either table must be added here
// too.
std::string unknown_key_fault(const std::string& name) {
  const std::string near = nearest_key_name(name);
  return "неизвестная клавиша «" + name + "»" +
         (near.empty() ? "." : "; может быть, имелась в виду «" + near + "»?") +
         " Клавиши: Enter, Tab, Escape, Backspace, Delete, Space, Up, Down, Left, Right, Home, "
         "End, "
         "PageUp, PageDown, F1…F12, с удержанием: Ctrl+, Shift+, Alt+ (Ctrl+A)";
}
