/*
 * Checks how page events become command rows, from the script's JSON to the fields written in the
 * file. The RowsFor cases send JSON through parse_event and rows_for and flatten the result with
 * written, so a comment row and its command row are compared together. The HandOver cases skip the
 * JSON: taken builds events directly, and handed feeds them through one held slot, as the polling
 * loop does. Where a test makes several calls with one RecordingPlace or one held event, each
 * expectation depends on the state the call before it left.
 */
#include "recorder/recorded_rows.h"

#include <gtest/gtest.h>

#include "failure.h"

namespace {

using Json = nlohmann::json;
using Rows = std::vector<std::vector<std::string>>;

// An element the page described with a unique candidate of `rule`.
Json element(const std::string& role, const std::string& seen, const std::string& xpath,
             const std::string& rule = "id", const std::string& id = "x") {
  // The position candidate stands behind the named one as the fallback. With the rule "text" the
  // cases show which wins: a button's click keeps the text XPath, while a read, or a click on a
  // list item, falls back to /html/body/x. The fallback has no id, which parse_element reads as an
  // empty string.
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
    // The comment becomes a row of one field, so entries alternate: index 0 is the first comment,
    // index 1 its command.
    out.push_back({r.comment});
    out.push_back(r.fields);
  }
  return out;
}

// Placeholders count columns from 1, so a typed "Закрыт" becomes {{2}} and the date 2024-07-15
// becomes {{3}}. The last column equals the index "2" of one select case, which shows that an
// index is written as it is and not as {{4}}.
const FirstRecord kFirst{{"1001", "Закрыт", "2024-07-15", "2"}, {}};
const TabAt kMain{"main", 0, 1, "Карточка"};

// The comment and the field treat one value differently. Typed "Карточка 1001; проверена" gets a
// comma in the comment, but keeps its ";" in the field, where 1001 turns into {{1}}. Typed "{{" is
// doubled to "{{{{" in the field, so that it is not taken for a placeholder, and stays as typed in
// the comment.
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
      // A chosen index is a number, whichever column it happens to equal.
      {{{"kind", "select"},
        {"element", element("select", "Статус", "//select[@id='status']")},
        {"value", "2"},
        {"item", "Закрыт"}},
       {{"# Список «Статус»: «Закрыт»"}, {"выборизсписка", "//select[@id='status']", "10", "2"}}},
      {{{"kind", "type"},
        {"element", element("field", "Комментарий", "//input[@id='c']")},
        {"value", "Закрыт"}},
       {{"# Поле «Комментарий»: «Закрыт»"}, {"задатьзначение", "//input[@id='c']", "10", "{{2}}"}}},
      // Braces typed, or in a text the XPath rests on, are run as they stand.
      {{{"kind", "type"},
        {"element", element("field", "Комментарий", "//input[@id='c']")},
        {"value", "{{2}} and {{x}}"}},
       {{"# Поле «Комментарий»: «{{2}} and {{x}}»"},
        {"задатьзначение", "//input[@id='c']", "10", "{{{{2}} and {{{{x}}"}}},
      {{{"kind", "click"},
        {"element", element("button", "Сохранить {{draft}}",
                            "//button[normalize-space()='Сохранить {{draft}}']", "text")}},
       {{"# Кнопка «Сохранить {{draft}}»"},
        {"жмемкнопку", "//button[normalize-space()='Сохранить {{{{draft}}']", "10"}}},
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
      // A read never rests on the value it reads, nor a click on any but a button's or link's
      // text.
      {{{"kind", "read"},
        {"element",
         element("element", "02.03.2025", "//div[normalize-space()='02.03.2025']", "text")}},
       {{"# Прочитать: Элемент «02.03.2025»"}, {"получитьзначение", "/html/body/x", "10"}}},
      {{{"kind", "read"},
        {"element", element("link", "Иванов", "//a[normalize-space()='Иванов']", "text")}},
       {{"# Прочитать: Ссылка «Иванов»"}, {"получитьзначение", "/html/body/x", "10"}}},
      {{{"kind", "click"},
        {"element", element("element", "Иванов", "//li[normalize-space()='Иванов']", "text")}},
       {{"# Элемент «Иванов»"}, {"жмемкнопку", "/html/body/x", "10"}}},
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
    // A new place for each case, already in kMain's tab and outside frames, so no tab or frame
    // rows come before the event's own.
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
  // Shared by the calls below in their order: rows_for moves it to where its rows leave the run,
  // so adding or reordering a call changes what the later ones must write.
  RecordingPlace place{"main", {}};
  EXPECT_EQ(written(rows_for(place, parse_event(in_frame), kMain, kFirst)),
            (Rows{{"# Фрейм «editor»"},
                  {"перейдемвофрейм", "//iframe[@id='editor']", "10"},
                  {"# Кнопка «OK»"},
                  {"жмемкнопку", "//button[@id='ok']", "10"}}));
  // The frame path equals the one in place, so only the click is written.
  EXPECT_EQ(written(rows_for(place, parse_event(in_frame), kMain, kFirst)),
            (Rows{{"# Кнопка «OK»"}, {"жмемкнопку", "//button[@id='ok']", "10"}}));
  // The path in place is the beginning of editor, inner, so the loop starts at index 1 and enters
  // only the inner frame.
  EXPECT_EQ(written(rows_for(place, parse_event(in_inner), kMain, kFirst)),
            (Rows{{"# Фрейм «inner»"},
                  {"перейдемвофрейм", "//iframe[@id='inner']", "10"},
                  {"# Кнопка «OK»"},
                  {"жмемкнопку", "//button[@id='ok']", "10"}}));
  // One frame is fewer than the two in place, so the path does not continue it: the run returns to
  // the page and enters editor again, rather than going up by one level.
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
  // Index 1 of 2 tabs is the last, 1 == 2 - 1, and gives "-1"; the "1" before it is the pause in
  // seconds. No "вернемсяизфрейма" appears, because the switch clears place.frames before the
  // frames are compared.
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
  // Index 1 of 3 is neither the first nor the last, which is 2, so the number itself is written.
  // Element 1 of the result is the command row of the switch; element 0 is its comment.
  EXPECT_EQ(written(rows_for(place, parse_event(on_page), TabAt{"mid", 1, 3, "Другая"}, kFirst))[1],
            (std::vector<std::string>{"перейдемнавкладку", "1", "1"}));
}

