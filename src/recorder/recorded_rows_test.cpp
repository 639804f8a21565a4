#include "recorder/recorded_rows.h"

#include <gtest/gtest.h>

#include "failure.h"

namespace {

using Json = nlohmann::json;
using Rows = std::vector<std::vector<std::string>>;

// An element the page described with a unique candidate of `rule`.
Json element(const std::string& role, const std::string& seen, const std::string& xpath,
             const std::string& rule = "id", const std::string& id = "x") {
  return {
      {"role", role},
      {"seen", seen},
      {"candidates",
       Json::array(
           {{{"rule", rule}, {"xpath", xpath}, {"matches", 1}, {"self", true}, {"id", id}},
            {{"rule", "position"}, {"xpath", "/html/body/x"}, {"matches", 1}, {"self", true}}})}};
}

// Comment and command rows, one after the other, as they go into the file.
Rows written(const std::vector<CommandRow>& rows) {
  Rows out;
  for (const CommandRow& r : rows) {
    out.push_back({r.comment});
    out.push_back(r.fields);
  }
  return out;
}

const FirstRecord kFirst{{"1001", "Закрыт", "2024-07-15", "2"}, {}};
const TabAt kMain{"main", 0, 1, "Карточка"};

TEST(RowsFor, WritesEachEventAsACommentAndItsCommand) {
  const struct {
    Json event;
    Rows rows;
  } cases[] = {
      {{{"kind", "click"}, {"element", element("button", "Сохранить", "//button[@id='save']")}},
       {{"# Кнопка «Сохранить»"}, {"жмемкнопку", "//button[@id='save']", "10"}}},
      {{{"kind", "click"},
        {"element", element("link", "Печать", "//a[normalize-space()='Печать']", "text")}},
       {{"# Ссылка «Печать»"}, {"жмемкнопку", "//a[normalize-space()='Печать']", "10"}}},
      {{{"kind", "dblclick"}, {"element", element("element", "Строка 2", "//tr[@id='r2']")}},
       {{"# Двойной щелчок: Элемент «Строка 2»"}, {"двойнойклик", "//tr[@id='r2']", "10"}}},
      {{{"kind", "check"}, {"element", element("checkbox", "Уведомить", "//input[@id='notify']")}},
       {{"# Флажок «Уведомить»"}, {"чекбоксклик", "//input[@id='notify']", "10"}}},
      {{{"kind", "select"},
        {"element", element("select", "Статус", "//select[@id='status']")},
        {"value", 1},
        {"item", "В работе"}},
       {{"# Список «Статус»: «В работе»"}, {"выборизсписка", "//select[@id='status']", "10", "1"}}},
      // The chosen index equal to a column of the first record is that column.
      {{{"kind", "select"},
        {"element", element("select", "Статус", "//select[@id='status']")},
        {"value", "2"},
        {"item", "Закрыт"}},
       {{"# Список «Статус»: «Закрыт»"},
        {"выборизсписка", "//select[@id='status']", "10", "{{4}}"}}},
      {{{"kind", "type"},
        {"element", element("field", "Комментарий", "//input[@id='c']")},
        {"value", "Закрыт"}},
       {{"# Поле «Комментарий»: «Закрыт»"}, {"задатьзначение", "//input[@id='c']", "10", "{{2}}"}}},
      {{{"kind", "type"},
        {"element", element("field", "Комментарий", "//input[@id='c']")},
        {"value", "Карточка 1001; проверена"}},
       {{"# Поле «Комментарий»: «Карточка 1001, проверена»"},
        {"задатьзначение", "//input[@id='c']", "10", "Карточка {{1}}; проверена"}}},
      {{{"kind", "date"},
        {"element", element("date", "Визит", "//input[@id='visit']")},
        {"value", "2024-07-15"}},
       {{"# Поле даты «Визит»: «2024-07-15»"},
        {"датувкалендарь", "//input[@id='visit']", "10", "{{3}}"}}},
      {{{"kind", "read"}, {"element", element("element", "Иванов", "//span[@id='name']")}},
       {{"# Прочитать: Элемент «Иванов»"}, {"получитьзначение", "//span[@id='name']", "10"}}},
      {{{"kind", "read"},
        {"field", true},
        {"element", element("field", "Сумма", "//input[@id='sum']")}},
       {{"# Прочитать: Поле «Сумма»"}, {"получитьзначениеатрибута", "//input[@id='sum']", "10"}}},
      {{{"kind", "dialog"}, {"value", "Сохранить?"}, {"accepted", true}},
       {{"# Диалог «Сохранить?»: ОК"}, {"подтвердимдиалог", "10"}}},
      {{{"kind", "dialog"}, {"value", "Удалить?"}, {"accepted", false}},
       {{"# Диалог «Удалить?»: Отмена"}, {"отклонимдиалог", "10"}}},
      // A line end in a name stays out of the comment row.
      {{{"kind", "click"}, {"element", element("button", "Сохранить\nи закрыть", "//b")}},
       {{"# Кнопка «Сохранить и закрыть»"}, {"жмемкнопку", "//b", "10"}}},
      {{{"kind", "done"}}, {}},
  };
  for (const auto& c : cases) {
    RecordingPlace place{"main", {}};
    EXPECT_EQ(written(rows_for(place, parse_event(c.event), kMain, kFirst)), c.rows) << c.event;
  }
}

TEST(RowsFor, BringsTheRunToTheTabAndFrameFirst) {
  const Json in_frame = {
      {"kind", "click"},
      {"element", element("button", "OK", "//button[@id='ok']")},
      {"frames", Json::array({element("frame", "editor", "//iframe[@id='editor']")})}};
  const Json in_inner = {
      {"kind", "click"},
      {"element", element("button", "OK", "//button[@id='ok']")},
      {"frames", Json::array({element("frame", "editor", "//iframe[@id='editor']"),
                              element("frame", "inner", "//iframe[@id='inner']")})}};
  const Json on_page = {{"kind", "click"},
                        {"element", element("button", "Save", "//button[@id='s']")}};
  RecordingPlace place{"main", {}};
  EXPECT_EQ(written(rows_for(place, parse_event(in_frame), kMain, kFirst)),
            (Rows{{"# Фрейм «editor»"},
                  {"перейдемвофрейм", "//iframe[@id='editor']", "10"},
                  {"# Кнопка «OK»"},
                  {"жмемкнопку", "//button[@id='ok']", "10"}}));
  EXPECT_EQ(written(rows_for(place, parse_event(in_frame), kMain, kFirst)),
            (Rows{{"# Кнопка «OK»"}, {"жмемкнопку", "//button[@id='ok']", "10"}}));
  EXPECT_EQ(written(rows_for(place, parse_event(in_inner), kMain, kFirst)),
            (Rows{{"# Фрейм «inner»"},
                  {"перейдемвофрейм", "//iframe[@id='inner']", "10"},
                  {"# Кнопка «OK»"},
                  {"жмемкнопку", "//button[@id='ok']", "10"}}));
  EXPECT_EQ(written(rows_for(place, parse_event(in_frame), kMain, kFirst)),
            (Rows{{"# Из фрейма в страницу"},
                  {"вернемсяизфрейма"},
                  {"# Фрейм «editor»"},
                  {"перейдемвофрейм", "//iframe[@id='editor']", "10"},
                  {"# Кнопка «OK»"},
                  {"жмемкнопку", "//button[@id='ok']", "10"}}));
  EXPECT_EQ(written(rows_for(place, parse_event(on_page), kMain, kFirst)),
            (Rows{{"# Из фрейма в страницу"},
                  {"вернемсяизфрейма"},
                  {"# Кнопка «Save»"},
                  {"жмемкнопку", "//button[@id='s']", "10"}}));

  // A tab the page opened is the last; the first is 0; a tab switch leaves every frame.
  place.frames = {"//iframe[@id='editor']"};
  EXPECT_EQ(written(rows_for(place, parse_event(on_page), TabAt{"new", 1, 2, "Печать"}, kFirst)),
            (Rows{{"# Вкладка «Печать»"},
                  {"перейдемнавкладку", "1", "-1"},
                  {"# Кнопка «Save»"},
                  {"жмемкнопку", "//button[@id='s']", "10"}}));
  EXPECT_EQ(written(rows_for(place, parse_event(on_page), TabAt{"main", 0, 3, "Карточка"}, kFirst)),
            (Rows{{"# Вкладка «Карточка»"},
                  {"перейдемнавкладку", "1", "0"},
                  {"# Кнопка «Save»"},
                  {"жмемкнопку", "//button[@id='s']", "10"}}));
  EXPECT_EQ(written(rows_for(place, parse_event(on_page), TabAt{"mid", 1, 3, "Другая"}, kFirst))[1],
            (std::vector<std::string>{"перейдемнавкладку", "1", "1"}));
}

TEST(RowsForClosedTab, ClosesOnlyTheTabTheRowsAreIn) {
  RecordingPlace place{"new", {"//iframe"}};
  EXPECT_TRUE(rows_for_closed_tab(place, "other", "x", "main").empty());
  EXPECT_EQ(written(rows_for_closed_tab(place, "new", "Печать", "main")),
            (Rows{{"# Закрыть вкладку «Печать»"}, {"закроемвкладку", "1", "0"}}));
  EXPECT_EQ(place.tab, "main");
  EXPECT_TRUE(place.frames.empty());
}

TEST(ParseEvent, RefusesWhatIsNoEvent) {
  EXPECT_THROW(parse_event(Json::array()), Failure);
  RecordingPlace place{"main", {}};
  EXPECT_THROW(rows_for(place, parse_event({{"kind", "hover"}}), kMain, kFirst), Failure);
}

}  // namespace
