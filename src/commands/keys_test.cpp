/*
 * Pins which key names give which WebDriver key values, and which name is suggested when one is
 * refused. The cases run through key_codes and nearest_key_name, and a walk over key_table checks
 * that each listed key can also be pressed by its own name. Fault texts are compared only by how
 * they begin.
 */
#include "commands/keys.h"

#include <gtest/gtest.h>

namespace {

TEST(Keys, NamesGiveTheirWebDriverKeyValues) {
  const struct {
    const char* name;
    const char* codes;
  } cases[] = {
      {"Enter", "\uE007"},
      {"Tab", "\uE004"},
      {"Escape", "\uE00C"},
      {"Backspace", "\uE003"},
      {"Delete", "\uE017"},
      {"Space", "\uE00D"},
      {"Up", "\uE013"},
      {"Down", "\uE015"},
      {"Left", "\uE012"},
      {"Right", "\uE014"},
      {"Home", "\uE011"},
      {"End", "\uE010"},
      {"PageUp", "\uE00E"},
      {"PageDown", "\uE00F"},
      {"F1", "\uE031"},
      {"F5", "\uE035"},
      {"F10", "\uE03A"},
      {"F12", "\uE03C"},
      // Any case, blanks around.
      {"enter", "\uE007"},
      {" TAB ", "\uE004"},
      {"pageup", "\uE00E"},
      {"f12", "\uE03C"},
      // Held keys are let go at the end (U+E000).
      {"Ctrl+A", "\uE009a\uE000"},
      {"ctrl+a", "\uE009a\uE000"},
      {"Shift+Tab", "\uE008\uE004\uE000"},
      {"Alt+F4", "\uE00A\uE034\uE000"},
      {"Ctrl + Shift + End", "\uE009\uE008\uE010\uE000"},
      {"CTRL+5",
       "\uE009"
       "5\uE000"},
  };
  for (const auto& c : cases) {
    const auto got = key_codes(c.name);
    // ASSERT rather than EXPECT: the next line dereferences the optional, which must not be empty
    // there.
    ASSERT_TRUE(got.has_value()) << c.name;
    EXPECT_EQ(*got, c.codes) << c.name;
  }
}

TEST(Keys, EveryKeyOfTheTableIsAWebDriverKeyValue) {
  EXPECT_EQ(key_table().size(), 26u);
  for (const KeyName& k : key_table()) {
    // The range starts at U+E001 because U+E000 is the value that lets held keys go.
    EXPECT_GE(k.code, 0xE001u) << k.name;
    EXPECT_LE(k.code, 0xE03Cu) << k.name;
    EXPECT_TRUE(key_codes(k.name).has_value()) << k.name;
  }
}

// F13 is one edit from F1, F10 and F12 alike, so expecting F1 pins which of equally near names
// wins. Esc is three edits from Escape, too far for a suggestion.
TEST(Keys, UnknownNamesAreRefusedWithTheNearestName) {
  const struct {
    const char* name;
    const char* nearest;
  } cases[] = {
      {"Entr", "Enter"},
      {"enterr", "Enter"},
      {"F13", "F1"},
      {"Ctrl+Entr", "Ctrl+Enter"},
      {"Ctr+a", "Ctrl+A"},
      {"Shift+Tabb", "Shift+Tab"},
      {"Esc", ""},
      {"A", ""},  // a letter alone is typed text, not a key
      {"", ""},
      {"Ctrl+", ""},
      {"Ctrl+Ж", ""},
      {"Win+A", ""},
      {"Ctrl+XYZ", ""},
  };
  for (const auto& c : cases) {
    EXPECT_FALSE(key_codes(c.name).has_value()) << c.name;
    EXPECT_EQ(nearest_key_name(c.name), c.nearest) << c.name;
  }
  EXPECT_EQ(unknown_key_fault("Entr").rfind(
                "неизвестная клавиша «Entr»; может быть, имелась в виду «Enter»?", 0),
            0u);
  // No name is near Win+A, so the fault goes from the refused text straight to the list of keys.
  EXPECT_EQ(unknown_key_fault("Win+A").rfind("неизвестная клавиша «Win+A». Клавиши: Enter,", 0),
            0u);
}

}  // namespace
