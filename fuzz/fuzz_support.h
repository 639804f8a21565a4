#pragma once
// What every target shares: a property check that stops the run as a crash does, so libFuzzer
// keeps the input that broke it.

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/utf8.h"

namespace fuzz {

[[noreturn]] inline void broken(const char* what, std::string_view detail = {}) {
  std::fprintf(stderr, "property broken: %s\n", what);
  if (!detail.empty()) {
    std::fprintf(stderr, "  detail (%zu bytes):", detail.size());
    for (unsigned char c : detail.substr(0, 256)) std::fprintf(stderr, " %02x", c);
    std::fprintf(stderr, "\n");
  }
  std::abort();
}

inline void require(bool ok, const char* what, std::string_view detail = {}) {
  if (!ok) broken(what, detail);
}

// Every message the program shows or logs is UTF-8 whenever what it quotes was.
inline void require_utf8_message(const std::string& text, const char* where) {
  require(utf8::is_valid(text), where, text);
}

inline std::string bytes(const unsigned char* data, std::size_t size) {
  return std::string(reinterpret_cast<const char*>(data), size);
}

}  // namespace fuzz
