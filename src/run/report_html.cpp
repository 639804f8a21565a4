/*
 * Builds the report page by appending HTML to one string that the add_ functions share.
 * report_html writes the head and the summary lines, then calls the sections in page order; counts
 * of done, failed and unreached records come from the run, while times and second tries are worked
 * out from the records. Text from outside passes html_escape, directly or through or_dash, before
 * it is joined to markup, and file names used as links pass url_escape first. Long lists are
 * capped, with a note that tells how many there are.
 */
#include "run/report_html.h"

#include <algorithm>

#include "run/report_chart.h"
#include "run/report_style.h"
#include "run/report_text.h"

namespace {

// Words that follow a count, as Russian numbers take them.
const PluralForms kRecordsDone{"запись выполнена", "записи выполнены", "записей выполнено"};
const PluralForms kRecordsRetried{"выполнена со второй попытки", "выполнены со второй попытки",
                                  "выполнено со второй попытки"};
const PluralForms kRecordsFailed{"запись с ошибкой", "записи с ошибкой", "записей с ошибкой"};
const PluralForms kRecordsLeft{"запись осталась", "записи остались", "записей осталось"};
const PluralForms kReadsNotFound{"чтение без результата", "чтения без результата",
                                 "чтений без результата"};
const PluralForms kLoginsRenewed{"повторный вход", "повторных входа", "повторных входов"};
const PluralForms kBrowsersReplaced{"браузер заменён", "браузера заменено", "браузеров заменено"};
const PluralForms kRecords{"запись", "записи", "записей"};
// After "из": "из 201 записи", "из 205 записей".
const PluralForms kOfRecords{"записи", "записей", "записей"};

using Result = ReportRecord::Result;

// A record that failed twice also has tries above 1, so the result is tested too: only a record
// that passed shows its first try's reason and files.
bool retried_and_done(const ReportRecord& r) { return r.tries > 1 && r.result == Result::done; }

std::string number(std::size_t n) { return count_text(static_cast<long long>(n)); }

// A stopped or abandoned record reads the same whatever its tries. The switch has no default, so a
// compiler that warns on unhandled enumerators points here when one is added.
const char* result_text(const ReportRecord& r) {
  switch (r.result) {
    case Result::done:
      return r.tries > 1 ? "готово со второй попытки" : "готово";
    case Result::failed:
      return r.tries > 1 ? "ошибка и при второй попытке" : "ошибка";
    case Result::stopped:
      return "остановка";
    case Result::abandoned:
      return "прервано";
  }
  return "";
}

// Takes raw text and returns HTML, so its result must not be escaped again: a second pass would
// show the references themselves on the page.
std::string or_dash(std::string_view text) { return text.empty() ? "—" : html_escape(text); }

// `html` goes in as it is, so the caller escapes it; `term` is a literal.
void add_item(std::string& out, const char* term, const std::string& html) {
  out += "<dt>";
  out += term;
  out += "</dt><dd>";
  out += html;
  out += "</dd>\n";
}

void add_run(std::string& out, const ReportRun& run) {
  out += "<section id=\"run\">\n<h2>Запуск</h2>\n<dl>\n";
  add_item(out, "Начало", or_dash(run.started));
  add_item(out, "Окончание", or_dash(run.ended));
  add_item(out, "Длительность", duration_text(run.seconds));
  add_item(out, "Как завершилась",
           or_dash(run.ending) + ", код завершения " + std::to_string(run.exit_status));
  // Rows that depend on an event, the stop reason and the two file names below, are left out when
  // empty; other empty texts get a dash, so a missing setting stays visible.
  if (!run.stop_reason.empty()) add_item(out, "Причина остановки", html_escape(run.stop_reason));
  add_item(out, "Начало адреса",
           run.url.empty() ? "—" : "<code>" + html_escape(run.url) + "</code>");
  add_item(out, "Конец адреса",
           run.urltail.empty() ? "—" : "<code>" + html_escape(run.urltail) + "</code>");
  add_item(out, "Список ID", or_dash(run.idlist) + ", ID в списке: " + count_text(run.id_count));
  add_item(out, "Файл команд", or_dash(run.commandfile));
  add_item(out, "Сессий браузера", std::to_string(run.sessions));
  if (!run.failed_file.empty()) add_item(out, "Файл строк с ошибкой", html_escape(run.failed_file));
  if (!run.remaining_file.empty())
    add_item(out, "Файл для продолжения", html_escape(run.remaining_file));
  out += "</dl>\n</section>\n";
}

void add_figure(std::string& out, long long n, const PluralForms& label, bool alarm) {
  out += alarm ? "<div class=\"figure alarm\"><b>" : "<div class=\"figure\"><b>";
  out += count_text(n);
  out += "</b><span>";
  out += plural(n, label);
  out += "</span></div>\n";
}

void add_time(std::string& out, double seconds, const char* label) {
  out += "<div class=\"figure\"><b>" + seconds_text(seconds) + "</b><span>" + label +
         "</span></div>\n";
}

// The tile for second tries and both times are computed from `records`; the other tiles copy the
// counters in `run`, so the two arguments must describe the same run.
void add_figures(std::string& out, const ReportRun& run, const std::vector<ReportRecord>& records) {
  std::vector<double> times;
  times.reserve(records.size());
  double sum = 0;
  long long retried = 0;
  for (const ReportRecord& r : records) {
    times.push_back(r.seconds);
    sum += r.seconds;
    retried += retried_and_done(r);
  }
  const double mean = times.empty() ? 0 : sum / static_cast<double>(times.size());
  out += "<section id=\"figures\">\n<h2>Итоги</h2>\n<div class=\"figures\">\n";
  add_figure(out, run.done, kRecordsDone, false);
  if (retried > 0) add_figure(out, retried, kRecordsRetried, false);
  add_figure(out, run.failed, kRecordsFailed, run.failed > 0);
  add_figure(out, run.not_reached, kRecordsLeft, run.not_reached > 0);
  add_figure(out, run.reads_not_found, kReadsNotFound, false);
  add_figure(out, run.logins_renewed, kLoginsRenewed, false);
  if (run.browsers_replaced > 0)
    add_figure(out, run.browsers_replaced, kBrowsersReplaced, true);
  out += "</div>\n<div class=\"figures\">\n";
  add_time(out, mean, "среднее время страницы");
  add_time(out, percentile(times, 95), "95-й процентиль времени страницы");
  out += "</div>\n</section>\n";
}

// Percent-encoding comes first; it leaves none of the characters html_escape replaces, so the
// second call does not alter the link. The title keeps the readable name.
void add_file_link(std::string& out, const std::string& name, const char* text) {
  out += "<a href=\"" + html_escape(url_escape(name)) + "\" title=\"" + html_escape(name) + "\">" +
         text + "</a>";
}

// One record with its page's picture: a failure, a stop, or a first try that failed.
void add_article(std::string& out, const ReportRecord& r, const char* tag, bool bad,
                 const std::string& reason, const std::string& screenshot,
                 const std::string& page_source, const char* attempt) {
  // `tag` and `attempt` are joined unescaped, so they must be literals. The reason and both file
  // names are parameters because they belong to the last try for a failure and to the first for a
  // retried record.
  out += "<article class=\"failure\">\n";
  if (!screenshot.empty()) {
    const std::string src = html_escape(url_escape(screenshot));
    out += "<a class=\"thumb\" href=\"" + src + "\"><img src=\"" + src +
           "\" alt=\"Снимок страницы\" loading=\"lazy\"></a>\n";
  } else {
    out += "<div class=\"thumb none\">Снимка нет</div>\n";
  }
  out += std::string("<div>\n<h3><span class=\"tag ") + (bad ? "bad" : "ok") + "\">" + tag +
         "</span>ID <code>" + html_escape(r.id) + "</code></h3>\n";
  out += "<p class=\"meta\">Строка " + number(r.line) + " · сессия " + std::to_string(r.session) +
         " · начало " + or_dash(r.started) + " · " + seconds_text(r.seconds) + attempt + "</p>\n";
  out += "<p class=\"reason\">" + (reason.empty() ? "Причина не записана" : html_escape(reason)) +
         "</p>\n";
  // The paragraph appears when at least one file name is set, the dot between the links only when
  // both are.
  if (!screenshot.empty() || !page_source.empty()) {
    out += "<p class=\"files\">";
    if (!screenshot.empty()) add_file_link(out, screenshot, "Снимок экрана");
    if (!screenshot.empty() && !page_source.empty()) out += " · ";
    if (!page_source.empty()) add_file_link(out, page_source, "Код страницы");
    out += "</p>\n";
  }
  out += "</div>\n</article>\n";
}

void add_failures(std::string& out, const ReportRun& run,
                  const std::vector<ReportRecord>& records) {
  out += "<section id=\"failures\">\n<h2>Ошибки и остановка</h2>\n";
  std::size_t shown = 0, total = 0;
  for (const ReportRecord& r : records) {
    if (!ended_badly(r)) continue;
    // Counting goes on past the cap so that the note can give the full number: 205 failures show
    // 200 articles and leave total at 205.
    if (++total > kReportFailuresShown) continue;
    ++shown;
    add_article(out, r, r.result == Result::stopped ? "Остановка" : "Ошибка", true, r.reason,
                r.screenshot, r.page_source, r.tries > 1 ? " · вторая попытка" : "");
  }
  if (total == 0) out += "<p class=\"note\">Ни одна запись не завершилась ошибкой.</p>\n";
  if (total > shown) {
    out += "<p class=\"note\">Показаны первые " + number(shown) + " из " + number(total) + " " +
           plural(static_cast<long long>(total), kOfRecords) + " с ошибкой";
    if (!run.failed_file.empty()) out += "; все они — в файле " + html_escape(run.failed_file);
    out += ".</p>\n";
  }
  out += "</section>\n";
}

// Records whose first try failed and whose second passed: not failures, but their first try's
// page is kept, and the operator may want to see why it failed.
void add_retried(std::string& out, const std::vector<ReportRecord>& records) {
  std::size_t shown = 0, total = 0;
  for (const ReportRecord& r : records) {
    if (!retried_and_done(r)) continue;
    // The section opens at the first match, so a run without second tries gets no heading, and the
    // early return below has no tag to close.
    if (total++ == 0)
      out +=
          "<section id=\"retried\">\n<h2>Выполнены со второй попытки</h2>\n<p class=\"note\">"
          "Первая попытка этих записей не удалась; ниже — её причина и страница.</p>\n";
    if (total > kReportFailuresShown) continue;
    ++shown;
    add_article(out, r, "Со второй попытки", false, r.first_reason, r.first_screenshot,
                r.first_page_source, "");
  }
  if (total == 0) return;
  if (total > shown)
    out += "<p class=\"note\">Показаны первые " + number(shown) + " из " + number(total) + " " +
           plural(static_cast<long long>(total), kOfRecords) + ".</p>\n";
  out += "</section>\n";
}

// Cells use plain digits, not the grouped form of number(): the 12345th row starts with 12345.
void add_row(std::string& out, std::size_t number_in_order, const ReportRecord& r) {
  out += ended_badly(r) ? "<tr class=\"f\"><td>" : "<tr><td>";
  out += std::to_string(number_in_order);
  out += "</td><td>";
  out += std::to_string(r.line);
  out += "</td><td>";
  out += html_escape(r.id);
  out += "</td><td>";
  out += std::to_string(r.session);
  out += "</td><td>";
  out += html_escape(r.started);
  out += "</td><td>";
  out += seconds_text(r.seconds);
  out += "</td><td>";
  out += result_text(r);
  out += "</td>";
  // Takes the larger count, so the "ещё" note is right whether values_read or the stored list is
  // longer. With 5 read and 3 shown, the last cell adds 2.
  const std::size_t read = std::max(r.values_read, r.values.size());
  // Writes all three cells even when values are missing, so each row has the ten columns of the
  // header.
  for (std::size_t i = 0; i < kReportValuesShown; ++i) {
    out += "<td>";
    if (i < r.values.size()) out += html_escape(report_value(r.values[i]));
    if (i + 1 == kReportValuesShown && read > kReportValuesShown)
      out += " <span class=\"note\">(ещё " + std::to_string(read - kReportValuesShown) + ")</span>";
    out += "</td>";
  }
  out += "</tr>\n";
}

void add_records(std::string& out, const std::vector<ReportRecord>& records) {
  const std::size_t n = records.size();
  const bool whole = n <= kReportRowsMax;
  out += "<section id=\"all\">\n<h2>Все записи</h2>\n<p class=\"note\">";
  out += "Всего " + count_with(static_cast<long long>(n), kRecords);
  if (!whole)
    out +=
        "; показаны первые " + number(kReportRowsKept) + " и последние " + number(kReportRowsKept);
  out +=
      ". Записи идут в порядке завершения; запись с повторной попыткой — одна строка. Из "
      "значений видны первые " +
      std::to_string(kReportValuesShown) + ", все они — в файле значений.</p>\n";
  // The three value headings are written out, so a change of kReportValuesShown needs them changed
  // too.
  out +=
      "<div class=\"scroll\">\n<table id=\"records\">\n<thead><tr><th>№</th><th>Строка</th>"
      "<th>ID</th><th>Сессия</th><th>Начало</th><th>Время</th><th>Итог</th><th>Значение 1</th>"
      "<th>Значение 2</th><th>Значение 3</th></tr></thead>\n<tbody>\n";
  // For 2001 records head is 1000 and tail 1001, so rows 1 to 1000 and 1002 to 2001 appear and the
  // gap row names just row 1001. Head and tail cannot overlap as long as twice kReportRowsKept
  // stays within kReportRowsMax.
  const std::size_t head = whole ? n : kReportRowsKept;
  for (std::size_t i = 0; i < head; ++i) add_row(out, i + 1, records[i]);
  if (!whole) {
    const std::size_t tail = n - kReportRowsKept;
    // Seven fixed columns plus the value columns make the gap row span the table. `tail` is the
    // count of rows before the second block, hence also the number of the last skipped row.
    out += "<tr class=\"gap\"><td colspan=\"" + std::to_string(7 + kReportValuesShown) +
           "\">… пропущено записей: " + number(tail - head) + " (с " + number(head + 1) + "-й по " +
           number(tail) + "-ю) …</td></tr>\n";
    for (std::size_t i = tail; i < n; ++i) add_row(out, i + 1, records[i]);
  }
  out += "</tbody>\n</table>\n</div>\n</section>\n";
}

}  // namespace

