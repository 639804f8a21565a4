#include "commands/element_commands.h"

#include <algorithm>
#include <chrono>
#include <thread>
#include <utility>
#include <vector>

#include "commands/date_forms.h"
#include "commands/element_wait.h"
#include "commands/keys.h"
#include "commands/placeholders.h"
#include "failure.h"
#include "platform/utf8.h"

using webdriver::Json;

namespace {

const char* const kScrollAlert =
    "прокрутимдоэлемента: Процесс прерван критической ошибкой! Детали в Log-файле";

// Runs `action` of `keyword` on the element at `xpath`; any failure of its steps ends the run
// with `alert` and the failure's text, which names the command and the element when the driver's
// alone would not.
template <class Action>
void or_stop(RunState& state, const char* alert, const char* keyword, const std::string& xpath,
             Action&& action) {
  try {
    action();
  } catch (const webdriver::DriverError& e) {
    critical_stop(state, alert, driver_refused_message(keyword, xpath, e.what()));
  } catch (const Failure& e) {
    critical_stop(state, alert, e.what());
  }
}

// The element wait, then `act` on the element it found, found again if the page replaces it.
template <class Act>
void on_element(RunState& state, const std::string& xpath, const std::string& timeout,
                WaitCondition condition, Act&& act) {
  act_on_element(state.browser, xpath, timeout, condition, xpath_message(xpath),
                 std::forward<Act>(act));
}

Json pointer_move(const webdriver::Element& el) {
  // An explicit zero duration: a pointer move that is told to last is waited out by the driver.
  return {{"type", "pointerMove"}, {"duration", 0}, {"origin", webdriver::element_json(el)},
          {"x", 0}, {"y", 0}};
}

Json button(const char* type) { return {{"type", type}, {"button", 0}}; }
Json pause_action() { return {{"type", "pause"}, {"duration", 0}}; }

Json mouse(Json actions) {
  return {{"type", "pointer"}, {"id", "mouse"}, {"parameters", {{"pointerType", "mouse"}}},
          {"actions", std::move(actions)}};
}

// True when `item` is an option index as the list writes it: decimal, no sign, no leading zero.
bool canonical_index(const std::string& item, std::size_t& index) {
  if (item.empty() || item.size() > 9 || (item.size() > 1 && item[0] == '0')) return false;
  index = 0;
  for (char c : item) {
    if (c < '0' || c > '9') return false;
    index = index * 10 + static_cast<std::size_t>(c - '0');
  }
  return true;
}

// A framework (React, Vue, Angular) may put a value property of its own on the element and keep
// its model from that, or from the input event; a plain assignment would then reach neither the
// field nor the model. The setter of the element's own type changes the field as the browser
// does, and the events tell the framework as typing would.
//
// A date field (date, month, datetime-local) takes only its own form of a date and is left empty
// by any other text, so it gets that form; what it then holds comes back in the same request, so
// an ordinary text field costs nothing more. Text fields are not read back: a page may reshape
// what they hold (a mask), which is no refusal.
const char* const kSetValueAsTheBrowserWould = R"(
var el = arguments[0], value = arguments[1], forms = arguments[2], setter = null;
var type = el.tagName === 'INPUT' ? String(el.type).toLowerCase() : '';
var own = Object.prototype.hasOwnProperty.call(forms, type);
if (own && forms[type]) value = forms[type];
for (var p = Object.getPrototypeOf(el); p; p = Object.getPrototypeOf(p)) {
  var d = Object.getOwnPropertyDescriptor(p, 'value');
  if (d) { setter = d.set || null; break; }
}
if (setter) setter.call(el, value); else el.value = value;
el.dispatchEvent(new Event('input', {bubbles: true}));
el.dispatchEvent(new Event('change', {bubbles: true}));
return own ? {wrote: value, converted: !!forms[type], holds: String(el.value)} : null;
)";

