#include "recorder/record_mode.h"

#include <algorithm>
#include <chrono>
#include <map>
#include <memory>
#include <thread>

#include "commands/placeholders.h"
#include "commands/row_reader.h"
#include "failure.h"
#include "platform/console.h"
#include "platform/interrupt.h"
#include "recorder/record_file.h"
#include "recorder/recorded_rows.h"
#include "recorder/recorder_script.h"
#include "run/list_columns.h"
#include "run/preflight.h"
#include "run/run_end.h"
#include "run/run_log.h"
#include "run/sessions.h"

namespace {

using Json = webdriver::Json;

// Often enough that the panel's count follows the operator's hand, seldom enough to leave the
// browser alone.
constexpr std::chrono::milliseconds kPollEvery{200};

// The list's first record, read as the page loop reads it. Throws Failure with the messages of
// the checks before the start.
FirstRecord first_record(const std::string& idlist, bool header) {
  RowReader r;
  try {
    r = open_rows(idlist);
  } catch (const Failure& e) {
    throw Failure(std::string("Не удалось открыть список ID: ") + e.what());
  }
  FirstRecord first;
  try {
    first = read_first_record(r, header);
  } catch (const Failure& e) {
    throw Failure(std::string("Список ID: ") + e.what());
  }
  if (first.columns.empty())
    throw Failure("В списке ID «" + idlist + "» нет ни одного ID: записывать команды не на чем");
  return first;
}

enum class Ending { done, interrupted, closed };

struct Recording {
  webdriver::Session& browser;
  RecordFile file;
  FirstRecord first;
  RecordingPlace place;
  std::vector<std::string> known;    // the window handles seen, in the browser's order
  std::vector<std::string> visited;  // the windows worked in, the latest last
  std::map<std::string, std::string> titles;
  std::optional<TakenEvent> held;  // taken from the page, not yet written
  bool done = false;               // «Готово» was pressed on the panel
};

void write_rows(Recording& r, const std::vector<CommandRow>& rows) {
  for (const CommandRow& row : rows) write_recorded(r.file, row.comment, row.fields);
}

void write_event(Recording& r, const TakenEvent& e) {
  try {
    write_rows(r, rows_for(r.place, e.event, e.tab, r.first));
  } catch (const Failure& f) {
    error("Запись команд: событие не записано: " + std::string(f.what()));
  }
}

// The held event goes to the file before anything that came after it.
void write_held(Recording& r) {
  if (!r.held) return;
  const TakenEvent e = std::move(*r.held);
  r.held.reset();
  write_event(r, e);
}

// The rows the panel counts: the held event is the operator's action too.
long long rows_shown(const Recording& r) { return r.file.commands + (r.held ? 1 : 0); }

void went_to(Recording& r, const std::string& handle) {
  r.visited.erase(std::remove(r.visited.begin(), r.visited.end(), handle), r.visited.end());
  r.visited.push_back(handle);
}

void poll(Recording& r, const std::string& handle, bool leaving = false);

// Follows the tabs: a closed one is written as closed when the rows were in it, a new one that
// the page opened is where the operator goes, and otherwise the session stays where it is, which
// may be where another client of the session has put it. Returns the window to read, or nothing
// when the browser has no window left.
std::optional<std::string> follow_tabs(Recording& r) {
  const std::vector<std::string> handles = webdriver::window_handles(r.browser);
  if (handles.empty()) return std::nullopt;
  for (const std::string& h : r.known)
    if (std::find(handles.begin(), handles.end(), h) == handles.end()) {
      write_held(r);
      write_rows(r, rows_for_closed_tab(r.place, h, r.titles[h], handles[0]));
      r.visited.erase(std::remove(r.visited.begin(), r.visited.end(), h), r.visited.end());
    }
  std::string fresh;
  for (const std::string& h : handles)
    if (std::find(r.known.begin(), r.known.end(), h) == r.known.end()) fresh = h;
  r.known = handles;
  if (!fresh.empty()) {
    // The click that opened the tab is still in the page the operator leaves.
    if (!r.visited.empty()) poll(r, r.visited.back(), true);
    webdriver::switch_to_window(r.browser, fresh);
    went_to(r, fresh);
    return fresh;
  }
  try {
    const std::string current = webdriver::window_handle(r.browser);
    went_to(r, current);
    return current;
  } catch (const webdriver::BrowserGone&) {
    if (r.browser.gone) throw;
  }
  // The window the session was in closed: back to the one worked in before it.
  const std::string back = r.visited.empty() ? handles[0] : r.visited.back();
  webdriver::switch_to_window(r.browser, back);
  went_to(r, back);
  return back;
}

// One look at the window `handle`: the recorder put in where it is missing, its events written.
void poll(Recording& r, const std::string& handle, bool leaving) {
  Json reply;
  try {
    reply = webdriver::execute_script(r.browser, kRecorderScript,
                                      Json::array({rows_shown(r), false, handle}));
  } catch (const webdriver::DialogOpen&) {
    // The page's dialog holds its scripts until the operator answers; the answer comes with
    // the next events.
    return;
  } catch (const webdriver::BrowserGone&) {
    throw;
  } catch (const Failure&) {
    // A page between two documents, or one that is still loading: the next look finds it.
    return;
  }
  if (!reply.is_object()) return;
  const auto at = std::find(r.known.begin(), r.known.end(), handle);
  TabAt tab{handle, static_cast<int>(at - r.known.begin()), static_cast<int>(r.known.size()),
            reply.value("title", std::string())};
  r.titles[handle] = tab.title;
  for (const Json& event : reply.value("events", Json::array())) {
    RecordedEvent e;
    try {
      e = parse_event(event);
    } catch (const Failure& f) {
      error("Запись команд: событие не записано: " + std::string(f.what()));
      continue;
    }
    if (e.kind == "done") r.done = true;
    for (const TakenEvent& now : hand_over(r.held, TakenEvent{std::move(e), tab}))
      write_event(r, now);
  }
  const auto now = reply.find("now");
  if (now != reply.end() && now->is_number())
    if (const std::optional<TakenEvent> click = due(r.held, now->get<double>()))
      write_event(r, *click);
  // In a browser of its own the operator changes tabs by hand: a hidden tab means the operator
  // went back to the one worked in before.
  if (!r.done && !leaving && reply.value("hidden", false) && r.visited.size() > 1) {
    poll(r, handle, true);
    r.visited.pop_back();
    r.visited.insert(r.visited.begin(), handle);
    webdriver::switch_to_window(r.browser, r.visited.back());
  }
}

Ending record_until_end(Recording& r) {
  std::string last_fault;  // logged once, not at every look while it lasts
  for (;;) {
    if (platform::stop_state().level != platform::StopLevel::none) return Ending::interrupted;
    try {
      const std::optional<std::string> window = follow_tabs(r);
      if (!window) return Ending::closed;
      poll(r, *window);
      if (r.done) return Ending::done;
    } catch (const webdriver::BrowserGone&) {
      if (r.browser.gone) return Ending::closed;
    } catch (const webdriver::DialogOpen&) {
    } catch (const Failure& e) {
      // A driver that is slow to answer, or a disk that is full: the operator sees it in the
      // log and may end the recording; what was written stays.
      if (e.what() != last_fault) error(std::string("Запись команд: ") + e.what());
      last_fault = e.what();
    }
    std::this_thread::sleep_for(kPollEvery);
  }
}

}  // namespace

