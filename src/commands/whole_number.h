#pragma once

#include <optional>
#include <string>

// A whole number in decimal, optionally signed, with blanks around it; empty otherwise.
std::optional<long long> parse_whole_number(const std::string& field);