// The forms of `text` each kind of date field takes; a kind `text` gives no form of gets the
// text as it is, which such a field takes only when it is already in its form ("2025-03").
Json date_field_forms(const std::string& text) {
  const auto forms = date_forms(text);
  return {{"date", forms ? forms->date : std::string()},
          {"month", forms ? forms->month : std::string()},
          {"datetime-local", forms ? forms->datetime_local : std::string()}};
}

// True when a date field was given a date and holds none, or not the form it was given (a page
// that puts back its own value). A text the browser takes in a form of its own ("14:30:00"
// written "14:30") counts as taken; an empty text clears the field as asked.
bool date_refused(const Json& result) {
  if (!result.is_object()) return false;
  const std::string wrote = result.value("wrote", "");
  const std::string holds = result.value("holds", "");
  if (wrote.empty()) return false;
  return holds.empty() || (result.value("converted", false) && holds != wrote);
}

// Between looks at the page, as the element wait pauses.
constexpr std::chrono::milliseconds kLookPause{10};

// Chooses `option` as a person's click does; `named` says which option in a failure.
void choose_option(RunState& state, const webdriver::Element& option, const std::string& named) {
  // Clicking a disabled option does nothing; the script would go on as if it had chosen.
  if (!webdriver::element_enabled(state.browser, option))
    throw Failure(named + " недоступен для выбора");
  if (!webdriver::element_selected(state.browser, option))
    webdriver::element_click(state.browser, option);
}

// The failure of a list found by the clickable wait that is no select element.
void check_list(RunState& state, const char* keyword, const std::string& xpath,
                const webdriver::Element& list) {
  const std::string tag = webdriver::element_tag_name(state.browser, list);
  if (tag != "select" && tag != "SELECT")
    throw Failure(std::string(keyword) + ": элемент " + xpath +
                  " не выпадающий список (select), а " + tag);
}

// The blanks a person does not see as different: a no-break space (and its narrow and figure
// kin) reads as a space.
bool is_blank(char32_t c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == 0xA0 || c == 0x2007 ||
         c == 0x202F;
}

// The same rule inside the page, for the XPath and for the items a failure names.
const char* const kXPathBlanks = "\u00a0\u2007\u202f";

// The texts of the first five items of the list and how many it has.
const char* const kListItems = R"(
var all = arguments[0].querySelectorAll('option'), out = [];
for (var i = 0; i < all.length && i < 5; ++i)
  out.push(all[i].textContent.replace(/[ \t\r\n\u00a0\u2007\u202f]+/g, ' ').trim());
return {items: out, count: all.length};
)";

}  // namespace

std::string as_read(const std::string& text) {
  std::string out;
  bool pending_blank = false;
  std::size_t pos = 0;
  char32_t c = 0;
  while (pos < text.size()) {
    const std::size_t start = pos;
    if (!utf8::decode(text, pos, c)) {
      out += text.substr(start, pos - start);
      continue;
    }
    if (is_blank(c)) {
      pending_blank = !out.empty();
      continue;
    }
    if (pending_blank) out += ' ';
    pending_blank = false;
    utf8::append(out, c);
  }
  return out;
}

std::string option_by_text_xpath(const std::string& text) {
  return std::string(".//option[normalize-space(translate(., '") + kXPathBlanks + "', '   '))=" +
         xpath_string_literal(as_read(text)) + "]";
}

std::string missing_item_message(const std::string& xpath, const std::string& text,
                                 const std::vector<std::string>& first_items, std::size_t count) {
  std::string out = "выборизспискапотексту: в списке нет пункта «" + as_read(text) + "»";
  if (count == 0) return out + "; список пуст (" + xpath + ")";
  out += "; есть: ";
  for (std::size_t i = 0; i < first_items.size(); ++i)
    out += (i ? ", «" : "«") + first_items[i] + "»";
  if (count > first_items.size()) out += ", …";
  return out + " (список " + xpath + ")";
}

std::string xpath_message(const std::string& xpath) { return "Ошибка поиска XPATH: " + xpath; }

std::string driver_refused_message(const std::string& keyword, const std::string& xpath,
                                   const std::string& driver_text) {
  return keyword + ": браузер не выполнил команду с элементом " + xpath + ": " + driver_text;
}

