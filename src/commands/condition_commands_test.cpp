#include "commands/condition_commands.h"

#include <gtest/gtest.h>

namespace {

TEST(Conditions, DecideAndSayWhichWayTheyWent) {
  const struct {
    Decision got;
    bool holds;
    const char* entry;
  } cases[] = {
      {element_decision("еслиесть", true, "//div[@id='warn']", "2", true), true,
       "еслиесть: элемент //div[@id='warn'] найден, выполняем блок"},
      {element_decision("еслиесть", true, "//div[@id='warn']", "2", false), false,
       "еслиесть: элемент //div[@id='warn'] не найден за 2 с, пропускаем блок"},
      {element_decision("еслинет", false, "//h1[.='Пакетная правка']", "5", false), true,
       "еслинет: элемент //h1[.='Пакетная правка'] не найден за 5 с, выполняем блок"},
      {element_decision("еслинет", false, "//h1", "0", true), false,
       "еслинет: элемент //h1 найден, пропускаем блок"},
      {equal_decision("закрыть", "закрыть"), true,
       "еслиравно: «закрыть» равно «закрыть», выполняем блок"},
      // Exactly: case and blanks count, as they do for keywords.
      {equal_decision("Закрыть", "закрыть"), false,
       "еслиравно: «Закрыть» не равно «закрыть», пропускаем блок"},
      {equal_decision("закрыть ", "закрыть"), false,
       "еслиравно: «закрыть » не равно «закрыть», пропускаем блок"},
      {equal_decision("", ""), true, "еслиравно: «» равно «», выполняем блок"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.got.holds, c.holds) << c.entry;
    EXPECT_EQ(c.got.entry, c.entry);
  }
}

}  // namespace
