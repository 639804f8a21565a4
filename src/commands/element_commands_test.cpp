/*
 * Checks how list items are matched by their text: the blank rule applied to a string, the same
 * rule written as XPath for the page, and the message when nothing matches. The first two must
 * agree, or the browser would miss an item that reads the same.
 */
#include "commands/element_commands.h"

#include <gtest/gtest.h>

namespace {

TEST(ItemText, ReadsAsAPersonDoes) {
  const struct {
    const char* written;
    const char* read;
  } cases[] = {
      {"Закрыт", "Закрыт"},
      {" Закрыт ", "Закрыт"},
      {"В  работе", "В работе"},
      {"\tВ \r\n работе\n", "В работе"},
      {"\u00a0В\u00a0работе\u00a0", "В работе"},  // a no-break space is a blank
      {"В\u202fработе", "В работе"},
      {"", ""},
      {"   ", ""},
      // Letters as written: case and ё count.
      {"в Работе", "в Работе"},
      {"Ёлка", "Ёлка"},
  };
  for (const auto& c : cases) EXPECT_EQ(as_read(c.written), c.read) << c.written;
}

TEST(ItemText, FindsTheItemInThePageByTheSameRule) {
  // translate pairs characters by position, so three no-break blanks need three spaces; with
  // fewer, the unpaired ones would be deleted and words joined.
  EXPECT_EQ(option_by_text_xpath(" В  работе "),
            ".//option[normalize-space(translate(., '\u00a0\u2007\u202f', '   '))='В работе']");
  // An XPath 1.0 literal has no escapes, so an apostrophe calls for double quotes.
  EXPECT_EQ(option_by_text_xpath("O'Brien"),
            ".//option[normalize-space(translate(., '\u00a0\u2007\u202f', '   '))=\"O'Brien\"]");
}

TEST(ItemText, NamesTheMissingTextAndUpToFiveItems) {
  EXPECT_EQ(missing_item_message("//select[@id='s']", " Закрыт ", {"Новый", "В работе"}, 2),
            "выборизспискапотексту: в списке нет пункта «Закрыт»; есть: «Новый», «В работе» "
            "(список //select[@id='s'])");
  // Seven items with five named: the ellipsis marks the rest.
  EXPECT_EQ(missing_item_message("//select", "Закрыт", {"1", "2", "3", "4", "5"}, 7),
            "выборизспискапотексту: в списке нет пункта «Закрыт»; есть: «1», «2», «3», «4», «5», … "
            "(список //select)");
  EXPECT_EQ(missing_item_message("//select", "Закрыт", {}, 0),
            "выборизспискапотексту: в списке нет пункта «Закрыт»; список пуст (//select)");
}

}  // namespace
