#include "run/run_driver.h"

#include <optional>

#include "browser/driver_process.h"
#include "commands/dispatcher.h"
#include "commands/element_wait.h"
#include "commands/row_reader.h"
#include "failure.h"
#include "platform/console.h"
#include "platform/files.h"
#include "platform/utf8.h"
#include "run/login_page.h"
#include "run/preflight.h"
#include "run/progress.h"
#include "run/resume_file.h"
#include "run/run_log.h"
#include "run/settings.h"
#include "run/stop_evidence.h"

namespace {

const char* const kBanner = "Tarvik версия 1.7 от 15 июля 2024";
const char* const kFinished = "Завершение работы: [без критических ошибок]";

// Chromium reports success for a navigation that ends on its own error page (geckodriver
// reports it as a failure); the document's address tells the two apart.
void check_not_error_page(RunState& state) {
  webdriver::Json page;
  try {
    page = webdriver::execute_script(
        state.browser,
        "var e = document.querySelector('.error-code');"
        "return [String(document.documentURI), e ? e.textContent : String(document.title)];",
        webdriver::Json::array());
  } catch (const Failure&) {
    return;  // e.g. the page opened a dialog of its own: it did open, and the commands answer it
  }
  if (!page.is_array() || page.size() != 2 || !page[0].is_string()) return;
  const std::string uri = page[0].get<std::string>();
  if (uri.rfind("chrome-error:", 0) == 0 || uri.rfind("about:neterror", 0) == 0 ||
      uri.rfind("about:certerror", 0) == 0) {
    const std::string what = page[1].is_string() ? page[1].get<std::string>() : std::string();
    throw Failure("браузер показал страницу ошибки " + uri + (what.empty() ? "" : ": " + what));
  }
}

[[noreturn]] void login_failed(RunState& state, const std::string& reason);

// The address the browser ended on, or "" when it cannot be told (a dialog of the page is open):
// the page did open, and what is wrong with it shows in its first command.
std::string ended_on(RunState& state) {
  try {
    return webdriver::current_url(state.browser);
  } catch (const Failure&) {
    return {};
  }
}

// Web applications end a session after a while and send every later page to their login page.
// With the login wait on, that is told by the address the browser ended on: the operator logs in
// again, as at the start, and the ID's page is opened once more.
void renew_expired_session(RunState& state, const RunSettings& settings, const std::string& id,
                           const std::string& address) {
  std::string current = ended_on(state);
  if (!landed_on_login_page(current, address, settings.loginURL)) return;
  info("Сессия истекла: страница ID " + id + " открылась на странице входа " + current);
  waitforlogin(state, settings.loginURL, 1000);
  ++state.logins_renewed;
  webdriver::navigate_to(state.browser, address);
  check_not_error_page(state);
  current = ended_on(state);
  if (landed_on_login_page(current, address, settings.loginURL))
    login_failed(state, "страница ID " + id + " снова открылась на странице входа " + current);
}

void log_renewed_logins(long long renewed) {
  if (renewed > 0)
    info("Повторных входов в систему после истечения сессии: " +
         std::to_string(renewed));
}

// What a stop leaves for the operator, written before the stop's alert covers the page.
void leave_stop_record(RunState& state) {
  RunProgress& p = state.position;
  if (state.browser.connection) save_stop_evidence(state.browser, p.dir, p.stem);
  if (!p.idlist.empty()) save_resume_file(p);
  log_renewed_logins(state.logins_renewed);
}

void page_step(RunState& state, const RunSettings& settings, const std::string& id) {
  const std::string address = settings.main_url + id + settings.main_url_tail;
  page_begins(state);
  try {
    webdriver::navigate_to(state.browser, address);
    check_not_error_page(state);
    if (settings.wait_for_login) renew_expired_session(state, settings, id, address);
  } catch (const webdriver::DialogOpen& e) {
    // The last page's commands left a dialog open; the page asked is not at fault.
    critical_stop(state, kCriticalAlert, e.what());
  } catch (const Failure& e) {
    critical_stop(state, "Страница: " + address + " не отвечает.",
                  "Url не найден: " + address + ": " + e.what());
  }
  page_opened(state);
  // Outside the navigation's handler: a value file that cannot be written is not a page that
  // does not answer (the page loop's own handler tells it as what it is).
  if (state.getvaluetofile) append_field(state.getvalue_file, id);
  info("Страница: " + address + " успешно открылась.");
  do_commands(state, settings.commandfile);
  if (state.getvaluetofile) end_record(state.getvalue_file);
}

void page_loop(RunState& state, const RunSettings& settings) {
  RowReader ids;
  try {
    ids = open_rows(settings.idlist);
  } catch (const Failure& e) {
    const std::string message = std::string("Не удалось открыть список ID: ") + e.what();
    platform::print_line(message);
    page_alert(state, kCriticalAlert);
    error(message);
    throw RunEnded{exit_not_started};
  }
  RunProgress& progress = state.position;
  progress.idlist = settings.idlist;
  Row row;
  for (;;) {
    try {
      if (!next_row(ids, row)) break;
    } catch (const Failure& e) {
      progress.row_offset = row.offset;
      progress.row_line = row.line;
      progress.row_id.reset();
      critical_stop(state, kCriticalAlert, std::string("Список ID: ") + e.what());
    }
    if (row.fields.empty()) {
      info("Список ID: пустая строка " + std::to_string(row.line) + " пропущена");
      continue;
    }
    progress.row_offset = row.offset;
    progress.row_line = row.line;
    progress.row_id = row.fields[0];
    page_step(state, settings, row.fields[0]);
  }
  close_rows(ids);
  progress.idlist.clear();
}

// A start-up failure after the banner: the console and the log both say what happened.
[[noreturn]] void not_started(const std::string& message) {
  platform::print_line(message);
  error(message);
  throw RunEnded{exit_not_started};
}

int run(const std::string& dir, bool& pages_begun) {
  std::string log_path;
  try {
    log_path = open_run_log(dir);
  } catch (const Failure& e) {
    platform::print_line(std::string("Не удалось создать файл журнала: ") + e.what());
    return exit_not_started;
  }

  RunSettings settings;
  try {
    settings = read_settings("config.ini");
  } catch (const Failure& e) {
    platform::print_line(e.what());
    return exit_not_started;
  }

  platform::print_line(kBanner);

  RunState state;
  state.getvaluetofile = settings.getvaluetofile;
  state.XPATHsuccesslogin = settings.XPATHsuccesslogin;
  state.position.dir = dir;
  // The run log's name without its folder and ".log": the other files of the run are named after it.
  state.position.stem = log_path.substr(dir.size() + 1, log_path.size() - dir.size() - 1 - 4);
  show_phase(state, RunPhase::starting);

  // No record's page may be touched by a script that cannot run, nor the browser started for it.
  try {
    state.progress.id_count = check_before_start(settings, "config.ini");
  } catch (const Failure& e) {
    not_started(e.what());
  }

  webdriver::DriverProcess driver;
  try {
    driver = webdriver::start_driver(dir + "/" + platform::driver_file_name());
  } catch (const Failure& e) {
    not_started(std::string("Не удалось запустить драйвер браузера: ") + e.what());
  }
  try {
    state.browser = webdriver::new_session(driver.port, settings.fireFox_location,
                                           settings.firefox_profile);
  } catch (const Failure& e) {
    // Nothing is open for the operator to look at, so the driver goes too.
    platform::terminate_process(driver.process);
    not_started(std::string("Не удалось открыть сессию браузера: ") + e.what());
  }
  try {
    webdriver::maximize_window(state.browser);
  } catch (const Failure& e) {
    not_started(std::string("Не удалось развернуть окно браузера: ") + e.what());
  }
  if (state.getvaluetofile) {
    try {
      state.getvalue_file = create_value_file(dir);
    } catch (const Failure& e) {
      not_started(std::string("Не удалось создать файл значений: ") + e.what());
    }
  }

  if (settings.wait_for_login) waitforlogin(state, settings.loginURL, 1000);

  pages_begun = true;
  try {
    page_loop(state, settings);
    if (state.getvaluetofile) close_value_file(state.getvalue_file);
  } catch (const Failure& e) {
    // A failure no command handles itself (a tab that cannot be switched to, a full disk).
    critical_stop(state, kCriticalAlert, e.what());
  }
  // A dialog that the last page's last command opened has met no command yet.
  try {
    if (const auto dialog = webdriver::alert_text(state.browser))
      critical_stop(state, kCriticalAlert, webdriver::unanswered_dialog_message(*dialog));
  } catch (const Failure&) {
    // No browser to ask: the final alert fails the same way and says so.
  }
  log_renewed_logins(state.logins_renewed);
  run_finished(state, RunPhase::done);
  info(kFinished);
  // Every ID went through, shown or not: a status that says otherwise would have a scheduler
  // push every record through the web application a second time.
  page_alert(state, kFinished);
  return exit_complete;
}

[[noreturn]] void login_failed(RunState& state, const std::string& reason) {
  const std::string text = "Пользователь не вошел в систему в отведенное время";
  error(text + " " + reason);
  leave_stop_record(state);
  run_finished(state, RunPhase::stopped);
  page_alert(state, text);
  throw RunEnded{exit_stopped};
}

}  // namespace

