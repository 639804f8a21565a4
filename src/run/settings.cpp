/*
 * Turns an INI-style settings file into a RunSettings, or throws a Failure worded for the operator
 * at the first fault found. read_settings loads the bytes, converts them to UTF-8 and passes them
 * to parse_settings, which works in two passes. The first gathers the lines into sections of keys,
 * so a malformed line is reported before a missing key. The second takes the required keys, then
 * the optional ones, from those sections with [DEFAULT] as the fallback, and checks flags, numbers
 * and the server URL.
 */
#include "run/settings.h"

#include <array>
#include <cstdio>
#include <map>
#include <optional>
#include <vector>

#include "browser/http_client.h"
#include "commands/nearest.h"
#include "failure.h"
#include "platform/codepage.h"
#include "platform/files.h"

namespace {

// The same keys held twice: `keys` answers lookups whatever the case, while `written` keeps the
// operator's spelling and line number for the misspelling hint.
struct Section {
  std::map<std::string, std::optional<std::string>> keys;  // lower-case key → value, if any
  std::vector<std::pair<std::string, std::size_t>> written;  // each key as written, and its line
};

// Line ends are not counted as blanks: split_lines has already taken them out.
bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\f' || c == '\v'; }

std::string trim(const std::string& s) {
  std::size_t b = 0, e = s.size();
  while (b < e && is_blank(s[b])) ++b;
  while (e > b && is_blank(s[e - 1])) --e;
  return s.substr(b, e - b);
}

// Changes A to Z alone, so the bytes of UTF-8 letters pass through untouched; two Cyrillic keys
// that differ in case stay two keys.
std::string lower_ascii(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

std::vector<std::string> split_lines(const std::string& text) {
  std::vector<std::string> lines;
  std::string cur;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '\r' || c == '\n') {
      lines.push_back(cur);
      cur.clear();
      // Without this skip a CR LF pair would count as two lines, and the reported numbers would
      // run ahead of the file.
      if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
    } else {
      cur += c;
    }
  }
  // The last line may lack a line end; text that does end with one gets no extra empty line.
  if (!cur.empty()) lines.push_back(cur);
  return lines;
}

// Counts characters, not columns: a tab weighs as much as one space.
std::size_t indent_of(const std::string& line) {
  std::size_t n = 0;
  while (n < line.size() && is_blank(line[n])) ++n;
  return n;
}

struct KeySpec {
  const char* section;
  const char* key;
  enum Kind { text, boolean } kind;
};

// In the order in which the keys are read and a missing one is reported.
constexpr std::array<KeySpec, 10> kKeys{{
    {"FireFox_Capabilities", "FireFox_Location", KeySpec::text},
    {"FireFox_Capabilities", "FireFox_Profile", KeySpec::text},
    {"Settings", "url", KeySpec::text},
    {"Settings", "urltail", KeySpec::text},
    {"Settings", "getvaluetofile", KeySpec::boolean},
    {"Files", "idlistfile", KeySpec::text},
    {"Files", "commandfile", KeySpec::text},
    {"Settings", "waitforlogin", KeySpec::boolean},
    {"Settings", "loginurl", KeySpec::text},
    {"Settings", "XPATHsuccesslogin", KeySpec::text},
}};

// Keys that may be left out, with what leaving them out means.
struct OptionalKey {
  const char* section;
  const char* key;
};
// parse_settings picks these entries by position, so inserting or moving one means changing its
// indices there too; a new key is simplest added at the end.
constexpr std::array<OptionalKey, 10> kOptionalKeys{{
    {"Settings", "sessions"},
    {"Settings", "remoteurl"},
    {"Settings", "continueonerror"},
    {"Settings", "stopafterfailures"},
    {"Settings", "retryfailed"},
    {"Settings", "report"},
    {"Settings", "idlistheader"},
    {"Settings", "recordcommands"},
    {"Settings", "replacebrowser"},
    {"Settings", "maxbrowserreplacements"},
}};

