#pragma once
// The eight commands that act on one element. Each waits for its element first; any failure
// ends the run with a critical stop.

#include <string>
#include <vector>

#include "run/run_state.h"

void dropdownselect(RunState& state, const std::string& xpath, const std::string& timeout,
                    const std::string& item);
void checkboxclick(RunState& state, const std::string& xpath, const std::string& timeout);
void changeedit(RunState& state, const std::string& xpath, const std::string& timeout,
                const std::string& strvalue);
void sendtoedit(RunState& state, const std::string& xpath, const std::string& timeout,
                const std::string& strvalue);
void buttonclick(RunState& state, const std::string& xpath, const std::string& timeout);
void buttonDoubleclick(RunState& state, const std::string& xpath, const std::string& timeout);
void datepickerselectdate(RunState& state, const std::string& xpath, const std::string& timeout,
                          const std::string& strvalue);
void scrolltoelement(RunState& state, const std::string& xpath, const std::string& timeout);
// "ждатьисчезновения": returns once no element at `xpath` is displayed; after `timeout` seconds
// with one still there, the element wait's failure.
void waitforgone(RunState& state, const std::string& xpath, const std::string& timeout);
// "нажатьклавишу": presses the key named `key` (a name key_codes takes) in the element at `xpath`.
void presskey(RunState& state, const std::string& xpath, const std::string& timeout,
              const std::string& key);
// "выборизспискапотексту": chooses the item of the list at `xpath` whose text reads as `text`
// (as_read), as "выборизсписка" chooses one by its number; returns that text.
std::string dropdownselectbytext(RunState& state, const std::string& xpath,
                                 const std::string& timeout, const std::string& text);

// `text` as a person reads it: blanks (a no-break space among them) at both ends dropped, runs of
// them inside made one space; letters left as written.
std::string as_read(const std::string& text);

// The XPath, from a list, of its items whose text reads as `text` does.
std::string option_by_text_xpath(const std::string& text);

// The failure of a list at `xpath` that has no item `text`: up to five of its `count` items named.
std::string missing_item_message(const std::string& xpath, const std::string& text,
                                 const std::vector<std::string>& first_items, std::size_t count);

// One action sequence: move the pointer to the element, click it, then type `text` key by key.
webdriver::Json move_click_type_actions(const webdriver::Element& el, const std::string& text);
// One action sequence: move the pointer to the element and double-click it.
webdriver::Json double_click_actions(const webdriver::Element& el);

// The message of every element wait of these commands.
std::string xpath_message(const std::string& xpath);

// The failure text of an error the driver reported while `keyword` worked on the element at
// `xpath`: the driver's own text says neither.
std::string driver_refused_message(const std::string& keyword, const std::string& xpath,
                                   const std::string& driver_text);
