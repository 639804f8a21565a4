#pragma once
// The program's one way of reporting a failed operation: an exception that carries a text. The
// text is what an ERROR entry of the run log holds, so it is written for the operator, in full.

#include <stdexcept>
#include <string>

struct Failure : std::runtime_error {
  explicit Failure(const std::string& text) : std::runtime_error(text) {}
};