// The boolean words, in any case; nothing when `value` is none of them.
std::optional<bool> boolean_word(const std::string& value) {
  const std::string word = lower_ascii(value);
  if (word == "1" || word == "yes" || word == "true" || word == "on") return true;
  if (word == "0" || word == "no" || word == "false" || word == "off") return false;
  return std::nullopt;
}

// Shared by the required and the optional flags, so that both are refused in the same words.
std::string boolean_fault(const std::string& file_name, const char* key, const char* section,
                          const std::string& value) {
  return "Ошибка в файле настроек " + file_name + ": значение ключа " + key + " в секции [" +
         section + "] должно быть 1, yes, true, on или 0, no, false, off, а указано «" + value +
         "»";
}

// A whole number from `low` to `high` written with digits alone, or nothing.
std::optional<int> whole_in(const std::string& value, int low, int high) {
  // No more digits than the bound has: "016" for 16 is refused like any other slip, "01" is 1.
  if (value.empty() || value.size() > std::to_string(high).size()) return std::nullopt;
  int n = 0;
  for (const char c : value) {
    if (c < '0' || c > '9') return std::nullopt;
    n = n * 10 + (c - '0');
  }
  // The length check lets through numbers that are still too large: with bounds 1 to 16, "17" and
  // "99" have two digits and are refused here, as is "0" for being too low.
  if (n < low || n > high) return std::nullopt;
  return n;
}

// "; в строке 6 есть ключ «urltial» — может быть, опечатка?" for a key written near the missing
// one, which is none of the keys the program reads; empty when there is none.
std::string misspelt_key_hint(const char* missing, const Section& own, const Section* defaults) {
  // `candidates` and `lines` run in parallel: the name at one index was written on the line at the
  // same index.
  std::vector<std::string> candidates;
  std::vector<std::size_t> lines;
  for (const Section* section : {&own, defaults}) {
    if (!section) continue;
    for (const auto& [name, line] : section->written) {
      bool known = false;
      for (const KeySpec& k : kKeys) known = known || lower_ascii(k.key) == lower_ascii(name);
      for (const OptionalKey& k : kOptionalKeys)
        known = known || lower_ascii(k.key) == lower_ascii(name);
      // A key the program knows is no misspelling, even when it stands in the wrong section, so it
      // is not offered as one.
      if (known) continue;
      candidates.push_back(name);
      lines.push_back(line);
    }
  }
  const std::string near = nearest_word(missing, candidates);
  if (near.empty()) return "";
  std::size_t line = 0;
  // Line numbers start at 1, so 0 means not found yet. The first match wins, and the key's own
  // section was gathered before [DEFAULT].
  for (std::size_t i = 0; i < candidates.size() && !line; ++i)
    if (candidates[i] == near) line = lines[i];
  return "; в строке " + std::to_string(line) + " есть ключ «" + near + "» — может быть, опечатка?";
}

}  // namespace