std::string report_html(const ReportRun& run, const std::vector<ReportRecord>& records) {
  std::string out;
  // A guess to spare reallocations; a longer page just grows the string.
  out.reserve(16384 + records.size() * 180);
  out +=
      "<!DOCTYPE html>\n<html lang=\"ru\">\n<head>\n<meta charset=\"utf-8\">\n"
      "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"
      "<title>Отчёт о работе Tarvik — " +
      html_escape(run.started) + "</title>\n<style>" + kStyle +
      "</style>\n</head>\n<body>\n<main>\n";
  out += "<header>\n<h1>Отчёт о работе Tarvik</h1>\n<p class=\"period\">" + or_dash(run.started) +
         " — " + or_dash(run.ended) + " · " + duration_text(run.seconds) + "</p>\n";
  out += std::string("<p class=\"ending ") + (run.exit_status == 0 ? "ok" : "bad") + "\">" +
         or_dash(run.ending) + " · код завершения " + std::to_string(run.exit_status) + "</p>\n";
  out += "</header>\n";
  // The order of the calls is the page's order; a test cuts the page from the failures to the
  // retried records and relies on it.
  add_run(out, run);
  add_figures(out, run, records);
  out += chart_section(records);
  add_failures(out, run, records);
  add_retried(out, records);
  add_records(out, records);
  out += "</main>\n</body>\n</html>\n";
  return out;
}