int record_commands(const RunSettings& settings, const std::string& dir, const std::string& stem) {
  const std::string fault = url_comment_fault(settings, "config.ini");
  if (!fault.empty()) not_started(fault);
  FirstRecord first;
  try {
    first = first_record(settings.idlist, settings.idlistheader);
  } catch (const Failure& e) {
    not_started(e.what());
  }
  try {
    // The batch's own checks of the columns `url` and `urltail` name.
    check_columns(settings, "config.ini", {});
  } catch (const Failure& e) {
    not_started(e.what());
  }
  // The address the batch opens for the same record.
  std::string url;
  {
    RunProgress record;
    record.row_line = first.line;
    record.row_fields = first.columns;
    record.idlistheader = settings.idlistheader;
    record.column_names = header_names(first.header);
    try {
      url = page_address(settings, record, first.columns[0]);
    } catch (const Failure& e) {
      not_started(e.what());
    }
  }
  RecordFile file;
  try {
    file = create_record_file(dir, settings.recordcommands);
  } catch (const Failure& e) {
    not_started(std::string("Не удалось создать файл записи команд: ") + e.what());
  }
  const std::string begun = "Запись команд в файл «" + file.path + "» на странице ID " +
                            first.columns[0] + ": работа по списку не выполняется";
  info(begun);
  platform::print_line(begun);
  platform::set_title("Tarvik: запись команд");

  Browsers browsers;
  auto state = std::make_unique<RunState>();
  state->XPATHsuccesslogin = settings.XPATHsuccesslogin;
  state->position.dir = dir;
  state->position.stem = stem;
  browsers.sessions.push_back(std::move(state));
  RunState& s = *browsers.sessions[0];
  std::optional<http::ServerAddress> remote;
  if (!settings.remoteurl.empty()) remote = http::parse_server_url(settings.remoteurl);
  browsers.remote = remote.has_value();
  open_sessions(browsers, settings, remote, dir,
                session_profiles(settings, 1, browsers.remote, stem));
  if (settings.wait_for_login) {
    try {
      waitforlogin(s, settings.loginURL, 1000);
    } catch (const RecordStopped& stopped) {
      page_alert(s, stopped.end.alert);
      platform::print_line(stopped.end.message);
      return exit_stopped;
    }
  }
  try {
    webdriver::navigate_to(s.browser, url);
  } catch (const Failure& e) {
    const std::string message = "Url не найден: " + url + ": " + e.what();
    error(message);
    platform::print_line(message);
    return exit_stopped;
  }
  try {
    platform::install_stop_handlers();
  } catch (const Failure& e) {
    error(std::string("Ctrl+C не закончит запись: ") + e.what());
  }
  const std::string how =
      std::string(
          "Работайте на странице как обычно. Чтобы записать чтение значения, "
          "щёлкните по элементу с нажатой клавишей ") +
      kReadModifier +
      ". Чтобы закончить, нажмите «Готово» на панели «Запись команд» в странице, "
      "Ctrl+C здесь или закройте окно браузера.";
  info(how);
  platform::print_line(how);

  Recording r{s.browser, std::move(file), std::move(first), {}, {}, {}, {}, {}};
  try {
    r.known = webdriver::window_handles(s.browser);
    r.place.tab = webdriver::window_handle(s.browser);
    went_to(r, r.place.tab);
  } catch (const Failure&) {
  }
  const Ending ending = record_until_end(r);
  if (ending != Ending::closed) {
    try {
      if (!r.visited.empty()) poll(r, r.visited.back(), true);
    } catch (const Failure&) {
    }
  }
  // The held event is the operator's last action, in a window that may be closed by now.
  write_held(r);
  if (ending != Ending::closed) {
    try {
      webdriver::execute_script(
          s.browser, kRecorderScript,
          Json::array({r.file.commands, true, r.visited.empty() ? "" : r.visited.back()}));
    } catch (const Failure&) {
    }
  }
  const std::string done = "Запись команд окончена: в файл «" + r.file.path +
                           "» записано строк команд: " + std::to_string(r.file.commands);
  info(done);
  platform::print_line(done);
  // A console that is closing holds the process until its stop is written.
  if (ending == Ending::interrupted) platform::stop_request_handled();
  return exit_complete;
}