RunSettings parse_settings(const std::string& text, const std::string& file_name) {
  const auto fail_line = [&](std::size_t line, const std::string& what) {
    throw Failure("Ошибка в файле настроек " + file_name + ", строка " + std::to_string(line) +
                  ": " + what);
  };

  std::map<std::string, Section> sections;
  // `current` and `last_value` point into maps while more entries are added; std::map leaves its
  // elements where they are on insertion, which keeps both valid.
  Section* current = nullptr;
  std::optional<std::string>* last_value = nullptr;  // the key a continuation line extends
  std::size_t last_indent = 0;

  const std::vector<std::string> lines = split_lines(text);
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const std::string& line = lines[i];
    const std::size_t number = i + 1;
    // The OS takes paths only up to a NUL: "ids.txt<NUL>.old" would quietly open ids.txt.
    if (line.find('\0') != std::string::npos)
      fail_line(number, "недопустимый символ NUL (файл повреждён или сохранён не как текст)");
    const std::string stripped = trim(line);
    if (stripped.empty()) continue;
    if (stripped[0] == '#' || stripped[0] == ';') continue;

    const std::size_t indent = indent_of(line);
    // A line indented deeper than the last key continues its value, even if it looks like a key or
    // a section: "url = a" followed by "  b = c" gives "a\nb = c". The indent compared stays the
    // key's own, so several such lines may follow, and blank or comment lines between them do not
    // end the value.
    if (last_value && indent > last_indent) {
      // A key written without a separator has no value yet, so the continuation becomes the value,
      // with no line break before it.
      if (*last_value)
        **last_value += "\n" + stripped;
      else
        *last_value = stripped;
      continue;
    }

    // The name is taken as it stands between the brackets, inner blanks and case included. "[]" is
    // too short to be a section and is read on as a key.
    if (stripped.front() == '[' && stripped.back() == ']' && stripped.size() > 2) {
      const std::string name = stripped.substr(1, stripped.size() - 2);
      if (sections.count(name)) fail_line(number, "секция [" + name + "] указана второй раз");
      current = &sections[name];
      // Otherwise an indented first key of the new section would be added to the last value of the
      // section before.
      last_value = nullptr;
      continue;
    }

    if (!current) fail_line(number, "строка «" + stripped + "» стоит до первой секции");

    const std::size_t sep = stripped.find_first_of("=:");
    const std::string key = lower_ascii(trim(stripped.substr(0, sep)));
    if (key.empty()) fail_line(number, "строка «" + stripped + "» не содержит имени ключа");
    // Compared in lower case, so "URL" after "url" is a duplicate; the same key in [DEFAULT] and
    // in another section is not.
    if (current->keys.count(key)) fail_line(number, "ключ «" + trim(stripped.substr(0, sep)) +
                                                        "» указан в секции второй раз");
    current->written.emplace_back(trim(stripped.substr(0, sep)), number);
    // The entry is made even when no separator follows: a key written without a value counts as
    // present and hides the one in [DEFAULT].
    auto& slot = current->keys[key];
    if (sep != std::string::npos) slot = trim(stripped.substr(sep + 1));
    last_value = &slot;
    last_indent = indent;
  }

  // A required key's section must exist even if [DEFAULT] holds the key.
  const auto lookup = [&](const KeySpec& wanted) -> std::optional<std::string> {
    const auto sec = sections.find(wanted.section);
    if (sec == sections.end())
      throw Failure("Ошибка в файле настроек " + file_name + ": нет секции [" + wanted.section + "]");
    const std::string key = lower_ascii(wanted.key);
    auto it = sec->second.keys.find(key);
    if (it == sec->second.keys.end()) {
      const auto def = sections.find("DEFAULT");
      if (def != sections.end()) it = def->second.keys.find(key);
      // Once [DEFAULT] is found, `it` belongs to its map, so it is compared with that map's end
      // and not with the section's.
      if (def == sections.end() || it == def->second.keys.end())
        throw Failure("Ошибка в файле настроек " + file_name + ": в секции [" + wanted.section +
                      "] нет ключа " + wanted.key +
                      misspelt_key_hint(wanted.key, sec->second,
                                        def == sections.end() ? nullptr : &def->second));
    }
    return it->second;
  };

  // Both arrays are indexed as kKeys is; an entry is filled only in the one of its kind, so
  // texts[4], a flag's place, stays empty.
  std::array<std::string, kKeys.size()> texts;
  std::array<bool, kKeys.size()> flags{};
  for (std::size_t k = 0; k < kKeys.size(); ++k) {
    const KeySpec& wanted = kKeys[k];
    const std::optional<std::string> value = lookup(wanted);
    if (wanted.kind == KeySpec::text) {
      // A text key written without a value is empty text.
      texts[k] = value.value_or("");
      continue;
    }
    // A flag written without a value is refused, since empty text is none of the boolean words.
    const std::optional<bool> flag = boolean_word(value.value_or(""));
    if (!flag)
      throw Failure(boolean_fault(file_name, wanted.key, wanted.section, value.value_or("")));
    flags[k] = *flag;
  }

  // An optional key's value, if written in its section or in [DEFAULT].
  const auto optional = [&](const OptionalKey& wanted) -> std::optional<std::string> {
    // Unlike lookup, a missing section is no fault here; the search goes on to [DEFAULT].
    for (const char* section : {wanted.section, "DEFAULT"}) {
      const auto sec = sections.find(section);
      if (sec == sections.end()) continue;
      const auto it = sec->second.keys.find(lower_ascii(wanted.key));
      if (it != sec->second.keys.end()) return it->second.value_or("");
    }
    return std::nullopt;
  };

  // When the key is left out, `out` keeps the default it had in RunSettings. A key written without
  // a value is not left out: its empty text is refused as a number.
  const auto optional_whole = [&](const OptionalKey& wanted, int low, int high, int& out) {
    const auto value = optional(wanted);
    if (!value) return;
    const std::optional<int> n = whole_in(*value, low, high);
    if (!n)
      throw Failure("Ошибка в файле настроек " + file_name + ": значение ключа " + wanted.key +
                    " в секции [" + wanted.section + "] должно быть целым числом от " +
                    std::to_string(low) + " до " + std::to_string(high) + ", а указано «" +
                    *value + "»");
    out = *n;
  };
  const auto optional_flag = [&](const OptionalKey& wanted, bool& out) {
    const auto value = optional(wanted);
    if (!value) return;
    const std::optional<bool> flag = boolean_word(*value);
    if (!flag) throw Failure(boolean_fault(file_name, wanted.key, wanted.section, *value));
    out = *flag;
  };

  RunSettings s;
  optional_whole(kOptionalKeys[0], 1, kMaxSessions, s.sessions);
  optional_flag(kOptionalKeys[2], s.continueonerror);
  optional_whole(kOptionalKeys[3], 1, kMaxFailuresInARow, s.stopafterfailures);
  optional_flag(kOptionalKeys[4], s.retryfailed);
  optional_flag(kOptionalKeys[5], s.report);
  optional_flag(kOptionalKeys[6], s.idlistheader);
  optional_flag(kOptionalKeys[8], s.replacebrowser);
  optional_whole(kOptionalKeys[9], 0, kMaxBrowserReplacements, s.maxbrowserreplacements);
  s.remoteurl = optional(kOptionalKeys[1]).value_or("");
  s.recordcommands = optional(kOptionalKeys[7]).value_or("");
  if (!s.remoteurl.empty()) {
    try {
      // Called for its check alone: the parsed address is dropped and the setting stays text, but
      // a bad URL is reported as a fault of the settings file.
      http::parse_server_url(s.remoteurl);
    } catch (const Failure& e) {
      throw Failure("Ошибка в файле настроек " + file_name +
                    ": значение ключа remoteurl в секции [Settings]: " + e.what());
    }
  }
  s.fireFox_location = texts[0];
  s.firefox_profile = texts[1];
  s.main_url = texts[2];
  s.main_url_tail = texts[3];
  s.getvaluetofile = flags[4];
  s.idlist = texts[5];
  s.commandfile = texts[6];
  s.wait_for_login = flags[7];
  s.loginURL = texts[8];
  s.XPATHsuccesslogin = texts[9];
  return s;
}

RunSettings read_settings(const std::string& path) {
  platform::File f;
  try {
    f = platform::open_for_reading(path);
  } catch (const Failure& e) {
    throw Failure("Не удалось прочитать файл настроек: " + std::string(e.what()));
  }
  std::string bytes;
  char buf[65536];
  std::size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f.get())) > 0) bytes.append(buf, n);
  // fread returns 0 at the end of the file and on an error alike; the stream must be asked which
  // it was before reset lets go of it.
  const bool read_error = std::ferror(f.get()) != 0;
  f.reset();
  if (read_error) throw Failure("Не удалось прочитать файл настроек " + path);
  // Looked for in the raw bytes, before the conversion can change them; rfind from position 0
  // matches at the very start only.
  if (bytes.rfind("\xEF\xBB\xBF", 0) == 0)
    throw Failure("Файл настроек " + path +
                  " сохранён в UTF-8 с меткой порядка байтов (BOM); сохраните его в кодировке "
                  "ANSI (в Блокноте: «Сохранить как», кодировка ANSI)");
  return parse_settings(platform::system_to_utf8(bytes), path);
}