bool page_alert(RunState& state, const std::string& text) {
  try {
    webdriver::execute_script(state.browser, "alert(arguments[0]);", webdriver::Json::array({text}));
    return true;
  } catch (const webdriver::DialogOpen& e) {
    // The stop that follows tells the operator the rest.
    error("Не удалось показать сообщение в браузере поверх диалога страницы «" + e.dialog_text +
          "»");
    platform::print_line(text);
    return false;
  } catch (const Failure& e) {
    error(std::string("Не удалось показать сообщение в браузере: ") + e.what());
    platform::print_line(text);
    return false;
  }
}

void critical_stop(RunState& state, const std::string& alert, const std::string& message) {
  leave_stop_record(state);
  run_finished(state, RunPhase::stopped);
  page_alert(state, alert);
  error(message);
  throw RunEnded{exit_stopped};
}

void waitforlogin(RunState& state, const std::string& url, int timewait) {
  show_phase(state, RunPhase::logging_in);
  try {
    webdriver::navigate_to(state.browser, url);
    element_wait(state.browser, state.XPATHsuccesslogin, timewait, WaitCondition::clickable,
                 "Ошибка поиска XPATH: " + state.XPATHsuccesslogin);
  } catch (const Failure& e) {
    login_failed(state, e.what());
  }
  info("Пользователь успешно вошел в систему");
}

int run_tarvik() {
  const std::string dir = platform::current_directory();
  bool pages_begun = false;
  // The last line: whatever escapes every handler of its own still ends the run in order, with
  // its reason in the log and on the console, instead of through std::terminate.
  std::optional<std::string> unexpected;
  int status = exit_complete;
  try {
    status = run(dir, pages_begun);
  } catch (const RunEnded& end) {
    status = end.status;
  } catch (const std::exception& e) {
    unexpected = e.what();
  } catch (...) {
    unexpected = "неизвестное исключение";
  }
  if (unexpected) {
    const std::string message = "Непредвиденная ошибка: " + utf8::sanitize(*unexpected);
    error(message);
    platform::print_line(message);
    status = pages_begun ? exit_stopped : exit_not_started;
  }
  if (status == exit_not_started) start_up_failed();
  return status;
}