TEST(RowsForClosedTab, ClosesOnlyTheTabTheRowsAreIn) {
  RecordingPlace place{"new", {"//iframe"}};
  // A tab the rows are not in yields nothing and leaves place alone, which the next expectation
  // relies on.
  EXPECT_TRUE(rows_for_closed_tab(place, "other", "x", "main").empty());
  EXPECT_EQ(written(rows_for_closed_tab(place, "new", "Печать", "main")),
            (Rows{{"# Закрыть вкладку «Печать»"}, {"закроемвкладку", "1", "0"}}));
  EXPECT_EQ(place.tab, "main");
  EXPECT_TRUE(place.frames.empty());
}

// An event of `kind` on the element `key` in the tab `tab`, at `at` ms.
TakenEvent taken(const std::string& kind, const std::string& key, const std::string& value = "",
                 double at = 0, const std::string& tab = "main") {
  // hand_over and due look only at the kind, the key, the time and the tab's handle; the value is
  // there to tell in the result which event survived.
  TakenEvent e;
  e.event.kind = kind;
  e.event.key = key;
  e.event.value = value;
  e.event.at = at;
  e.tab.handle = tab;
  return e;
}

// What hand_over gives for each event in turn, and what stays held at the end: kind:key=value.
std::vector<std::string> handed(const std::vector<TakenEvent>& events) {
  std::optional<TakenEvent> held;
  std::vector<std::string> out;
  const auto name = [](const TakenEvent& e) {
    return e.event.kind + ":" + e.event.key + (e.event.value.empty() ? "" : "=" + e.event.value);
  };
  for (const TakenEvent& e : events)
    for (const TakenEvent& now : hand_over(held, e)) out.push_back(name(now));
  // hand_over releases a held event only when another comes, so a sequence that ends in a click or
  // a value ends with a "held" entry. In a recording, write_held writes that last one.
  if (held) out.push_back("held " + name(*held));
  return out;
}