Json move_click_type_actions(const webdriver::Element& el, const std::string& text) {
  // Both sources advance tick by tick together; the pauses keep the keys after the click.
  Json pointer = Json::array({pointer_move(el), button("pointerDown"), button("pointerUp")});
  Json keys = Json::array({pause_action(), pause_action(), pause_action()});
  for (const std::string& key : utf8::code_points(text)) {
    keys.push_back({{"type", "keyDown"}, {"value", key}});
    keys.push_back({{"type", "keyUp"}, {"value", key}});
    pointer.push_back(pause_action());
    pointer.push_back(pause_action());
  }
  return Json::array({mouse(std::move(pointer)),
                      {{"type", "key"}, {"id", "keyboard"}, {"actions", std::move(keys)}}});
}

Json double_click_actions(const webdriver::Element& el) {
  return Json::array({mouse(Json::array({pointer_move(el), button("pointerDown"),
                                         button("pointerUp"), button("pointerDown"),
                                         button("pointerUp")}))});
}

void dropdownselect(RunState& state, const std::string& xpath, const std::string& timeout,
                    const std::string& item) {
  or_stop(state, kCriticalAlert, "выборизсписка", xpath, [&] {
    // One time-out for both waits: the list, then the option, which the page's own script may
    // add after the list is there.
    on_element(state, xpath, timeout, WaitCondition::clickable,
               [&](const webdriver::Element& list, auto deadline) {
                 check_list(state, "выборизсписка", xpath, list);
                 std::size_t index = 0;
                 const bool can_match = canonical_index(item, index);
                 std::vector<webdriver::Element> options;
                 for (;;) {
                   options = webdriver::find_elements_from(state.browser, list, ".//option");
                   // An index the list cannot write, such as 01, never comes however long one
                   // waits.
                   if (can_match && index < options.size()) break;
                   if (!can_match || std::chrono::steady_clock::now() >= deadline)
                     throw Failure("выборизсписка: в списке " + xpath + " нет пункта с индексом " +
                                   item + " (пунктов: " + std::to_string(options.size()) + ")");
                   std::this_thread::sleep_for(kLookPause);
                 }
                 choose_option(state, options[index],
                               "выборизсписка: пункт с индексом " + item + " списка " + xpath);
               });
  });
}

void checkboxclick(RunState& state, const std::string& xpath, const std::string& timeout) {
  or_stop(state, kCriticalAlert, "чекбоксклик", xpath, [&] {
    on_element(state, xpath, timeout, WaitCondition::present,
               [&](const webdriver::Element& el, auto) {
                 webdriver::execute_script(state.browser, "arguments[0].click();",
                                           Json::array({webdriver::element_json(el)}));
               });
  });
}

void changeedit(RunState& state, const std::string& xpath, const std::string& timeout,
                const std::string& strvalue) {
  or_stop(state, kCriticalAlert, "заполнитьзначение", xpath, [&] {
    on_element(state, xpath, timeout, WaitCondition::present,
               [&](const webdriver::Element& el, auto) {
                 webdriver::element_send_keys(state.browser, el, strvalue);
               });
  });
}

void sendtoedit(RunState& state, const std::string& xpath, const std::string& timeout,
                const std::string& strvalue) {
  or_stop(state, kCriticalAlert, "задатьзначение", xpath, [&] {
    on_element(state, xpath, timeout, WaitCondition::present,
               [&](const webdriver::Element& el, auto) {
                 webdriver::element_clear(state.browser, el);
                 webdriver::perform_actions(state.browser, move_click_type_actions(el, strvalue));
               });
  });
}

void buttonclick(RunState& state, const std::string& xpath, const std::string& timeout) {
  or_stop(state, kCriticalAlert, "жмемкнопку", xpath, [&] {
    on_element(
        state, xpath, timeout, WaitCondition::clickable,
        [&](const webdriver::Element& el, auto) { webdriver::element_click(state.browser, el); });
  });
}

