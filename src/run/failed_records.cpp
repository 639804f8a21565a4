#include "run/failed_records.h"

#include "failure.h"
#include "run/resume_file.h"
#include "run/run_log.h"
#include "run/run_report.h"
#include "run/stop_evidence.h"

std::string where(const RunProgress& p) {
  return "ID " + p.row_id.value_or("") + " (строка " + std::to_string(p.row_line) +
         " списка ID)";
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
  note_record(state, ReportRecord::Result::failed, end.message, evidence);
  drop_record(state.getvalue_file);
  // Out of hand and among the failed in one step: a stop at once sees it in one place only.
  std::lock_guard<std::mutex> lock(shared.lock);
  p.row_open = false;
  FailedRow row;
  row.offset = p.row_offset;
  row.end = p.row_end;
  row.line = p.row_line;
  row.id = p.row_id.value_or("");
  row.final = p.retry || !shared.retry_failed;
  row.fields = p.row_fields;
  shared.failed.push_back(row);
  return ++shared.failures_in_a_row;
}

void restore_browser(RunState& state) {
  webdriver::Session& s = state.browser;
  if (!s.connection) return;
  if (const auto dialog = webdriver::alert_text(s)) {
    info("Диалог страницы закрыт: «" + *dialog + "»");
    webdriver::dismiss_alert(s);
  }
  webdriver::switch_to_top_document(s);
  if (state.home_window.empty()) return;
  for (const std::string& handle : webdriver::window_handles(s)) {
    if (handle == state.home_window) continue;
    webdriver::switch_to_window(s, handle);
    webdriver::close_window(s);
  }
  webdriver::switch_to_window(s, state.home_window);
}

std::string save_failed_file(RunState& first) {
  std::vector<FailedRow> failed;
  {
    std::lock_guard<std::mutex> lock(first.shared->lock);
    failed = first.shared->failed;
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

