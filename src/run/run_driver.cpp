#include "run/run_driver.h"

#include <memory>
#include <optional>
#include <thread>
#include <vector>

#include "browser/driver_process.h"
#include "commands/dispatcher.h"
#include "commands/element_wait.h"
#include "commands/row_reader.h"
#include "failure.h"
#include "platform/codepage.h"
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
  {
    std::lock_guard<std::mutex> lock(state.shared->lock);
    ++state.shared->logins_renewed;
  }
  webdriver::navigate_to(state.browser, address);
  check_not_error_page(state);
  current = ended_on(state);
  if (landed_on_login_page(current, address, settings.loginURL))
    login_failed(state, "страница ID " + id + " снова открылась на странице входа " + current);
}

void log_renewed_logins(RunShared& shared) {
  long long renewed = 0;
  {
    std::lock_guard<std::mutex> lock(shared.lock);
    renewed = shared.logins_renewed;
  }
  if (renewed > 0)
    info("Повторных входов в систему после истечения сессии: " +
         std::to_string(renewed));
}

// What a stop leaves for the operator, written before the stop's alert covers the page.
void leave_stop_record(RunState& state) {
  RunProgress& p = state.position;
  if (state.browser.connection) save_stop_evidence(state.browser, p.dir, p.stem);
  if (!p.idlist.empty()) save_resume_file(p);
  log_renewed_logins(*state.shared);
}

