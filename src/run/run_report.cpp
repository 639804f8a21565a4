/*
 * Collects what each record did and turns it into the HTML report at the end of the run. For each
 * record, record_begins resets the session's own fields, write_field adds to them, and note_record
 * packs them into a ReportRecord handed to the shared report. write_report then joins those
 * records with the run's shared figures and its outcome. When no report is wanted, all that
 * remains of this is the write to the value file.
 */
#include "run/run_report.h"

#include <cstdio>

#include "failure.h"
#include "platform/clock.h"
#include "run/report_html.h"
#include "run/report_text.h"
#include "run/replace_browser.h"
#include "run/run_log.h"

namespace {

std::string two(int v) { return (v < 10 ? "0" : "") + std::to_string(v); }

std::string time_of_day(const platform::LocalTime& t) {
  return two(t.hour) + ":" + two(t.minute) + ":" + two(t.second);
}

std::string date_and_time(const platform::LocalTime& t) {
  return std::to_string(t.year) + "-" + two(t.month) + "-" + two(t.day) + " " + time_of_day(t);
}

// The run's start, taken from the run log's name, which the clock gave at the start.
std::string started_from_stem(const std::string& stem) {
  int y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0;
  // All six numbers must be read, otherwise the stem is shown as it stands. Text after the sixth
  // is ignored: 2024_07_15_09_05_03_1 still gives 2024-07-15 09:05:03.
  if (std::sscanf(stem.c_str(), "%d_%d_%d_%d_%d_%d", &y, &mo, &d, &h, &mi, &s) != 6) return stem;
  platform::LocalTime t;
  t.year = y;
  t.month = mo;
  t.day = d;
  t.hour = h;
  t.minute = mi;
  t.second = s;
  return date_and_time(t);
}

}  // namespace

void record_begins(RunState& state) {
  if (!state.shared->report.wanted) return;
  // The steady clock measures the duration, so setting the system clock during a record does not
  // distort it; the local time below is only for display.
  state.record_start = std::chrono::steady_clock::now();
  state.fields_kept.clear();
  state.fields_written = 0;
  state.record_started = time_of_day(platform::local_now());
}

void write_field(RunState& state, const std::string& text) {
  // The ID and the few values the report shows; the file has them all.
  if (state.shared->report.wanted) {
    // The one extra place is for the ID, which is the record's first field.
    if (state.fields_kept.size() < 1 + kReportValuesShown)
      state.fields_kept.push_back(report_value(text));
    // Counts the fields that are not kept as well, so the report can tell how many values were
    // read in all.
    ++state.fields_written;
  }
  append_field(state.getvalue_file, text);
}

void note_record(RunState& state, ReportRecord::Result result, const std::string& reason,
                 const Evidence& evidence) {
  RunShared& shared = *state.shared;
  // Without an ID in hand there is no record to report.
  if (!shared.report.wanted || !state.position.row_id) return;
  ReportRecord r;
  r.line = state.position.row_line;
  r.id = *state.position.row_id;
  // A single session carries the number 0 and is reported as session 1.
  r.session = state.session_number > 0 ? state.session_number : 1;
  r.started = state.record_started;
  r.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - state.record_start)
                  .count();
  r.result = result;
  r.reason = reason;
  const std::vector<std::string>& fields = state.fields_kept;
  // Field 0 is the ID, already in r.id. The size check also keeps begin() + 1 from passing the end
  // when nothing was written.
  if (fields.size() > 1) r.values.assign(fields.begin() + 1, fields.end());
  // Five fields written mean four values read; a record that ended before its ID was written
  // counts 0, not one below it.
  r.values_read = state.fields_written > 0 ? state.fields_written - 1 : 0;
  r.screenshot = evidence.picture;
  r.page_source = evidence.source;
  r.tries = state.position.retry ? 2 : 1;
  keep_record(shared.report, std::move(r));
}

std::string list_done_with_failures(long long failed) {
  return "Список пройден, " +
         count_with(failed, {"запись с ошибкой", "записи с ошибкой", "записей с ошибкой"});
}

void write_report(RunState& first, const RunSettings& settings, const RunOutcome& outcome) {
  RunShared& shared = *first.shared;
  if (!shared.report.wanted) return;
  ReportRun run;
  const std::vector<ReportRecord> records = kept_records(shared.report);
  {
    // Each lock is held only while its figures are copied, and the two are never held together.
    std::lock_guard<std::mutex> lock(shared.progress.lock);
    const Progress& p = shared.progress.figures;
    run.seconds =
        std::chrono::duration<double>(Progress::Clock::now() - p.started).count();
    run.id_count = p.id_count.value_or(0);
    run.reads_not_found = p.reads_not_found;
  }
  {
    std::lock_guard<std::mutex> lock(shared.logins.lock);
    run.logins_renewed = shared.logins.renewed;
  }
  run.browsers_replaced = browsers_replaced(shared);
  // From the records themselves, so that the figures and the list agree.
  for (const ReportRecord& r : records) {
    // A record with another result adds to neither figure, though it is still in the list given to
    // the report.
    if (r.result == ReportRecord::Result::done) ++run.done;
    if (r.result == ReportRecord::Result::failed) ++run.failed;
  }
  run.started = started_from_stem(first.position.stem);
  run.ended = date_and_time(platform::local_now());
  run.ending = outcome.ending;
  run.exit_status = outcome.exit_status;
  run.stop_reason = outcome.stop_reason;
  run.url = settings.main_url;
  run.urltail = settings.main_url_tail;
  run.idlist = settings.idlist;
  run.commandfile = settings.commandfile;
  run.sessions = shared.sessions;
  run.not_reached = outcome.not_reached;
  run.failed_file = outcome.failed_file;
  run.remaining_file = outcome.remaining_file;
  // Building the page is inside the try as well as writing it: a failure in either becomes a log
  // entry and the end of the run carries on.
  try {
    const std::string name = write_new_file(first.position.dir, first.position.stem,
                                            "_report.html", report_html(run, records));
    info("Отчёт о работе сохранён в файл " + name);
  } catch (const Failure& e) {
    error(std::string("Не удалось сохранить отчёт о работе: ") + e.what());
  } catch (const std::exception& e) {
    error(std::string("Не удалось сохранить отчёт о работе: ") + e.what());
  }
}