void buttonDoubleclick(RunState& state, const std::string& xpath, const std::string& timeout) {
  or_stop(state, kCriticalAlert, "двойнойклик", xpath, [&] {
    on_element(state, xpath, timeout, WaitCondition::clickable,
               [&](const webdriver::Element& el, auto) {
                 webdriver::perform_actions(state.browser, double_click_actions(el));
               });
  });
}

void datepickerselectdate(RunState& state, const std::string& xpath, const std::string& timeout,
                          const std::string& strvalue) {
  or_stop(state, kCriticalAlert, "датувкалендарь", xpath, [&] {
    on_element(state, xpath, timeout, WaitCondition::present,
               [&](const webdriver::Element& el, auto) {
                 const Json result = webdriver::execute_script(
                     state.browser, kSetValueAsTheBrowserWould,
                     Json::array({webdriver::element_json(el), strvalue,
                                  date_field_forms(strvalue)}));
                 if (date_refused(result))
                   throw Failure("датувкалендарь: поле " + xpath + " не приняло дату «" +
                                 strvalue + "»" +
                                 (result.value("holds", "").empty()
                                      ? std::string(" и осталось пустым")
                                      : " (в поле «" + result.value("holds", "") + "»)"));
               });
  });
}

void scrolltoelement(RunState& state, const std::string& xpath, const std::string& timeout) {
  or_stop(state, kScrollAlert, "прокрутимдоэлемента", xpath, [&] {
    on_element(state, xpath, timeout, WaitCondition::present,
               [&](const webdriver::Element& el, auto) {
                 webdriver::execute_script(state.browser, "arguments[0].scrollIntoView();",
                                           Json::array({webdriver::element_json(el)}));
               });
  });
}

void waitforgone(RunState& state, const std::string& xpath, const std::string& timeout) {
  or_stop(state, kCriticalAlert, "ждатьисчезновения", xpath, [&] {
    wait_until_gone(state.browser, xpath, timeout,
                    xpath_message(xpath) + ": элемент не исчез за " + timeout + " с");
  });
}

void presskey(RunState& state, const std::string& xpath, const std::string& timeout,
              const std::string& key) {
  or_stop(state, kCriticalAlert, "нажатьклавишу", xpath, [&] {
    // A key from a record's column is checked only now, once it is put in.
    const auto codes = key_codes(key);
    if (!codes) throw Failure("нажатьклавишу: " + unknown_key_fault(key));
    on_element(state, xpath, timeout, WaitCondition::present,
               [&](const webdriver::Element& el, auto) {
                 webdriver::element_send_keys(state.browser, el, *codes);
               });
  });
}

std::string dropdownselectbytext(RunState& state, const std::string& xpath,
                                 const std::string& timeout, const std::string& text) {
  std::string chosen;
  or_stop(state, kCriticalAlert, "выборизспискапотексту", xpath, [&] {
    // As "выборизсписка" waits: the list, then within the same time-out its item.
    on_element(state, xpath, timeout, WaitCondition::clickable,
               [&](const webdriver::Element& list, auto deadline) {
                 check_list(state, "выборизспискапотексту", xpath, list);
                 // The page finds the item itself: one request a look, as for an item by its
                 // number.
                 const std::string item_xpath = option_by_text_xpath(text);
                 std::vector<webdriver::Element> options;
                 for (;;) {
                   options = webdriver::find_elements_from(state.browser, list, item_xpath);
                   if (!options.empty()) break;
                   if (std::chrono::steady_clock::now() >= deadline) {
                     const Json found = webdriver::execute_script(
                         state.browser, kListItems, Json::array({webdriver::element_json(list)}));
                     std::vector<std::string> items;
                     for (const auto& item : found.at("items"))
                       items.push_back(item.get<std::string>());
                     const auto count = found.at("count").get<std::size_t>();
                     throw Failure(missing_item_message(xpath, text, items, count));
                   }
                   std::this_thread::sleep_for(kLookPause);
                 }
                 chosen = as_read(text);
                 choose_option(state, options.front(),
                               "выборизспискапотексту: пункт «" + chosen + "» списка " + xpath);
               });
  });
  return chosen;
}
