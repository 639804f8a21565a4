/*
 * Works through a block in two passes, first its lists and then its edit fields, under one try:
 * the first Failure skips whatever is left and hands its text to critical_stop.
 */
#include "commands/block_commands.h"

#include "commands/element_commands.h"
#include "commands/element_wait.h"
#include "failure.h"
#include "run/run_log.h"

void blockcycledropdownandedit(RunState& state, const std::string& timeout,
                               const std::string& xpaths_dropdowns,
                               const std::string& value_dropdowns,
                               const std::string& xpaths_edits, const std::string& value_edits) {
  try {
    const auto lists = webdriver::find_elements(state.browser, xpaths_dropdowns);
    info("блокциклсписокидата: найдено элементов [выпадающий список] в блоке: " +
         std::to_string(lists.size()));
    for (const auto& list : lists) {
      webdriver::element_click(state.browser, list);
      // Waited for anew after each list is clicked, so no item found for an earlier list is
      // reused.
      const auto item =
          element_wait(state.browser, value_dropdowns, timeout, WaitCondition::clickable,
                       "Ошибка поиска XPATH [значение в dropdown]: " + value_dropdowns);
      webdriver::element_click(state.browser, item);
    }
    // Searched only once every list is set, so the fields are those present after the choices.
    const auto edits = webdriver::find_elements(state.browser, xpaths_edits);
    info("блокциклсписокидата: найдено элементов [дата] в блоке: " + std::to_string(edits.size()));
    for (const auto& edit : edits) {
      webdriver::element_clear(state.browser, edit);
      webdriver::element_click(state.browser, edit);
      // These actions click the field again, then type key by key: "Ая1" takes 3 + 2 * 3 = 9
      // steps.
      webdriver::perform_actions(state.browser, move_click_type_actions(edit, value_edits));
    }
  } catch (const Failure& e) {
    critical_stop(state, kCriticalAlert, e.what());
  }
}
