#pragma once
// The nearest of a few known words to one an operator wrote, for a hint in a fault message.

#include <string>
#include <vector>

// `word` as a reader compares it: blanks around it dropped, Latin and Cyrillic letters in lower
// case, ё as е.
std::string fold_word(const std::string& word);

// Edits (insert, delete, replace one character) that turn `a` into `b`, counted by code point.
std::size_t edit_distance(const std::string& a, const std::string& b);

// The candidate that `word` most likely meant, or empty: the first closest one after folding
// both, within two edits (one for a word of fewer than six letters).
std::string nearest_word(const std::string& word, const std::vector<std::string>& candidates);
