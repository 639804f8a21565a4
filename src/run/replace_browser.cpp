#include "run/replace_browser.h"

#include <chrono>

#include "failure.h"
#include "platform/files.h"
#include "platform/process.h"
#include "run/end_edges.h"
#include "run/failed_records.h"
#include "run/progress.h"
#include "run/run_log.h"
#include "run/sessions.h"

namespace {

using Clock = std::chrono::steady_clock;

// How long a local driver that is still running may take to answer before it counts as hung.
constexpr std::chrono::milliseconds kDriverAnswers{2000};

std::size_t index_of(const RunState& state) {
  return state.session_number > 0 ? static_cast<std::size_t>(state.session_number - 1) : 0;
}

// The driver of a local session: reused when it still answers (it lost only its browser),
// started again on a new port when it has exited or no longer answers.
unsigned short driver_for(Replacements& r, std::size_t i) {
  webdriver::DriverProcess& d = r.browsers->drivers[i];
  if (d.process.started && platform::process_running(d.process) &&
      webdriver::driver_answers(d.port, kDriverAnswers))
    return d.port;
  // A driver that no longer answers is of no more use. Ended with its whole group (its job on
  // Windows) also when it is gone already: the browser it drove outlives it, and a night of lost
  // drivers would pile up browsers.
  if (d.process.started) platform::terminate_process(d.process);
  info("Драйвер браузера не отвечает; он запускается заново");
  d = webdriver::start_driver(r.driver_program);
  return d.port;
}

// A profile copy of its own for session `i`: the lost browser may still hold the old one locked.
std::string new_profile_copy(Replacements& r, std::size_t i) {
  const std::string copy = platform::create_new_folder(
      platform::temp_directory(), "tarvik_" + r.stem + "_profile_" + std::to_string(i + 1));
  platform::copy_profile_folder(r.original_profile, copy);
  r.profiles[i] = copy;
  info("Новый браузер работает в новой копии профиля браузера " + r.original_profile + ": " + copy);
  return copy;
}

// A new session over `connection`. A Grid may hold the request for minutes until a node is free,
// and a local browser takes its time to start: a stop by hand meanwhile gives it up (GaveUp), so
// that the stop need not wait for a browser it no longer wants. The session's later requests are
// not given up: a first Ctrl+C lets the pages in hand finish.
webdriver::Session new_session_unless_stopped(RunState& state,
                                              const std::shared_ptr<http::Connection>& connection,
                                              const std::string& browser_binary,
                                              const std::string& profile) {
  http::give_up_when(*connection, &state.shared->stops.stopping);
  try {
    webdriver::Session s = webdriver::new_session(connection, browser_binary, profile);
    http::give_up_when(*connection, nullptr);
    return s;
  } catch (...) {
    http::give_up_when(*connection, nullptr);
    throw;
  }
}

webdriver::Session new_browser(Replacements& r, RunState& state) {
  const std::size_t i = index_of(state);
  if (r.remote) {
    // The Grid may still hold the lost session in a slot; a session it no longer has answers at
    // once.
    try {
      webdriver::delete_session(state.browser);
    } catch (const Failure&) {
    }
    return new_session_unless_stopped(state, http::make_connection(*r.remote), r.browser_binary,
                                      r.profiles[i]);
  }
  const unsigned short port = driver_for(r, i);
  try {
    return new_session_unless_stopped(state, http::make_connection(port), r.browser_binary,
                                      r.profiles[i]);
  } catch (const http::GaveUp&) {
    throw;
  } catch (const Failure& e) {
    if (r.original_profile.empty()) throw;
    info(std::string("Новый браузер не открылся в профиле ") + r.profiles[i] + " (" + e.what() +
         "), возможно, занятом потерянным браузером");
  }
  return new_session_unless_stopped(state, http::make_connection(port), r.browser_binary,
                                    new_profile_copy(r, i));
}

// The operator's login put back: a cookie is set for the page's own site, so a page of the login
// address's origin is opened first. The login address itself, not the bare origin: a site whose
// root answers 404 leaves Chromium on its own error page, which refuses every cookie.
void put_back_login(Replacements& r, RunState& state) {
  std::vector<webdriver::Json> cookies;
  {
    std::lock_guard<std::mutex> lock(r.lock);
    cookies = r.cookies;
  }
  if (r.loginURL.empty() || cookies.empty()) return;
  webdriver::navigate_to(state.browser, r.loginURL);
  std::size_t set = 0;
  for (webdriver::Json cookie : cookies) {
    // Some drivers list the expiry as a fraction; Add Cookie takes whole seconds only.
    const auto expiry = cookie.find("expiry");
    if (expiry != cookie.end() && expiry->is_number_float())
      *expiry = static_cast<long long>(expiry->get<double>());
    try {
      webdriver::add_cookie(state.browser, cookie);
      ++set;
    } catch (const webdriver::BrowserGone&) {
      throw;
    } catch (const Failure& e) {
      // One cookie the browser refuses does not undo the others; a login that does not serve
      // shows as the login page, which waits for the operator.
      info(std::string("Cookie входа не восстановлен: ") + e.what());
    }
  }
  info("Cookie входа возвращены в новый браузер: " + std::to_string(set) + " из " +
       std::to_string(cookies.size()));
}

// Sets up a new browser for `state` as at start. Throws Failure.
void replace(Replacements& r, RunState& state) {
  webdriver::Session fresh = new_browser(r, state);
  fresh.replaced_when_lost = true;
  fresh.gate = state.gate;
  state.browser = std::move(fresh);
  {
    // From now on a stop at once alerts, or ends, the new browser.
    const std::size_t i = index_of(state);
    std::optional<unsigned short> port;
    if (!r.remote) port = r.browsers->drivers[i].port;
    r.claim->sides.replace(i, state.browser.id, port);
  }
  webdriver::maximize_window(state.browser);
  if (!state.home_window.empty()) {
    const std::vector<std::string> handles = webdriver::window_handles(state.browser);
    if (!handles.empty()) state.home_window = handles.front();
  }
  put_back_login(r, state);
}

std::string seconds_text(Clock::duration d) {
  const long long tenths = std::chrono::duration_cast<std::chrono::milliseconds>(d).count() / 100;
  return std::to_string(tenths / 10) + "," + std::to_string(tenths % 10) + " с";
}

}  // namespace

