#include "commands/element_commands.h"

#include <algorithm>
#include <chrono>
#include <thread>
#include <vector>

#include "commands/element_wait.h"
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

webdriver::Element wait_for(RunState& state, const std::string& xpath, const std::string& timeout,
                            WaitCondition condition) {
  return element_wait(state.browser, xpath, timeout, condition, xpath_message(xpath));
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
const char* const kSetValueAsTheBrowserWould = R"(
var el = arguments[0], value = arguments[1], setter = null;
for (var p = Object.getPrototypeOf(el); p; p = Object.getPrototypeOf(p)) {
  var d = Object.getOwnPropertyDescriptor(p, 'value');
  if (d) { setter = d.set || null; break; }
}
if (setter) setter.call(el, value); else el.value = value;
el.dispatchEvent(new Event('input', {bubbles: true}));
el.dispatchEvent(new Event('change', {bubbles: true}));
)";

// Between looks at the page, as the element wait pauses.
constexpr std::chrono::milliseconds kLookPause{10};

// When a wait of `timeout` seconds that starts now ends; a field that is not a number ends it
// at once (the element wait then reports it).
std::chrono::steady_clock::time_point deadline_after(const std::string& timeout) {
  const double seconds = std::max(0.0, std::min(parse_timeout(timeout).value_or(0), 1e9));
  return std::chrono::steady_clock::now() +
         std::chrono::duration_cast<std::chrono::steady_clock::duration>(
             std::chrono::duration<double>(seconds));
}

}  // namespace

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
    const auto deadline = deadline_after(timeout);
    const auto list = wait_for(state, xpath, timeout, WaitCondition::clickable);
    const std::string tag = webdriver::element_tag_name(state.browser, list);
    if (tag != "select" && tag != "SELECT")
      throw Failure("выборизсписка: элемент " + xpath + " не выпадающий список (select), а " + tag);
    std::size_t index = 0;
    const bool can_match = canonical_index(item, index);
    std::vector<webdriver::Element> options;
    for (;;) {
      options = webdriver::find_elements_from(state.browser, list, ".//option");
      // An index the list cannot write, such as 01, never comes however long one waits.
      if (can_match && index < options.size()) break;
      if (!can_match || std::chrono::steady_clock::now() >= deadline)
        throw Failure("выборизсписка: в списке " + xpath + " нет пункта с индексом " + item +
                      " (пунктов: " + std::to_string(options.size()) + ")");
      std::this_thread::sleep_for(kLookPause);
    }
    const auto& option = options[index];
    // Clicking a disabled option does nothing; the script would go on as if it had chosen.
    if (!webdriver::element_enabled(state.browser, option))
      throw Failure("выборизсписка: пункт с индексом " + item + " списка " + xpath +
                    " недоступен для выбора");
    if (!webdriver::element_selected(state.browser, option))
      webdriver::element_click(state.browser, option);
  });
}

void checkboxclick(RunState& state, const std::string& xpath, const std::string& timeout) {
  or_stop(state, kCriticalAlert, "чекбоксклик", xpath, [&] {
    const auto el = wait_for(state, xpath, timeout, WaitCondition::present);
    webdriver::execute_script(state.browser, "arguments[0].click();",
                              Json::array({webdriver::element_json(el)}));
  });
}

void changeedit(RunState& state, const std::string& xpath, const std::string& timeout,
                const std::string& strvalue) {
  or_stop(state, kCriticalAlert, "заполнитьзначение", xpath, [&] {
    const auto el = wait_for(state, xpath, timeout, WaitCondition::present);
    webdriver::element_send_keys(state.browser, el, strvalue);
  });
}

void sendtoedit(RunState& state, const std::string& xpath, const std::string& timeout,
                const std::string& strvalue) {
  or_stop(state, kCriticalAlert, "задатьзначение", xpath, [&] {
    const auto el = wait_for(state, xpath, timeout, WaitCondition::present);
    webdriver::element_clear(state.browser, el);
    webdriver::perform_actions(state.browser, move_click_type_actions(el, strvalue));
  });
}

void buttonclick(RunState& state, const std::string& xpath, const std::string& timeout) {
  or_stop(state, kCriticalAlert, "жмемкнопку", xpath, [&] {
    const auto el = wait_for(state, xpath, timeout, WaitCondition::clickable);
    webdriver::element_click(state.browser, el);
  });
}

void buttonDoubleclick(RunState& state, const std::string& xpath, const std::string& timeout) {
  or_stop(state, kCriticalAlert, "двойнойклик", xpath, [&] {
    const auto el = wait_for(state, xpath, timeout, WaitCondition::clickable);
    webdriver::perform_actions(state.browser, double_click_actions(el));
  });
}

void datepickerselectdate(RunState& state, const std::string& xpath, const std::string& timeout,
                          const std::string& strvalue) {
  or_stop(state, kCriticalAlert, "датувкалендарь", xpath, [&] {
    const auto el = wait_for(state, xpath, timeout, WaitCondition::present);
    webdriver::execute_script(state.browser, kSetValueAsTheBrowserWould,
                              Json::array({webdriver::element_json(el), strvalue}));
  });
}

void scrolltoelement(RunState& state, const std::string& xpath, const std::string& timeout) {
  or_stop(state, kScrollAlert, "прокрутимдоэлемента", xpath, [&] {
    const auto el = wait_for(state, xpath, timeout, WaitCondition::present);
    webdriver::execute_script(state.browser, "arguments[0].scrollIntoView();",
                              Json::array({webdriver::element_json(el)}));
  });
}
