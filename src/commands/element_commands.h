#pragma once
// The eight commands that act on one element. Each waits for its element first; any failure
// ends the run with a critical stop.

#include <string>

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