void replacements_ready(Browsers& b, EndClaim& claim, const RunSettings& settings,
                        const std::vector<std::string>& profiles, const std::string& dir) {
  if (!settings.replacebrowser) return;
  auto r = std::make_shared<Replacements>();
  r->max = settings.maxbrowserreplacements;
  r->browser_binary = settings.fireFox_location;
  r->original_profile = b.remote ? std::string() : settings.firefox_profile;
  if (b.remote) r->remote = http::parse_server_url(settings.remoteurl);
  r->driver_program = dir + "/" + platform::driver_file_name();
  if (settings.wait_for_login) r->loginURL = settings.loginURL;
  r->stem = b.sessions[0]->position.stem;
  r->browsers = &b;
  r->claim = &claim;
  r->profiles = profiles;
  for (auto& s : b.sessions) {
    s->browser.replaced_when_lost = true;
    s->shared->replacements = r;
  }
}

void keep_login_cookies(RunState& state) {
  Replacements* r = state.shared->replacements.get();
  if (!r) return;
  try {
    std::vector<webdriver::Json> cookies = webdriver::all_cookies(state.browser);
    info("Cookie входа сохранены для замены браузера: " + std::to_string(cookies.size()));
    std::lock_guard<std::mutex> lock(r->lock);
    r->cookies = std::move(cookies);
  } catch (const Failure& e) {
    error(std::string("Не удалось прочитать cookie входа для замены браузера: ") + e.what());
  }
}

AfterLoss after_lost_browser(RunState& state, RecordEnd& end, bool again) {
  RunShared& shared = *state.shared;
  Replacements* r = shared.replacements.get();
  if (!r || end.kind != RecordEnd::Kind::stopped || !state.browser.gone || !state.position.row_open)
    return AfterLoss::not_lost;
  const std::string record = where(state.position);
  const std::string lost = "Браузер потерян (сессия WebDriver " + state.browser.id +
                           ") на записи " + record + ": " + end.message;
  if (again) {
    end.message = lost + "; браузер, заменённый для этой записи, потерян снова, не закончив её";
    end.of_the_run = true;
    return AfterLoss::not_lost;
  }
  {
    std::lock_guard<std::mutex> lock(r->lock);
    if (r->count + r->underway >= r->max) {
      end.message = lost + "; браузеров уже заменено " + std::to_string(r->count + r->underway) +
                    " (maxbrowserreplacements = " + std::to_string(r->max) +
                    "), больше не заменяется";
      end.of_the_run = true;
      return AfterLoss::not_lost;
    }
    ++r->underway;
  }
  // The slot is taken now, so that sessions losing theirs at once cannot pass the bound together;
  // a replacement that fails or is given up gives it back, and one made counts in the summary.
  // A stop at once meanwhile counts none: no browser was replaced.
  const auto give_back = [r] {
    std::lock_guard<std::mutex> lock(r->lock);
    --r->underway;
  };
  const auto made = [r] {
    std::lock_guard<std::mutex> lock(r->lock);
    --r->underway;
    ++r->count;
  };
  error(lost);
  // Its fields were gathered for a line that is never written: the record is done again whole.
  drop_record(state.getvalue_file);
  const auto began = Clock::now();
  const auto stopped_meanwhile = [&] {
    if (!shared.stops.stopping) return false;
    info("Замена браузера прекращена: работа останавливается; запись " + record +
         " остаётся в файле оставшихся ID");
    return true;
  };
  if (stopped_meanwhile()) {
    give_back();
    return AfterLoss::session_ends;
  }
  try {
    replace(*r, state);
  } catch (const Failure& e) {
    if (stopped_meanwhile()) {
      give_back();
      // No new browser came, and the lost one is no window to alert.
      state.browser.gone = true;
      return AfterLoss::session_ends;
    }
    give_back();
    end.message = lost + "; заменить браузер не удалось: " + e.what();
    end.of_the_run = true;
    // The new browser, if any, is gone too: the stop must not try to capture it at length.
    state.browser.gone = true;
    return AfterLoss::not_lost;
  }
  made();
  if (stopped_meanwhile()) return AfterLoss::session_ends;
  info("Браузер заменён за " + seconds_text(Clock::now() - began) + "; запись " + record +
       " обрабатывается заново");
  page_again(state);
  return AfterLoss::record_again;
}

int browsers_replaced(RunShared& shared) {
  Replacements* r = shared.replacements.get();
  if (!r) return 0;
  std::lock_guard<std::mutex> lock(r->lock);
  return r->count;
}
