#include "run/page.h"

#include "commands/dispatcher.h"
#include "failure.h"
#include "run/list_columns.h"
#include "run/login_page.h"
#include "run/progress.h"
#include "run/replace_browser.h"
#include "run/run_report.h"
#include "run/run_log.h"
#include "run/sessions.h"

namespace {

// Chromium reports success for a navigation that ends on its own error page (geckodriver
// reports it as a failure); the document's address tells the two apart. Returns that address,
// or "" when it cannot be told (a dialog of the page is open): the page did open, and what is
// wrong with it shows in its first command.
std::string check_not_error_page(RunState& state) {
  webdriver::Json page;
  try {
    page = webdriver::execute_script(
        state.browser,
        "var e = document.querySelector('.error-code');"
        "return [String(document.documentURI), e ? e.textContent : String(document.title)];",
        webdriver::Json::array());
  } catch (const Failure&) {
    return {};  // e.g. the page opened a dialog of its own: it did open, and the commands answer it
  }
  if (!page.is_array() || page.size() != 2 || !page[0].is_string()) return {};
  const std::string uri = page[0].get<std::string>();
  if (uri.rfind("chrome-error:", 0) == 0 || uri.rfind("about:neterror", 0) == 0 ||
      uri.rfind("about:certerror", 0) == 0) {
    const std::string what = page[1].is_string() ? page[1].get<std::string>() : std::string();
    throw Failure("браузер показал страницу ошибки " + uri + (what.empty() ? "" : ": " + what));
  }
  return uri;
}

// The address the browser is on, or "" when it cannot be told (a dialog of the page is open).
std::string ended_on(RunState& state) {
  try {
    return webdriver::current_url(state.browser);
  } catch (const Failure&) {
    return {};
  }
}

// The login wait again, as at the start; a browser that replaces a lost one later gets this
// login, not the one that expired.
void renew_login(RunState& state, const RunSettings& settings) {
  // Given up when the run stops meanwhile (Ctrl+C, another window's stop): a first Ctrl+C waits
  // for the pages in hand, and a login wait is none.
  waitforlogin(state, settings.loginURL, 1000, &state.shared->stops.stopping);
  {
    std::lock_guard<std::mutex> lock(state.shared->logins.lock);
    ++state.shared->logins.renewed;
  }
  keep_login_cookies(state);
}

// Opens the page of `id` at `address`. Web applications end a session after a while and send
// every later page to their login page; with the login wait on, that is told by the address the
// browser ended on: the operator logs in again, as at the start, and the page is opened once
// more. One renewed login a record (`renewed`): a page sent to the login page again stops the
// run as a failed login.
void open_page(RunState& state, const RunSettings& settings, const std::string& id,
               const std::string& address, bool& renewed) {
  try {
    webdriver::navigate_to(state.browser, address);
    // The address comes with the error page's check, which asks for it anyway.
    std::string current = check_not_error_page(state);
    if (!settings.wait_for_login || !landed_on_login_page(current, address, settings.loginURL))
      return;
    if (renewed)
      login_failed(state, "страница ID " + id + " снова открылась на странице входа " + current);
    info("Сессия истекла: страница ID " + id + " открылась на странице входа " + current);
    renew_login(state, settings);
    renewed = true;
    webdriver::navigate_to(state.browser, address);
    current = check_not_error_page(state);
    if (landed_on_login_page(current, address, settings.loginURL))
      login_failed(state, "страница ID " + id + " снова открылась на странице входа " + current);
  } catch (const webdriver::DialogOpen& e) {
    // The last page's commands left a dialog open; the page asked is not at fault.
    critical_stop(state, kCriticalAlert, e.what());
  } catch (const webdriver::BrowserGone& e) {
    // Nor is it when the window or the browser is gone: the text says which.
    critical_stop(state, kCriticalAlert, e.what());
  } catch (const Failure& e) {
    critical_stop(state, "Страница: " + address + " не отвечает.",
                  "Url не найден: " + address + ": " + e.what());
  }
}

// The record's commands took the browser to the login page: its login was lost on the way.
struct LoginLost {
  std::string landed;  // the address the browser is on
  std::string after;   // where it was seen: "после команды …" or "после команд записи"
};

// Carries out the command file on the page; with the login wait on, the address the browser is
// on is looked at after each command that may have taken it to another page and after the last
// command (a page's script may have moved it meanwhile), and LoginLost is thrown when it is the
// login page.
void commands_on_page(RunState& state, const RunSettings& settings, const std::string& address) {
  if (!settings.wait_for_login) return do_commands(state, settings.commandfile);
  const auto landed_on_login = [&](const std::string& after) {
    const std::string current = ended_on(state);
    if (landed_on_login_page(current, address, settings.loginURL))
      throw LoginLost{current, after};
  };
  // Looked at already since the last command: no request for it again.
  bool looked = false;
  do_commands(state, settings.commandfile, [&](const Row& row, const CommandSpec& keyword_row) {
    looked = keyword_row.may_navigate;
    if (looked)
      landed_on_login("после команды «" + std::string(keyword_row.keyword) + "» (строка " +
                      std::to_string(row.line) + " файла команд)");
  });
  if (!looked) landed_on_login("после команд записи");
}

// The record is worked again from its page: what its first try wrote is taken back, so that the
// value file holds its line once and the summary and the report count what the file holds.
void take_back_try(RunState& state) {
  if (state.getvaluetofile) take_back_record(state.getvalue_file);
  reads_taken_back(state);
  state.fields_kept.clear();
  state.fields_written = 0;
}

}  // namespace

void page_step(RunState& state, const RunSettings& settings, const std::string& id) {
  page_begins(state);
  record_begins(state);
  // After the record's beginning: a column its row lacks (the list edited during the run) is
  // this record's failure.
  const std::string address = page_address(settings, state.position, id);
  bool renewed = false;
  open_page(state, settings, id, address, renewed);
  page_opened(state);
  for (;;) {
    // Outside the navigation's handler: a value file that cannot be written is not a page that
    // does not answer (the worker's own handler tells it as what it is).
    if (state.getvaluetofile) write_field(state, id);
    info("Страница: " + address + " успешно открылась.");
    try {
      commands_on_page(state, settings, address);
      break;
    } catch (const LoginLost& lost) {
      // A save that went to the login page saved nothing: the record is never counted done.
      if (renewed)
        login_failed(state, "запись ID " + id + " снова оказалась на странице входа " +
                                lost.landed + " " + lost.after);
      info("Сессия истекла: запись ID " + id + " оказалась на странице входа " + lost.landed +
           " " + lost.after + "; запись будет обработана заново");
      // Before the wait: a run stopped meanwhile leaves nothing of the lost try in the file.
      take_back_try(state);
      renew_login(state, settings);
      renewed = true;
      open_page(state, settings, id, address, renewed);
    }
  }
  // Going on past failed records, a dialog the commands left open is this record's failure; the
  // next record's page would otherwise be blamed for it.
  if (settings.continueonerror) {
    std::optional<std::string> dialog;
    try {
      dialog = webdriver::alert_text(state.browser);
    } catch (const Failure&) {
      // No browser to ask: the next page meets the same and tells it.
    }
    if (dialog) critical_stop(state, kCriticalAlert, webdriver::unanswered_dialog_message(*dialog));
  }
  if (state.getvaluetofile) end_record(state.getvalue_file, state.position.line_written);
  reads_kept(state);
}
