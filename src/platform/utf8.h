#pragma once
// Portable UTF-8 helpers.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace utf8 {

// True when `text` is well-formed UTF-8 (no overlongs, no surrogates, nothing above U+10FFFF).
// On false, `bad_offset` (if given) receives the offset of the first bad byte.
bool is_valid(std::string_view text, std::size_t* bad_offset = nullptr);

// Splits well-formed UTF-8 into its code points, each as its own UTF-8 string.
std::vector<std::string> code_points(std::string_view text);

// Decodes the code point at `pos`, advancing `pos`; returns false on a malformed sequence, in
// which case `pos` has moved past one byte.
bool decode(std::string_view text, std::size_t& pos, char32_t& cp);

void append(std::string& out, char32_t cp);

// Replaces every malformed sequence with "?".
std::string sanitize(std::string_view text);

}  // namespace utf8
