/*
 * Pins how words are folded, how edits are counted, and when a mistyped keyword still earns a
 * suggestion.
 */
#include "commands/nearest.h"

#include <gtest/gtest.h>

namespace {

TEST(Nearest, FoldsLettersCaseAndBlanksAsAReaderWould) {
  EXPECT_EQ(fold_word(" \tЖмёмКнопку "), "жмемкнопку");
  EXPECT_EQ(fold_word("ЁЛКА"), "елка");
  EXPECT_EQ(fold_word("URLTail"), "urltail");
  EXPECT_EQ(edit_distance("жмемкнопку", "жмемкнопк"), 1u);
  // и to л and м to ю: two replacements, counted in letters and not in UTF-8 bytes.
  EXPECT_EQ(edit_distance("спим", "сплю"), 2u);
  EXPECT_EQ(edit_distance("", "abc"), 3u);
}

TEST(Nearest, SuggestsTheKeywordAMistypedWordMeant) {
  // Only "спим" is shorter than six letters and so allows a single edit; the others allow two,
  // which is why a swap is forgiven in "жмемкнпоку" but not in "спми".
  const std::vector<std::string> keywords{"жмемкнопку", "спим", "получитьзначение",
                                          "получитьзначениеатрибута", "двойнойклик"};
  const struct {
    const char* written;
    const char* meant;
  } cases[] = {
      {"жмёмкнопку", "жмемкнопку"},    // ё for е
      {"Жмемкнопку", "жмемкнопку"},    // case
      {"жмемкнопку ", "жмемкнопку"},   // a trailing blank
      {"\tжмемкнопку", "жмемкнопку"},  // indented
      {"жмемкнопк", "жмемкнопку"},     // a letter left out
      {"жмемкнпоку", "жмемкнопку"},    // two letters swapped
      {"получитзначение", "получитьзначение"},
      {"получитьзначенияатрибута", "получитьзначениеатрибута"},
      {"спми", ""},  // two edits are too many for a short word
      {"СПИМ", "спим"},
      {" # комментарий", ""},
      {"нажать", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(nearest_word(c.written, keywords), c.meant) << c.written;
}

}  // namespace