// A session of several stops: what its page showed is kept now, its half-read line written, and
// no further ID handed out; the run's own record waits until the other sessions have finished
// the pages they are on.
[[noreturn]] void stop_session(RunState& state, const std::string& alert) {
  // First: the captures take a while, and no session may begin a page meanwhile.
  state.shared->stopping = true;
  state.stop_alert = alert;
  if (state.browser.connection)
    save_stop_evidence(state.browser, state.position.dir, state.position.stem);
  try {
    end_partial_record(state.getvalue_file);
  } catch (const Failure& e) {
    error(e.what());
  }
  throw RunEnded{exit_stopped};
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

// The sessions of the run and the driver programs started for them.
struct Browsers {
  std::vector<std::unique_ptr<RunState>> sessions;
  std::vector<webdriver::DriverProcess> drivers;
  bool remote = false;

  Browsers() = default;
  Browsers(const Browsers&) = delete;
  Browsers& operator=(const Browsers&) = delete;

  // A Grid keeps a slot taken until its session ends, and nobody sits in front of a remote
  // window: those sessions end with the run, whichever way it ends. Local windows stay open for
  // the operator, with the run's alert in them.
  ~Browsers() {
    if (remote) end_sessions();
  }

  void end_sessions() {
    for (auto& s : sessions) {
      if (!s->browser.connection || s->browser.id.empty()) continue;
      try {
        webdriver::delete_session(s->browser);
      } catch (...) {
        // The server ends an abandoned session on its own time-out; and this runs on the way
        // out of every path, where nothing may be thrown.
      }
      s->browser.id.clear();
    }
  }

  // A run that cannot start: nothing is left open for the operator to look at.
  void end_all() {
    end_sessions();
    for (auto& d : drivers) platform::terminate_process(d.process);
    drivers.clear();
  }
};

// With a profile folder and several local sessions: a browser locks the folder it runs in, so
// every session after the first runs in a copy of its own, made before any browser starts.
std::vector<std::string> session_profiles(const RunSettings& settings, bool remote,
                                          const std::string& stem) {
  std::vector<std::string> profiles(static_cast<std::size_t>(settings.sessions),
                                    settings.firefox_profile);
  if (settings.sessions == 1 || remote || settings.firefox_profile.empty()) return profiles;
  std::string names;
  for (std::size_t i = 1; i < profiles.size(); ++i) {
    try {
      profiles[i] = platform::create_new_folder(
          platform::temp_directory(), "tarvik_" + stem + "_profile_" + std::to_string(i + 1));
      platform::copy_profile_folder(settings.firefox_profile, profiles[i]);
    } catch (const Failure& e) {
      not_started("Не удалось скопировать профиль браузера для сессии " + std::to_string(i + 1) +
                  ": " + e.what());
    }
    names += (i > 1 ? ", " : "") + profiles[i];
  }
  info("Сессии со 2-й по " + std::to_string(profiles.size()) +
       "-ю работают в копиях профиля браузера " + settings.firefox_profile + ": " + names);
  return profiles;
}

void open_session(Browsers& b, std::size_t i, const RunSettings& settings,
                  const std::optional<http::ServerAddress>& remote, const std::string& dir,
                  const std::string& profile) {
  const bool several = b.sessions.size() > 1;
  const std::string which = several ? " (сессия " + std::to_string(i + 1) + ")" : "";
  RunState& state = *b.sessions[i];
  std::shared_ptr<http::Connection> connection;
  if (remote) {
    connection = http::make_connection(*remote);
  } else {
    webdriver::DriverProcess driver;
    try {
      // One after another, each answering before the next starts: two cannot take one port.
      driver = webdriver::start_driver(dir + "/" + platform::driver_file_name());
    } catch (const Failure& e) {
      b.end_all();
      not_started("Не удалось запустить драйвер браузера" + which + ": " + e.what());
    }
    b.drivers.push_back(driver);
    connection = http::make_connection(driver.port);
  }
  try {
    state.browser = webdriver::new_session(connection, settings.fireFox_location, profile);
  } catch (const Failure& e) {
    b.end_all();
    not_started("Не удалось открыть сессию браузера" + which + ": " + e.what());
  }
  try {
    webdriver::maximize_window(state.browser);
  } catch (const Failure& e) {
    if (several || remote) b.end_all();
    not_started("Не удалось развернуть окно браузера" + which + ": " + e.what());
  }
}

// How long the logged-in mark may take to show once the first session's cookies are set.
constexpr double kCookieLoginSeconds = 10;

// The first session's cookies, set in another session's browser, log it in without the
// operator: true when its login page then shows the logged-in mark.
bool logged_in_by_cookies(RunState& state, const RunSettings& settings,
                          const std::vector<webdriver::Json>& cookies) {
  try {
    // A cookie is set for the page's own site: the login page is opened first.
    webdriver::navigate_to(state.browser, settings.loginURL);
    for (webdriver::Json cookie : cookies) {
      // Some drivers list the expiry as a fraction; Add Cookie takes whole seconds only.
      const auto expiry = cookie.find("expiry");
      if (expiry != cookie.end() && expiry->is_number_float())
        *expiry = static_cast<long long>(expiry->get<double>());
      webdriver::add_cookie(state.browser, cookie);
    }
    webdriver::navigate_to(state.browser, settings.loginURL);
    element_wait(state.browser, state.XPATHsuccesslogin, kCookieLoginSeconds,
                 WaitCondition::clickable, "Ошибка поиска XPATH: " + state.XPATHsuccesslogin);
  } catch (const Failure& e) {
    info(std::string("Cookie сессии 1 не дали входа в систему (") + e.what() +
         "); ожидание входа в окне этой сессии");
    return false;
  }
  info("Пользователь вошел в систему по cookie сессии 1");
  return true;
}

// The operator logs in once, in the first session's window; the other sessions take its cookies,
// and only one where they do not serve waits for a login in its own window.
void log_in_everywhere(Browsers& b, const RunSettings& settings) {
  RunState& first = *b.sessions[0];
  set_log_session(first.session_number);
  waitforlogin(first, settings.loginURL, 1000);
  std::vector<webdriver::Json> cookies;
  try {
    cookies = webdriver::all_cookies(first.browser);
  } catch (const Failure& e) {
    error(std::string("Не удалось прочитать cookie сессии 1: ") + e.what());
  }
  for (std::size_t i = 1; i < b.sessions.size(); ++i) {
    RunState& state = *b.sessions[i];
    set_log_session(state.session_number);
    if (!logged_in_by_cookies(state, settings, cookies))
      waitforlogin(state, settings.loginURL, 1000);
  }
  set_log_session(0);
}

// The ID list, handed out one row at a time to whichever session is free.
struct IdQueue {
  std::mutex lock;
  RowReader ids;
  bool open = false;
  std::size_t last_line = 0;
  // A row that could not be read: no row from it on was handed out.
  std::optional<ResumeRows> unreadable;
};

// The next ID for `state`, or nothing when the list is done or the run stops.
std::optional<std::string> take_id(RunState& state, IdQueue& q) {
  RunProgress& p = state.position;
  std::unique_lock<std::mutex> lock(q.lock);
  Row row;
  for (;;) {
    if (state.shared->stopping) return std::nullopt;
    try {
      if (!next_row(q.ids, row)) return std::nullopt;
    } catch (const Failure& e) {
      ResumeRows from;
      from.offset = row.offset;
      from.line = row.line;
      from.unreadable = true;
      q.unreadable = from;
      // The reader stays where it failed; no other session may read there again.
      state.shared->stopping = true;
      p.row_offset = row.offset;
      p.row_line = row.line;
      p.row_id.reset();
      p.row_open = false;
      lock.unlock();
      critical_stop(state, kCriticalAlert, std::string("Список ID: ") + e.what());
    }
    q.last_line = row.line;
    if (row.fields.empty()) {
      info("Список ID: пустая строка " + std::to_string(row.line) + " пропущена");
      continue;
    }
    p.row_offset = row.offset;
    p.row_end = q.ids.consumed + q.ids.pos;
    p.row_line = row.line;
    p.row_id = row.fields[0];
    p.row_open = true;
    return row.fields[0];
  }
}

void unexpected_in_session(RunState& state, const std::string& what) {
  const std::string message = "Непредвиденная ошибка: " + utf8::sanitize(what);
  error(message);
  platform::print_line(message);
  state.status = exit_stopped;
  if (!state.stop_alert) state.stop_alert = kCriticalAlert;
  state.shared->stopping = true;
}

// One session's thread: pages until the list ends or a session stops. Whatever ends it is caught
// here, where it is kept as the session's status: nothing may leave a thread.
void work(RunState& state, const RunSettings& settings, IdQueue& q) {
  set_log_session(state.session_number);
  try {
    try {
      while (const std::optional<std::string> id = take_id(state, q)) {
        page_step(state, settings, *id);
        state.position.row_open = false;
      }
    } catch (const Failure& e) {
      // A failure no command handles itself (a tab that cannot be switched to, a full disk).
      critical_stop(state, kCriticalAlert, e.what());
    }
  } catch (const RunEnded& end) {
    state.status = end.status;
  } catch (const std::exception& e) {
    unexpected_in_session(state, e.what());
  } catch (...) {
    unexpected_in_session(state, "неизвестное исключение");
  }
  set_log_session(0);
}

// Every window shows the run's end: a stopped session's its own reason, the others theirs.
void alert_everywhere(Browsers& b, const std::string& text) {
  for (auto& s : b.sessions) {
    set_log_session(s->session_number);
    page_alert(*s, s->stop_alert.value_or(text));
  }
  set_log_session(0);
}

// What a stop of several sessions leaves once they have all finished their pages: every ID
// without a complete line, in list order, in the resume file.
void save_sessions_resume_file(Browsers& b, IdQueue& q) {
  std::vector<ResumeRows> rows;
  for (auto& s : b.sessions) {
    const RunProgress& p = s->position;
    if (!p.row_open) continue;
    ResumeRows r;
    r.offset = p.row_offset;
    r.end = p.row_end;
    r.line = p.row_line;
    r.id = p.row_id;
    rows.push_back(r);
  }
  if (q.unreadable) {
    rows.push_back(*q.unreadable);
  } else {
    ResumeRows rest;
    rest.offset = q.ids.consumed + q.ids.pos;
    rest.line = q.last_line + 1;
    rows.push_back(rest);
  }
  const RunProgress& first = b.sessions[0]->position;
  save_resume_file(first.dir, first.stem, first.idlist, rows);
}

int sessions_stopped(Browsers& b, IdQueue* q) {
  RunState& first = *b.sessions[0];
  if (q && q->open) save_sessions_resume_file(b, *q);
  if (first.getvaluetofile) close_value_file(first.getvalue_file);
  log_renewed_logins(*first.shared);
  run_finished(first, RunPhase::stopped);
  alert_everywhere(b, kCriticalAlert);
  return exit_stopped;
}

int run_sessions(Browsers& b, const RunSettings& settings) {
  RunState& first = *b.sessions[0];
  IdQueue q;
  try {
    q.ids = open_rows(settings.idlist);
  } catch (const Failure& e) {
    const std::string message = std::string("Не удалось открыть список ID: ") + e.what();
    platform::print_line(message);
    alert_everywhere(b, kCriticalAlert);
    error(message);
    throw RunEnded{exit_not_started};
  }
  q.open = true;
  for (auto& s : b.sessions) s->position.idlist = settings.idlist;

  std::vector<std::thread> threads;
  for (auto& s : b.sessions)
    threads.emplace_back(work, std::ref(*s), std::cref(settings), std::ref(q));
  for (auto& t : threads) t.join();

  bool stopped = false;
  for (auto& s : b.sessions) stopped = stopped || s->status != exit_complete;
  if (stopped) {
    const int status = sessions_stopped(b, &q);
    close_rows(q.ids);
    return status;
  }
  close_rows(q.ids);
  q.open = false;  // every ID went through: nothing to resume from
  // A dialog that a session's last page's last command opened has met no command yet.
  for (auto& s : b.sessions) {
    set_log_session(s->session_number);
    try {
      if (const auto dialog = webdriver::alert_text(s->browser)) {
        save_stop_evidence(s->browser, s->position.dir, s->position.stem);
        error(webdriver::unanswered_dialog_message(*dialog));
        s->stop_alert = kCriticalAlert;
        stopped = true;
      }
    } catch (const Failure&) {
      // No browser to ask: the final alert fails the same way and says so.
    }
  }
  set_log_session(0);
  if (stopped) return sessions_stopped(b, nullptr);
  if (first.getvaluetofile) close_value_file(first.getvalue_file);
  log_renewed_logins(*first.shared);
  run_finished(first, RunPhase::done);
  info(kFinished);
  alert_everywhere(b, kFinished);
  return exit_complete;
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
  // Settled before any session's thread starts, which only reads it.
  platform::settle_system_encoding();

  platform::print_line(kBanner);

  Browsers browsers;
  const auto session_count = static_cast<std::size_t>(settings.sessions);
  for (std::size_t i = 0; i < session_count; ++i) {
    auto s = std::make_unique<RunState>();
    if (i > 0) s->shared = browsers.sessions[0]->shared;
    s->session_number = session_count > 1 ? static_cast<int>(i + 1) : 0;
    s->getvaluetofile = settings.getvaluetofile;
    s->XPATHsuccesslogin = settings.XPATHsuccesslogin;
    s->position.dir = dir;
    // The run log's name without its folder and ".log": the other files of the run are named
    // after it.
    s->position.stem = log_path.substr(dir.size() + 1, log_path.size() - dir.size() - 1 - 4);
    browsers.sessions.push_back(std::move(s));
  }
  RunState& state = *browsers.sessions[0];
  show_phase(state, RunPhase::starting);

  // No record's page may be touched by a script that cannot run, nor the browser started for it.
  try {
    state.shared->progress.id_count = check_before_start(settings, "config.ini");
  } catch (const Failure& e) {
    not_started(e.what());
  }

  std::optional<http::ServerAddress> remote;
  if (!settings.remoteurl.empty()) remote = http::parse_server_url(settings.remoteurl);
  browsers.remote = remote.has_value();
  state.shared->remote = browsers.remote;
  const std::vector<std::string> profiles =
      session_profiles(settings, browsers.remote, state.position.stem);
  for (std::size_t i = 0; i < session_count; ++i) {
    set_log_session(browsers.sessions[i]->session_number);
    open_session(browsers, i, settings, remote, dir, profiles[i]);
  }
  set_log_session(0);
  if (state.getvaluetofile) {
    try {
      state.getvalue_file = create_value_file(dir);
    } catch (const Failure& e) {
      not_started(std::string("Не удалось создать файл значений: ") + e.what());
    }
    if (session_count > 1)
      for (auto& s : browsers.sessions) s->getvalue_file = share_value_file(state.getvalue_file);
  }

  if (session_count > 1) {
    try {
      if (settings.wait_for_login) log_in_everywhere(browsers, settings);
      pages_begun = true;
    } catch (const RunEnded&) {
      set_log_session(0);
      return sessions_stopped(browsers, nullptr);
    }
    return run_sessions(browsers, settings);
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
  log_renewed_logins(*state.shared);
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
  if (state.session_number > 0) stop_session(state, text);
  leave_stop_record(state);
  run_finished(state, RunPhase::stopped);
  page_alert(state, text);
  throw RunEnded{exit_stopped};
}

}  // namespace

bool page_alert(RunState& state, const std::string& text) {
  try {
    webdriver::execute_script(state.browser, "alert(arguments[0]);", webdriver::Json::array({text}));
    if (state.shared->remote) platform::print_line(text);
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
  if (state.session_number > 0) {
    state.shared->stopping = true;
    error(message);
    stop_session(state, alert);
  }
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
