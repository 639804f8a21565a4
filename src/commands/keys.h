#pragma once
// The keys "нажатьклавишу" presses, by the names an operator writes: "Enter", "F5", "Ctrl+A".

#include <optional>
#include <string>
#include <vector>

// A key by its name and the WebDriver key value that stands for it (U+E000 and after).
struct KeyName {
  const char* name;
  char32_t code;
};

// The keys that can be pressed alone, in the order a hint lists them.
const std::vector<KeyName>& key_table();

// The modifiers that may hold a key: "Ctrl", "Shift", "Alt".
const std::vector<KeyName>& modifier_table();

// The text Element Send Keys takes for `name` (any case, blanks around it allowed): a key of the
// table, or one or more modifiers joined by "+" to such a key or to one Latin letter or digit, the
// modifiers then let go. Empty when `name` is none of these.
std::optional<std::string> key_codes(const std::string& name);

// The name `name` most likely meant, modifiers included ("Ctrl+Entr" gives "Ctrl+Enter"), or empty.
std::string nearest_key_name(const std::string& name);

// The fault of a key field that names no key: its text and the nearest name.
std::string unknown_key_fault(const std::string& name);
