#include "run/failed_records.h"

#include <algorithm>

#include "failure.h"
#include "run/resume_file.h"
#include "run/run_log.h"
#include "run/run_report.h"
#include "run/stop_evidence.h"

std::string where(const RunProgress& p) {
  return "ID " + p.row_id.value_or("") + " (строка " + std::to_string(p.row_line) +
         " списка ID)";
}

void unless_taken_by_the_stop(RunState& state) {
  if (state.gate && webdriver::requests_closed(*state.gate)) throw webdriver::Halted{};
}

int set_aside(RunState& state, const RecordEnd& end) {
  RunShared& shared = *state.shared;
  RunProgress& p = state.position;
  error("Запись " + where(p) + " не обработана: " + end.message);
  Evidence evidence;
  if (state.browser.connection)
    // Named after the line, with "_1", "_2" after it when the name is taken (a record tried
    // again): each failure keeps its own pair.
    evidence = save_stop_evidence(state.browser, p.dir,
                                  p.stem + "_error_" + std::to_string(p.row_line), "",
                                  "Страница необработанной записи сохранена");
  drop_record(state.getvalue_file);
  // Out of hand, among the failed and in the report in one step: a stop at once sees it in one
  // place only, and counts it once.
  std::lock_guard<std::mutex> lock(shared.failed.lock);
  unless_taken_by_the_stop(state);
  note_record(state, ReportRecord::Result::failed, end.message, evidence);
  p.row_open = false;
  FailedRow row;
  row.offset = p.row_offset;
  row.end = p.row_end;
  row.line = p.row_line;
  row.id = p.row_id.value_or("");
  row.final = p.retry || !shared.failed.retry_failed;
  row.fields = p.row_fields;
  shared.failed.rows.push_back(row);
  // A second try is no sign that the application is down: it is one of the records that failed
  // already, and the retries come one after another by design.
  if (p.retry) return shared.failed.in_a_row;
  return ++shared.failed.in_a_row;
}

namespace {

// A page may answer a dismissed dialog with another ("изменения не сохранены"), and that one with
// a third; one that never stops is a page the next record cannot be worked on.
constexpr int kDialogsAtMost = 10;

// The window the session comes back to: the one it began in while it is there, else the current
// one (the command file closed the first, as a card's own tab), else the first that is left. Never
// empty: a browser with no window left is gone.
std::string window_to_come_back_to(RunState& state) {
  webdriver::Session& s = state.browser;
  const std::vector<std::string> handles = webdriver::window_handles(s);
  const auto there = [&](const std::string& h) {
    return std::find(handles.begin(), handles.end(), h) != handles.end();
  };
  if (!state.home_window.empty() && there(state.home_window)) return state.home_window;
  try {
    const std::string current = webdriver::window_handle(s);
    if (there(current)) return current;
  } catch (const webdriver::BrowserGone&) {
    // The current window closed itself (a print or payment popup).
  }
  if (handles.empty()) throw webdriver::BrowserGone("в браузере не осталось ни одного окна");
  return handles.front();
}

void dismiss_every_dialog(webdriver::Session& s) {
  for (int shown = 0;; ++shown) {
    const std::optional<std::string> dialog = webdriver::alert_text(s);
    if (!dialog) return;
    if (shown == kDialogsAtMost)
      throw Failure("страница показывает диалог за диалогом (закрыто " +
                    std::to_string(kDialogsAtMost) + "), последний: «" + *dialog + "»");
    info("Диалог страницы закрыт: «" + *dialog + "»");
    webdriver::dismiss_alert(s);
    // The page's script goes on from the dialog it was in and may open the next one at once; a
    // script of ours runs only after it, so its answer says whether it did.
    try {
      webdriver::execute_script(s, "return 0;", webdriver::Json::array());
    } catch (const Failure&) {
      // Another dialog (asked for next), or a window the answer closed (the reset tells).
    }
  }
}

}  // namespace

void come_back_to_a_window(RunState& state) {
  webdriver::Session& s = state.browser;
  if (!s.connection || state.home_window.empty()) return;
  try {
    const std::string current = webdriver::window_handle(s);
    const std::vector<std::string> handles = webdriver::window_handles(s);
    if (std::find(handles.begin(), handles.end(), current) != handles.end()) return;
  } catch (const webdriver::BrowserGone&) {
    if (s.gone) return;
  } catch (const Failure&) {
    return;  // the record's failure stands; the reset that follows tells what is wrong
  }
  try {
    webdriver::switch_to_window(s, window_to_come_back_to(state));
  } catch (const Failure&) {
  }
}

void restore_browser(RunState& state) {
  webdriver::Session& s = state.browser;
  if (!s.connection) return;
  if (state.home_window.empty()) {
    dismiss_every_dialog(s);
    webdriver::switch_to_top_document(s);
    return;
  }
  // The window first: a popup that closed itself answers nothing, its dialog question included.
  const std::string home = window_to_come_back_to(state);
  webdriver::switch_to_window(s, home);
  state.home_window = home;
  dismiss_every_dialog(s);
  webdriver::switch_to_top_document(s);
  for (const std::string& handle : webdriver::window_handles(s)) {
    if (handle == home) continue;
    webdriver::switch_to_window(s, handle);
    dismiss_every_dialog(s);
    webdriver::close_window(s);
  }
  webdriver::switch_to_window(s, home);
}

std::string save_failed_file(RunState& first) {
  std::vector<FailedRow> failed;
  {
    std::lock_guard<std::mutex> lock(first.shared->failed.lock);
    failed = first.shared->failed.rows;
  }
  return save_failed_rows(first.position, failed);
}

std::string save_failed_rows(const RunProgress& p, const std::vector<FailedRow>& failed) {
  std::vector<ResumeRows> rows;
  for (const FailedRow& f : failed) {
    ResumeRows r;
    r.offset = f.offset;
    r.end = f.end;
    r.line = f.line;
    r.id = f.id;
    rows.push_back(r);
  }
  if (rows.empty()) return {};
  if (p.header_end > 0) rows.push_back(header_rows(p));
  try {
    const auto [name, ids] = write_rows_file(p.dir, p.stem, p.idlist, rows, "_failed.txt");
    info("Необработанные записи сохранены в файл " + name + ", всего ID: " + std::to_string(ids) +
         "; чтобы обработать их снова, укажите этот файл в idlistfile");
    return name;
  } catch (const Failure& e) {
    error(std::string("Не удалось сохранить список необработанных ID: ") + e.what());
    return {};
  }
}

