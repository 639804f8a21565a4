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
  // Given up when the run stops meanwhile (Ctrl+C, another window's stop): a first Ctrl+C waits
  // for the pages in hand, and a login wait is none.
  waitforlogin(state, settings.loginURL, 1000, &state.shared->stops.stopping);
  {
    std::lock_guard<std::mutex> lock(state.shared->logins.lock);
    ++state.shared->logins.renewed;
  }
  // A browser that replaces a lost one later gets this login, not the one that expired.
  keep_login_cookies(state);
  webdriver::navigate_to(state.browser, address);
  check_not_error_page(state);
  current = ended_on(state);
  if (landed_on_login_page(current, address, settings.loginURL))
    login_failed(state, "страница ID " + id + " снова открылась на странице входа " + current);
}

}  // namespace

void page_step(RunState& state, const RunSettings& settings, const std::string& id) {
  page_begins(state);
  record_begins(state);
  // After the record's beginning: a column its row lacks (the list edited during the run) is
  // this record's failure.
  const std::string address = page_address(settings, state.position, id);
  try {
    webdriver::navigate_to(state.browser, address);
    check_not_error_page(state);
    if (settings.wait_for_login) renew_expired_session(state, settings, id, address);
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
  page_opened(state);
  // Outside the navigation's handler: a value file that cannot be written is not a page that
  // does not answer (the worker's own handler tells it as what it is).
  if (state.getvaluetofile) write_field(state, id);
  info("Страница: " + address + " успешно открылась.");
  do_commands(state, settings.commandfile);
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
