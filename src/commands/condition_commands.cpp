/*
 * Turns a condition row into a yes or no plus one log entry. The decision functions only compare
 * and word the entry, with no browser or log involved; the functions that take a RunState gather
 * the input, call them, log the entry and return the flag. Element conditions wait in the browser
 * first, text conditions use their arguments alone.
 */
#include "commands/condition_commands.h"

#include "commands/element_commands.h"
#include "commands/element_wait.h"
#include "failure.h"
#include "run/run_log.h"

namespace {

const char* way(bool holds) { return holds ? ", выполняем блок" : ", пропускаем блок"; }

bool element_condition(RunState& state, const char* keyword, bool present_wanted,
                       const std::string& xpath, const std::string& timeout) {
  bool found = true;
  try {
    element_wait(state.browser, xpath, timeout, WaitCondition::present, xpath_message(xpath));
  } catch (const ElementNotFound&) {
    // Absence is an answer here, not an error: for "еслинет" it is the very case that runs the
    // block.
    found = false;
  } catch (const Failure& e) {
    // Worded as every element command words it: the wait's message, or the dialog's or the
    // browser's own text.
    critical_stop(state, kCriticalAlert, e.what());
  }
  const Decision d = element_decision(keyword, present_wanted, xpath, timeout, found);
  info(d.entry);
  return d.holds;
}

}  // namespace

Decision element_decision(const std::string& keyword, bool present_wanted, const std::string& xpath,
                          const std::string& timeout, bool found) {
  // One comparison serves both keywords: not found (false) with presence not wanted (false) is
  // equal, so "еслинет" holds.
  const bool holds = found == present_wanted;
  return {holds, keyword + ": элемент " + xpath +
                     (found ? " найден" : " не найден за " + timeout + " с") + way(holds)};
}

Decision equal_decision(const std::string& text1, const std::string& text2) {
  const bool holds = text1 == text2;
  return {holds, "еслиравно: «" + text1 + (holds ? "» равно «" : "» не равно «") + text2 + "»" +
                     way(holds)};
}

Decision contains_decision(const std::string& text, const std::string& part) {
  // An empty `part` is found at position 0, so it holds for an empty `text` too.
  const bool holds = text.find(part) != std::string::npos;
  return {holds, "еслисодержит: «" + text + (holds ? "» содержит «" : "» не содержит «") + part +
                     "»" + way(holds)};
}

bool ifexists(RunState& state, const std::string& xpath, const std::string& timeout) {
  return element_condition(state, "еслиесть", true, xpath, timeout);
}

bool ifnotexists(RunState& state, const std::string& xpath, const std::string& timeout) {
  return element_condition(state, "еслинет", false, xpath, timeout);
}

bool ifequal(RunState&, const std::string& text1, const std::string& text2) {
  const Decision d = equal_decision(text1, text2);
  info(d.entry);
  return d.holds;
}

bool ifcontains(RunState&, const std::string& text, const std::string& part) {
  const Decision d = contains_decision(text, part);
  info(d.entry);
  return d.holds;
}

// The keyword goes in front of the operator's text: "нет" is reported as "ошибказаписи: нет".
void recordfault(RunState& state, const std::string& text) {
  critical_stop(state, kCriticalAlert, std::string(kRecordFault) + ": " + text);
}
