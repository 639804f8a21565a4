/*
 * Checks the report page as text: the tests build a run and records, render them with report_html
 * and look for exact pieces of HTML. Sample data comes from report_samples, and tests change
 * single fields or start from default records where they need known numbers. Some cases sit at the
 * limits, such as the cut table, the cap on failures and the page size; others check escaping,
 * links and second tries. The last two write sample pages to a path given by the environment, and
 * are skipped without one.
 */
#include "run/report_html.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <regex>

#include "platform/utf8.h"
#include "run/report_samples.h"
#include "run/report_text.h"

namespace {

using namespace report_samples;

TEST(ReportPage, ShowsTheRunAndItsCounts) {
  // 40 sample records stay below the caps, and the counts in the tiles come from sample_run, not
  // from these records.
  const std::string page = report_html(sample_run(), sample_records(40));
  const std::string nbsp = "\u00a0";
  // The XPath's quotes and the address tail's ampersand appear as references, while the count
  // 12345 has a no-break space after the thousands; 9876 has none.
  const char* shown[] = {
      "<title>Отчёт о работе Tarvik — 2024-07-15 09:05:41</title>",
      "<dt>Начало</dt><dd>2024-07-15 09:05:41</dd>",
      "<dt>Окончание</dt><dd>2024-07-15 11:17:02</dd>",
      "<dt>Длительность</dt><dd>2 ч 11 мин 21 с</dd>",
      "<dt>Как завершилась</dt><dd>Процесс прерван критической ошибкой, код завершения 1</dd>",
      "<dt>Причина остановки</dt><dd>Не найден элемент //button[@id=&#39;save&#39;] за 30 с</dd>",
      "<dt>Начало адреса</dt><dd><code>https://crm.example/card?id=</code></dd>",
      "<dt>Конец адреса</dt><dd><code>&amp;tab=main</code></dd>",
      "<dt>Список ID</dt><dd>ids.txt, ID в списке: 12\u00a0345</dd>",
      "<dt>Файл команд</dt><dd>commands.txt</dd>",
      "<dt>Сессий браузера</dt><dd>2</dd>",
      "<dt>Файл строк с ошибкой</dt><dd>2024_07_15_09_05_41_failed.txt</dd>",
      "<dt>Файл для продолжения</dt><dd>2024_07_15_09_05_41_remaining.txt</dd>",
      "<b>9876</b><span>записей выполнено</span>",
      "<div class=\"figure alarm\"><b>3</b><span>записи с ошибкой</span>",
      "<div class=\"figure alarm\"><b>2466</b><span>записей осталось</span>",
      "<b>41</b><span>чтение без результата</span>",
      "<b>2</b><span>повторных входа</span>",
      "<span>среднее время страницы</span>",
      "<span>95-й процентиль времени страницы</span>",
  };
  for (const char* s : shown) EXPECT_NE(page.find(s), std::string::npos) << s;

  // Zero failures must lose the alarm class and take the plural form for 0; seven digits get two
  // separators.
  ReportRun big = sample_run();
  big.done = 1234567;
  big.failed = 0;
  const std::string grouped = report_html(big, {});
  EXPECT_NE(grouped.find("<b>1" + nbsp + "234" + nbsp + "567</b>"), std::string::npos);
  EXPECT_NE(grouped.find("<div class=\"figure\"><b>0</b><span>записей с ошибкой"),
            std::string::npos);

  // Mean and 95th percentile of the pages' times.
  std::vector<ReportRecord> timed(100);
  // Times of 1 to 100 seconds sum to 5050, so the mean is 50.50, and the nearest-rank 95th
  // percentile is the 95th value, 95.
  for (std::size_t i = 0; i < timed.size(); ++i) timed[i].seconds = static_cast<double>(i + 1);
  const std::string figures = report_html(sample_run(), timed);
  EXPECT_NE(figures.find("<b>50,50 с</b><span>среднее время страницы"), std::string::npos);
  EXPECT_NE(figures.find("<b>95,00 с</b><span>95-й процентиль"), std::string::npos);
  // No records: the mean must be 0, not the result of dividing by zero.
  EXPECT_NE(report_html(sample_run(), {}).find("<b>0,00 с</b><span>среднее"), std::string::npos);
}

TEST(ReportPage, EscapesWhatComesFromOutside) {
  // In the last case \xc3 opens a two-byte UTF-8 sequence but "(" cannot continue it, so that one
  // byte becomes "?" and the text after it stays.
  const struct {
    std::string raw;
    std::string shown;
  } cases[] = {
      {"<script>alert('x')</script>", "&lt;script&gt;alert(&#39;x&#39;)&lt;/script&gt;"},
      {"A&B \"кавычки\"", "A&amp;B &quot;кавычки&quot;"},
      {"Щука 'ёж' <Я>", "Щука &#39;ёж&#39; &lt;Я&gt;"},
      {"bad\xc3(utf-8", "bad?(utf-8"},
  };
  for (const auto& c : cases) {
    ReportRun run = sample_run();
    // The same raw text goes into many fields at once, so one page covers the title, the run's
    // list, the table, the failure article and the links.
    run.stop_reason = run.url = run.urltail = run.idlist = run.commandfile = run.ending = c.raw;
    run.started = c.raw;
    ReportRecord r;
    r.id = r.reason = r.started = c.raw;
    r.values = {c.raw, c.raw, c.raw};
    r.result = Result::failed;
    r.screenshot = c.raw + ".png";
    r.page_source = c.raw + ".html";
    const std::string page = report_html(run, {r});
    SCOPED_TRACE(c.raw);
    EXPECT_TRUE(utf8::is_valid(page));
    EXPECT_EQ(page.find("<script"), std::string::npos);
    EXPECT_EQ(page.find(c.raw), std::string::npos);
    EXPECT_NE(page.find("<title>Отчёт о работе Tarvik — " + c.shown + "</title>"),
              std::string::npos);
    EXPECT_NE(page.find("<td>" + c.shown + "</td>"), std::string::npos);  // ID, start, values
    EXPECT_EQ(occurrences(page, "<td>" + c.shown + "</td>"), 5u);
    EXPECT_NE(page.find("ID <code>" + c.shown + "</code>"), std::string::npos);
    EXPECT_NE(page.find("<p class=\"reason\">" + c.shown + "</p>"), std::string::npos);
    // Percent-encoded text holds nothing that HTML escaping changes, so the expected address needs
    // url_escape only; the title below takes the HTML form.
    EXPECT_NE(page.find("<img src=\"" + url_escape(c.raw + ".png") + "\""), std::string::npos);
    EXPECT_NE(page.find("<a href=\"" + url_escape(c.raw + ".html") + "\" title=\"" + c.shown +
                        ".html\">"),
              std::string::npos);
  }
}

TEST(ReportPage, ListsTheFailedRecordsWithTheirFiles) {
  std::vector<ReportRecord> records = sample_records(300);
  // The eighth record gets neither picture nor reason but keeps a page source, which covers both
  // fallback texts and a file link that stands alone.
  records[7].screenshot = "";  // a failure without a picture
  records[7].result = Result::failed;
  records[7].reason = "";
  records[7].page_source = "p7.html";
  const std::string page = report_html(sample_run(), records);
  std::size_t failures = 0;
  for (const ReportRecord& r : records) {
    if (r.result == Result::done) continue;
    ++failures;
    SCOPED_TRACE(r.id);
    // The paragraph must close right after the seconds, which also shows that these records get no
    // note about a second try.
    EXPECT_NE(
        page.find("ID <code>" + html_escape(r.id) + "</code></h3>\n<p class=\"meta\">Строка " +
                  std::to_string(r.line) + " · сессия " + std::to_string(r.session) + " · начало " +
                  r.started + " · " + seconds_text(r.seconds) + "</p>"),
        std::string::npos);
    if (!r.screenshot.empty()) {
      EXPECT_NE(page.find("<a class=\"thumb\" href=\"" + r.screenshot + "\"><img src=\"" +
                          r.screenshot + "\""),
                std::string::npos);
    }
    EXPECT_NE(page.find("<a href=\"" + r.page_source + "\""), std::string::npos);
  }
  // Articles and marked rows agree only while the failures stay within kReportFailuresShown and
  // the records within kReportRowsMax, as with these 300.
  EXPECT_EQ(occurrences(page, "<article class=\"failure\">"), failures);
  EXPECT_EQ(occurrences(page, "<tr class=\"f\">"), failures);
  EXPECT_NE(page.find("<div class=\"thumb none\">Снимка нет</div>"), std::string::npos);
  EXPECT_NE(page.find("<p class=\"reason\">Причина не записана</p>"), std::string::npos);
  EXPECT_NE(page.find("<span class=\"tag bad\">Остановка</span>ID <code>" + records.back().id),
            std::string::npos);

  // Default records count as done, so the section shows its note.
  EXPECT_NE(
      report_html(sample_run(), std::vector<ReportRecord>(3)).find("Ни одна запись не завершилась"),
      std::string::npos);

  // 205 failures against a cap of 200: five are left out, and the note counts all 205 and names
  // the failed-rows file.
  std::vector<ReportRecord> many(kReportFailuresShown + 5);
  for (ReportRecord& r : many) r.result = Result::failed;
  const std::string capped = report_html(sample_run(), many);
  EXPECT_EQ(occurrences(capped, "<article class=\"failure\">"), kReportFailuresShown);
  EXPECT_NE(capped.find("Показаны первые 200 из 205 записей с ошибкой; все они — в файле "
                        "2024_07_15_09_05_41_failed.txt."),
            std::string::npos);
}

TEST(ReportPage, CutsTheTableBeyondTwoThousandRows) {
  // 2000 is the last size shown whole and 2001 the first that is cut, with one row skipped. For
  // 123456 the second block starts after row 122456, so 122456 - 1000 = 121456 rows are skipped.
  const struct {
    std::size_t records;
    std::size_t rows;
    const char* note;  // the row that stands for the rest
  } cases[] = {
      {0, 0, nullptr},
      {15, 15, nullptr},
      {2000, 2000, nullptr},
      {2001, 2000, "… пропущено записей: 1 (с 1001-й по 1001-ю) …"},
      {10000, 2000, "… пропущено записей: 8000 (с 1001-й по 9000-ю) …"},
      {123456, 2000, "… пропущено записей: 121\u00a0456 (с 1001-й по 122\u00a0456-ю) …"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.records);
    std::vector<ReportRecord> records(c.records);
    for (std::size_t i = 0; i < records.size(); ++i) records[i].line = i + 1;
    const std::string page = report_html(sample_run(), records);
    EXPECT_EQ(record_rows(page), c.rows);
    const std::string table = records_table(page);
    if (!c.note) {
      EXPECT_EQ(table.find("class=\"gap\""), std::string::npos);
      continue;
    }
    EXPECT_NE(
        table.find("<tr class=\"gap\"><td colspan=\"10\">" + std::string(c.note) + "</td></tr>"),
        std::string::npos);
    EXPECT_NE(page.find("показаны первые 1000 и последние 1000"), std::string::npos);
    // The first and the last thousand, in end order.
    EXPECT_NE(table.find("<tr><td>1000</td>"), std::string::npos);
    // The opening row tag pins the match to the first column, since the line column holds the same
    // number here.
    EXPECT_EQ(table.find("<tr><td>1001</td>"), std::string::npos);
    // The second block starts at records - 999: for 2001 that is 1002, and 1001 must be missing.
    EXPECT_EQ(table.find("<tr><td>" + std::to_string(c.records - 1000) + "</td>"),
              std::string::npos);
    EXPECT_NE(table.find("<tr><td>" + std::to_string(c.records - 999) + "</td>"),
              std::string::npos);
    EXPECT_NE(table.find("<tr><td>" + std::to_string(c.records) + "</td>"), std::string::npos);
  }
}

TEST(ReportPage, ShowsTheFirstValuesOfARecord) {
  ReportRecord r;
  // The second value is 105 characters long and is cut to 80 plus an ellipsis. Five values with
  // three shown leave 2 for the note in the last cell.
  r.values = {"один", std::string(100, 'x') + "конец", "три", "четыре", "пять"};
  const std::string page = report_html(sample_run(), {r});
  EXPECT_NE(page.find("<td>один</td><td>" + std::string(80, 'x') +
                      "…</td><td>три <span "
                      "class=\"note\">(ещё 2)</span></td></tr>"),
            std::string::npos);
  EXPECT_EQ(page.find("четыре"), std::string::npos);
  // Missing values still get their empty cells, so the columns stay in line.
  r.values = {"только одно"};
  EXPECT_NE(report_html(sample_run(), {r}).find("<td>только одно</td><td></td><td></td></tr>"),
            std::string::npos);
}

TEST(ReportPage, TakesNothingFromOutside) {
  std::vector<ReportRecord> records = sample_records(120);
  // Names that would lead outside the report's folder if they were used as they are: with a
  // scheme, a host or an absolute path.
  const char* hostile[] = {
      "http://host/x.png", "https://host/x.png", "//host/x.png", "javascript:alert(1)",
      "/etc/passwd",       "C:\\x.png",          "file:///x"};
  for (std::size_t i = 0; i < std::size(hostile); ++i) {
    records[i].result = Result::failed;
    records[i].screenshot = hostile[i];
    records[i].page_source = hostile[i];
  }
  ReportRun run = sample_run();
  run.url = "https://host/page?id=";
  const std::string page = report_html(run, records);
  for (const char* banned : {"<script", "<link", "<iframe", "<object", "<embed", "<base", "@import",
                             "url(", "xlink:href", "srcset"})
    EXPECT_EQ(page.find(banned), std::string::npos) << banned;
  EXPECT_FALSE(std::regex_search(page, std::regex(" on[a-z]+="))) << "an event handler";
  // Collects link and picture addresses; each may hold only unreserved characters and percent
  // signs, which leaves no slash or colon to form a path or a scheme.
  const std::regex reference("(src|href)=\"([^\"]*)\"");
  std::size_t references = 0;
  for (auto it = std::sregex_iterator(page.begin(), page.end(), reference);
       it != std::sregex_iterator(); ++it) {
    const std::string target = (*it)[2];
    ++references;
    EXPECT_TRUE(std::regex_match(target, std::regex("[A-Za-z0-9._~%-]+"))) << target;
  }
  // Each hostile record is among the first failures and yields four references: the picture, the
  // link around it and two file links. The lower bound makes sure the expression matched
  // something.
  EXPECT_GE(references, 3 * std::size(hostile));
}

TEST(ReportPage, StaysSmallForTenThousandRecords) {
  // The caps of 200 articles and 2000 rows are what keep the heavy set under the limit: 10000
  // reasons of 300 bytes alone would take 3,000,000.
  std::vector<ReportRecord> heavy = sample_records(10000);
  for (ReportRecord& r : heavy) {
    r.result = Result::failed;
    r.reason = std::string(300, 'r');
    for (std::string& v : r.values) v = std::string(200, 'v') + "ж";
    r.screenshot = "2024_07_15_09_05_41_error_" + std::to_string(r.line) + ".png";
  }
  const struct {
    const char* what;
    std::vector<ReportRecord> records;
  } cases[] = {
      {"a usual batch", sample_records(10000)},
      {"every record failed, long values and reasons", heavy},
  };
  for (const auto& c : cases)
    EXPECT_LT(report_html(sample_run(), c.records).size(), 2000000u) << c.what;
}

TEST(ReportPage, ShowsARecordDoneOnItsSecondTryAsDone) {
  // A passes at once, B passes on its second try and C fails twice; the first_ fields are set on B
  // alone.
  ReportRecord first, again, failed_twice;
  first.line = 1;
  first.id = "A";
  again.line = 2;
  again.id = "B";
  again.tries = 2;
  again.first_reason = "Ошибка поиска XPATH: //button[@id=\"save\"]";
  again.first_screenshot = "x_error_2.png";
  again.first_page_source = "x_error_2.html";
  failed_twice.line = 3;
  failed_twice.id = "C";
  failed_twice.tries = 2;
  failed_twice.result = Result::failed;
  failed_twice.reason = "второй раз";
  ReportRun run = sample_run();
  run.done = 2;
  run.failed = 1;
  run.not_reached = 0;
  const std::string page = report_html(run, {first, again, failed_twice});
  EXPECT_EQ(record_rows(page), 3u);
  EXPECT_EQ(occurrences(records_table(page), "<tr class=\"f\">"), 1u);
  EXPECT_NE(page.find("<td>2</td><td>B</td><td>1</td><td></td><td>0,00 с</td>"
                      "<td>готово со второй попытки</td>"),
            std::string::npos);
  EXPECT_NE(page.find("<td>ошибка и при второй попытке</td>"), std::string::npos);
  // Among the failures only the record that failed twice.
  const std::size_t failures = page.find("<section id=\"failures\">");
  const std::size_t retried = page.find("<section id=\"retried\">");
  ASSERT_NE(retried, std::string::npos);
  // Cuts the page from one section to the next, which works because the failures come before the
  // retried records.
  const std::string failures_part = page.substr(failures, retried - failures);
  EXPECT_EQ(occurrences(failures_part, "<article"), 1u);
  EXPECT_NE(failures_part.find("ID <code>C</code>"), std::string::npos);
  EXPECT_NE(failures_part.find(" · вторая попытка</p>"), std::string::npos);
  const std::string retried_part = page.substr(retried, page.find("</section>", retried) - retried);
  EXPECT_EQ(occurrences(retried_part, "<article"), 1u);
  EXPECT_NE(retried_part.find("<span class=\"tag ok\">Со второй попытки</span>ID <code>B</code>"),
            std::string::npos);
  EXPECT_NE(retried_part.find("<p class=\"reason\">Ошибка поиска XPATH: "
                              "//button[@id=&quot;save&quot;]</p>"),
            std::string::npos);
  EXPECT_NE(retried_part.find("<img src=\"x_error_2.png\""), std::string::npos);
  EXPECT_NE(retried_part.find("<a href=\"x_error_2.html\""), std::string::npos);
  // The tiles: two done, one of them on its second try, one failed, nothing left.
  EXPECT_NE(page.find("<b>2</b><span>записи выполнены</span>"), std::string::npos);
  EXPECT_NE(page.find("<b>1</b><span>выполнена со второй попытки</span>"), std::string::npos);
  EXPECT_NE(page.find("<b>1</b><span>запись с ошибкой</span>"), std::string::npos);
  EXPECT_NE(page.find("<div class=\"figure\"><b>0</b><span>записей осталось</span>"),
            std::string::npos);
  EXPECT_NE(page.find("Всего 3\u00a0записи."), std::string::npos);
  // Without a second try there is no such section nor tile.
  const std::string plain = report_html(run, {first});
  EXPECT_EQ(plain.find("id=\"retried\""), std::string::npos);
  EXPECT_EQ(plain.find("со второй попытки</span>"), std::string::npos);
}

TEST(ReportPage, NoTableCellBreaksInsideAWord) {
  const std::string page = report_html(sample_run(), sample_records(3));
  // A cell wraps at spaces only; a table wider than the window scrolls in its own box.
  EXPECT_FALSE(std::regex_search(
      page, std::regex("[}\\n,](td|th|table)[^{]*\\{[^}]*(overflow-wrap:anywhere|word-break)")));
  EXPECT_NE(page.find(".scroll{overflow-x:auto}"), std::string::npos);
  EXPECT_NE(page.find("<div class=\"scroll\">\n<table id=\"records\">"), std::string::npos);
}

// Sample pages for the end-to-end check, which renders them in the browser: written only where
// asked for.
void write_sample(const char* variable, std::size_t n) {
  // GTEST_SKIP and ASSERT_TRUE return from the function they stand in, so this helper has to
  // return void.
  const char* path = std::getenv(variable);
  if (!path || !*path) GTEST_SKIP() << variable << " is not set";
  std::vector<ReportRecord> records = sample_records(n);
  // The screenshots' names that the check writes beside the page: one that needs escaping.
  for (ReportRecord& r : records)
    if (!r.screenshot.empty()) {
      // A "#" left as it is would start a fragment and cut the name short, and the space and the
      // Cyrillic letters need encoding too.
      r.screenshot = "снимок ошибки #" + std::to_string(r.line) + ".png";
      r.page_source = "снимок ошибки #" + std::to_string(r.line) + ".html";
    }
  ReportRun run = sample_run();
  run.done = run.failed = 0;
  // Anything not done counts as failed here, so the two counters add up to n.
  for (const ReportRecord& r : records) ++(r.result == Result::done ? run.done : run.failed);
  // The list is 25 longer than the records, matching not_reached: 240 records give 265 IDs.
  run.id_count = static_cast<long long>(n) + 25;
  run.not_reached = 25;
  // Binary mode keeps the line ends as they are on Windows.
  std::ofstream out(path, std::ios::binary);
  out << report_html(run, records);
  ASSERT_TRUE(out.good()) << path;
}

// 240 records fit the table and the chart one by one.
TEST(ReportSample, WritesTheSmallSample) { write_sample("TARVIK_REPORT_SAMPLE", 240); }

// 10000 records go beyond both limits, so this page shows the chart's buckets and the cut table.
TEST(ReportSample, WritesTheLargeSample) { write_sample("TARVIK_REPORT_SAMPLE_LARGE", 10000); }

}  // namespace
