/*
 * Checks the outcome and the exact wording of the condition decisions without a browser or a run
 * state. Each table row calls a decision function while the table is built and keeps the result
 * beside the expected flag and entry; one loop then compares them. Entries are matched whole,
 * quotes and ending included, so a change of wording in the decision functions has to be made here
 * as well.
 */
#include "commands/condition_commands.h"

#include <gtest/gtest.h>

namespace {

TEST(Conditions, DecideAndSayWhichWayTheyWent) {
  const struct {
    // Holds the finished result instead of the arguments, because the rows come from three
    // functions whose parameters differ.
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
      {contains_decision("Статус: В работе", "В работе"), true,
       "еслисодержит: «Статус: В работе» содержит «В работе», выполняем блок"},
      {contains_decision("Статус: В работе", "Статус: В работе"), true,
       "еслисодержит: «Статус: В работе» содержит «Статус: В работе», выполняем блок"},
      // Exactly, as "еслиравно" compares: case, blanks and ё count.
      {contains_decision("Статус: В работе", "в работе"), false,
       "еслисодержит: «Статус: В работе» не содержит «в работе», пропускаем блок"},
      {contains_decision("В работе", "В  работе"), false,
       "еслисодержит: «В работе» не содержит «В  работе», пропускаем блок"},
      {contains_decision("Пётр", "Петр"), false,
       "еслисодержит: «Пётр» не содержит «Петр», пропускаем блок"},
      {contains_decision("раб", "В работе"), false,
       "еслисодержит: «раб» не содержит «В работе», пропускаем блок"},
      {contains_decision("", "x"), false, "еслисодержит: «» не содержит «x», пропускаем блок"},
      // Every text holds the empty one.
      {contains_decision("abc", ""), true, "еслисодержит: «abc» содержит «», выполняем блок"},
  };
  for (const auto& c : cases) {
    // EXPECT lets the loop go on after a mismatch, so one run reports each wrong row. The flag
    // alone would print as true or false, hence the entry added to name the case.
    EXPECT_EQ(c.got.holds, c.holds) << c.entry;
    EXPECT_EQ(c.got.entry, c.entry);
  }
}

}  // namespace