TEST(HandOver, WritesOneRowForOneActionOnOneElement) {
  using Names = std::vector<std::string>;
  const struct {
    const char* name;
    // A read, check, done or dialog event is not held: it pushes out the event that is, and
    // follows it at once. A sequence that ends with one therefore leaves nothing held.
    std::vector<TakenEvent> events;
    Names written;
  } cases[] = {
      {"a date typed digit by digit is its last value",
       {taken("date", "v", "0002-07-15"), taken("date", "v", "0020-07-15"),
        taken("date", "v", "0202-07-15"), taken("date", "v", "2024-07-15"), taken("read", "r")},
       {"date:v=2024-07-15", "read:r"}},
      {"a field typed twice, a list chosen twice",
       {taken("type", "t", "a"), taken("type", "t", "ab"), taken("select", "s", "1"),
        taken("select", "s", "2"), taken("done", "")},
       {"type:t=ab", "select:s=2", "done:"}},
      {"another element between: two rows each",
       {taken("type", "t", "a"), taken("type", "u", "b"), taken("type", "t", "c")},
       {"type:t=a", "type:u=b", "held type:t=c"}},
      {"the same place in another tab is another element",
       {taken("type", "t", "a"), taken("type", "t", "b", 0, "new")},
       {"type:t=a", "held type:t=b"}},
      {"a double click is one row, not its first click",
       {taken("click", "b"), taken("dblclick", "b"), taken("click", "c")},
       {"dblclick:b", "held click:c"}},
      {"a double click on another element leaves the click",
       {taken("click", "b"), taken("dblclick", "c")},
       {"click:b", "dblclick:c"}},
      {"two clicks are two rows",
       {taken("click", "b"), taken("click", "b")},
       {"click:b", "held click:b"}},
      {"a checkbox clicked twice is clicked twice",
       {taken("check", "x"), taken("check", "x")},
       {"check:x", "check:x"}},
      {"a value, then the click that saves it",
       {taken("type", "t", "a"), taken("click", "save"), taken("dialog", "")},
       {"type:t=a", "click:save", "dialog:"}},
  };
  for (const auto& c : cases) EXPECT_EQ(handed(c.events), c.written) << c.name;
}

TEST(HandOver, HoldsAClickForADoubleClicksTimeOnThePagesClock) {
  std::optional<TakenEvent> held;
  EXPECT_TRUE(hand_over(held, taken("click", "b", "", 1000)).empty());
  // 1799 - 1000 = 799 is below 800, so the click stays held for a possible second one.
  EXPECT_FALSE(due(held, 1000 + kDoubleClickMs - 1));
  ASSERT_TRUE(held);
  // 1800 - 1000 = 800 is no longer below the limit, so the bound itself releases the click.
  const std::optional<TakenEvent> click = due(held, 1000 + kDoubleClickMs);
  ASSERT_TRUE(click);
  EXPECT_EQ(click->event.kind, "click");
  // due has to empty the slot itself: a moved-from std::optional still counts as holding a value,
  // and the click would be written twice.
  EXPECT_FALSE(held);
  // A value waits for the next action, however long.
  EXPECT_TRUE(hand_over(held, taken("date", "v", "2024-07-15", 1000)).empty());
  EXPECT_FALSE(due(held, 1e12));
  EXPECT_TRUE(held);
}

TEST(ParseEvent, ReadsWhereAndWhenTheEventHappened) {
  const RecordedEvent e =
      parse_event({{"kind", "click"}, {"key", "/html/body/button"}, {"at", 1734500000123.0}});
  EXPECT_EQ(e.key, "/html/body/button");
  // The exact comparison holds, because a double stores whole numbers up to 2^53 without loss.
  EXPECT_EQ(e.at, 1734500000123.0);
}

TEST(ParseEvent, RefusesWhatIsNoEvent) {
  EXPECT_THROW(parse_event(Json::array()), Failure);
  RecordingPlace place{"main", {}};
  // parse_event does not check the kind, so "hover" passes it and fails only in rows_for, which
  // finds no entry for it in kEventRows.
  EXPECT_THROW(rows_for(place, parse_event({{"kind", "hover"}}), kMain, kFirst), Failure);
}

}  // namespace
