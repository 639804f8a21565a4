#include "commands/value_commands.h"

#include "commands/element_commands.h"
#include "commands/element_wait.h"
#include "commands/whole_number.h"
#include "failure.h"
#include "run/run_log.h"
#include "run/run_report.h"

namespace {

// The read of one value, with the failure path both single reads share. Only an element that
// does not come, or has no value, is a value not found; a driver or session that is gone, a
// dialog over the page or an XPath the browser refuses would write a not-found text for every
// page that follows, so they stop the run like a failed acting command.
template <class Read>
std::string read_value(RunState& state, const char* keyword, const std::string& xpath,
                       const std::string& timeout, Read&& read) {
  std::string value;
  try {
    act_on_element(state.browser, xpath, timeout, WaitCondition::present, xpath_message(xpath),
                   [&](const webdriver::Element& el, auto) { value = read(el); });
  } catch (const ElementNotFound& e) {
    const std::string text = not_found_text(xpath);
    read_not_found(state);
    if (state.getvaluetofile) write_field(state, text);
    error(e.what());
    return text;
  } catch (const webdriver::DriverError& e) {
    critical_stop(state, kCriticalAlert, driver_refused_message(keyword, xpath, e.what()));
  } catch (const Failure& e) {
    critical_stop(state, kCriticalAlert, e.what());
  }
  // Outside the handler: a value file that cannot be written is not a value that was not found.
  if (state.getvaluetofile) write_field(state, value);
  return value;
}

std::string json_text(const webdriver::Json& v) {
  if (v.is_string()) return v.get<std::string>();
  if (v.is_boolean()) return v.get<bool>() ? "true" : "false";
  return v.dump();
}

}  // namespace

std::string not_found_text(const std::string& xpath) {
  return "Объект " + xpath + " не найден в процедуре getvalue!";
}

std::string gettextvalue(RunState& state, const std::string& xpath, const std::string& timeout) {
  return read_value(state, "получитьзначение", xpath, timeout, [&](const webdriver::Element& el) {
    return webdriver::element_text(state.browser, el);
  });
}

std::string getvalue(RunState& state, const std::string& xpath, const std::string& timeout) {
  return read_value(state, "получитьзначениеатрибута", xpath, timeout,
                    [&](const webdriver::Element& el) {
    webdriver::Json v = webdriver::element_property(state.browser, el, "value");
    if (v.is_null()) v = webdriver::element_attribute(state.browser, el, "value");
    if (v.is_null())
      throw ElementNotFound("получитьзначениеатрибута: у элемента " + xpath +
                            " нет значения (value)");
    return json_text(v);
  });
}

void getallcolumnvaluefromtable(RunState& state, const std::string& xpath_begin,
                                const std::string& xpath_tail, const std::string& timeout,
                                const std::string& startposition) {
  long long n = parse_whole_number(startposition).value_or(0);
  long long count = 0;
  for (;; ++n) {
    const std::string xpath = xpath_begin + std::to_string(n) + xpath_tail;
    std::string text;
    try {
      act_on_element(state.browser, xpath, timeout, WaitCondition::present, xpath_message(xpath),
                     [&](const webdriver::Element& el, auto) {
                       if (state.getvaluetofile) text = webdriver::element_text(state.browser, el);
                     });
    } catch (const ElementNotFound&) {
      break;  // the end of the column
    } catch (const webdriver::DialogOpen& e) {
      // The rows before this one left a dialog unanswered: a stop, as for every other command.
      critical_stop(state, kCriticalAlert, e.what());
    } catch (const webdriver::BrowserGone& e) {
      // No row can be read any more, nor anything else: a stop, told as what it is.
      critical_stop(state, kCriticalAlert, e.what());
    } catch (const Failure& e) {
      // Not the end of the column: a short column must not pass for a whole one. The run goes on
      // as after a failed read.
      error("значениястолбцовтаблицы: чтение столбца прервано на строке " + std::to_string(n) +
            ": " + e.what());
      break;
    }
    if (state.getvaluetofile) write_field(state, text);
    ++count;
  }
  info("значениястолбцовтаблицы: Из таблицы " + xpath_begin + "N..NN" + xpath_tail + " получено " +
       std::to_string(count) + " значени(я/й)");
}
