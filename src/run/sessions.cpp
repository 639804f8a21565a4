#include "run/sessions.h"

#include <thread>

#include "commands/element_wait.h"
#include "platform/console.h"
#include "failure.h"
#include "platform/files.h"
#include "platform/process.h"
#include "run/progress.h"
#include "run/replace_browser.h"
#include "run/run_end.h"
#include "run/run_log.h"

Browsers::~Browsers() {
  if (remote) end_sessions(*this);
}

void end_sessions(Browsers& b) {
  for (auto& s : b.sessions) {
    if (!s->browser.connection || s->browser.id.empty()) continue;
    try {
      webdriver::delete_session(s->browser);
    } catch (...) {
      // The server ends an abandoned session on its own time-out; and this runs on the way out
      // of every path, where nothing may be thrown.
    }
    s->browser.id.clear();
  }
}

void end_all(Browsers& b) {
  end_sessions(b);
  for (auto& d : b.drivers)
    if (d.process.started) platform::terminate_process(d.process);
  b.drivers.clear();
}

int sessions_to_start(int asked, std::optional<long long> id_count) {
  if (!id_count || *id_count >= asked) return asked;
  return *id_count < 1 ? 1 : static_cast<int>(*id_count);
}

std::vector<std::string> session_profiles(const RunSettings& settings, int sessions, bool remote,
                                          const std::string& stem) {
  std::vector<std::string> profiles(static_cast<std::size_t>(sessions), settings.firefox_profile);
  if (sessions == 1 || remote || settings.firefox_profile.empty()) return profiles;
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

namespace {

// Opens session `i`'s driver and window; what fails is returned as the start-up message, since
// the sessions open at once on threads of their own and only the run may end the others.
std::optional<std::string> open_session(Browsers& b, std::size_t i, const RunSettings& settings,
                                        const std::optional<http::ServerAddress>& remote,
                                        const std::string& dir, const std::string& profile) {
  const bool several = b.sessions.size() > 1;
  const std::string which = several ? " (сессия " + std::to_string(i + 1) + ")" : "";
  RunState& state = *b.sessions[i];
  std::shared_ptr<http::Connection> connection;
  if (remote) {
    connection = http::make_connection(*remote);
  } else {
    try {
      // Each driver on a port of its own: the port search never hands one out twice.
      b.drivers[i] = webdriver::start_driver(dir + "/" + platform::driver_file_name());
    } catch (const Failure& e) {
      return "Не удалось запустить драйвер браузера" + which + ": " + e.what();
    }
    connection = http::make_connection(b.drivers[i].port);
  }
  try {
    state.browser = webdriver::new_session(connection, settings.fireFox_location, profile);
    state.browser.gate = state.gate;
  } catch (const Failure& e) {
    return "Не удалось открыть сессию браузера" + which + ": " + e.what();
  }
  try {
    webdriver::maximize_window(state.browser);
  } catch (const Failure& e) {
    return "Не удалось развернуть окно браузера" + which + ": " + e.what();
  }
  // After a failed record the session comes back to this window; asked for only when the run
  // goes on past failed records.
  if (settings.continueonerror) {
    try {
      const std::vector<std::string> handles = webdriver::window_handles(state.browser);
      if (!handles.empty()) state.home_window = handles.front();
    } catch (const Failure& e) {
      return "Не удалось открыть сессию браузера" + which + ": " + e.what();
    }
  }
  return std::nullopt;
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

}  // namespace

void open_sessions(Browsers& b, const RunSettings& settings,
                   const std::optional<http::ServerAddress>& remote, const std::string& dir,
                   const std::vector<std::string>& profiles) {
  const std::size_t count = b.sessions.size();
  b.drivers.assign(remote ? 0 : count, webdriver::DriverProcess{});
  std::vector<std::optional<std::string>> failed(count);
  // All at once: a driver and a browser spend seconds starting, mostly waiting, and N of them
  // one after another would keep the first ones idle for the others' time.
  std::vector<std::thread> starting;
  for (std::size_t i = 0; i < count; ++i)
    starting.emplace_back([&, i] {
      set_log_session(b.sessions[i]->session_number);
      try {
        failed[i] = open_session(b, i, settings, remote, dir, profiles[i]);
      } catch (const std::exception& e) {
        failed[i] = std::string("Не удалось открыть сессию браузера: ") + e.what();
      }
    });
  for (auto& t : starting) t.join();
  for (std::size_t i = 0; i < count; ++i) {
    if (!failed[i]) continue;
    // One local window left by a window that would not maximise stays for the operator to see;
    // with several, or on a server of someone else's, what was started is ended.
    const bool lone_window = count == 1 && !remote && !b.sessions[0]->browser.id.empty();
    if (!lone_window) end_all(b);
    set_log_session(b.sessions[i]->session_number);
    not_started(*failed[i]);
  }
  set_log_session(0);
}

void login_failed(RunState&, const std::string& reason) {
  RecordEnd end;
  end.kind = RecordEnd::Kind::stopped;
  end.alert = "Пользователь не вошел в систему в отведенное время";
  end.message = end.alert + " " + reason;
  end.of_the_run = true;
  end.login_wait = true;
  throw RecordStopped{end};
}

void waitforlogin(RunState& state, const std::string& url, int timewait,
                  const std::atomic<bool>* give_up) {
  login_wait_begins(state);
  try {
    webdriver::navigate_to(state.browser, url);
    element_wait(state.browser, state.XPATHsuccesslogin, timewait, WaitCondition::clickable,
                 "Ошибка поиска XPATH: " + state.XPATHsuccesslogin, give_up);
  } catch (const WaitGivenUp&) {
    login_wait_ends(state);
    // No page to finish: the record is done again from its row in the resume file.
    info("Ожидание входа прервано: работа останавливается");
    RecordEnd end;
    end.kind = RecordEnd::Kind::left;
    throw RecordStopped{end};
  } catch (const Failure& e) {
    login_wait_ends(state);
    login_failed(state, e.what());
  }
  login_wait_ends(state);
  info("Пользователь успешно вошел в систему");
}

bool log_in_everywhere(Browsers& b, const RunSettings& settings) {
  RunState* at = b.sessions[0].get();
  try {
    set_log_session(at->session_number);
    waitforlogin(*at, settings.loginURL, 1000);
    keep_login_cookies(*at);
    std::vector<webdriver::Json> cookies;
    if (b.sessions.size() > 1) {
      try {
        cookies = webdriver::all_cookies(at->browser);
      } catch (const Failure& e) {
        error(std::string("Не удалось прочитать cookie сессии 1: ") + e.what());
      }
    }
    for (std::size_t i = 1; i < b.sessions.size(); ++i) {
      at = b.sessions[i].get();
      set_log_session(at->session_number);
      if (!logged_in_by_cookies(*at, settings, cookies))
        waitforlogin(*at, settings.loginURL, 1000);
    }
  } catch (const RecordStopped& stopped) {
    record_ended(*at, stopped.end);
    set_log_session(0);
    return false;
  }
  set_log_session(0);
  return true;
}

std::string alert_failure(const Failure& e) {
  // The stop that follows tells the operator the rest.
  if (const auto* dialog = dynamic_cast<const webdriver::DialogOpen*>(&e))
    return "Не удалось показать сообщение в браузере поверх диалога страницы «" +
           dialog->dialog_text + "»";
  return std::string("Не удалось показать сообщение в браузере: ") + e.what();
}

bool page_alert(RunState& state, const std::string& text) {
  try {
    webdriver::execute_script(state.browser, "alert(arguments[0]);", webdriver::Json::array({text}));
    if (state.shared->remote) platform::print_line(text);
    return true;
  } catch (const Failure& e) {
    error(alert_failure(e));
    platform::print_line(text);
    return false;
  }
}

void alert_everywhere(Browsers& b, const std::string& text) {
  for (auto& s : b.sessions) {
    set_log_session(s->session_number);
    page_alert(*s, s->stop ? s->stop->alert : text);
  }
  set_log_session(0);
}
