/*
 * Checks the run report by building a ReportRun and a list of ReportRecord in memory, passing both
 * to report_html and searching the returned page for exact pieces of HTML. Two sample builders
 * supply fixed data, so expected strings can be written out literally, and tests change fields of
 * their own copies to reach an edge case. percentile, chart_marks and the text helpers are also
 * called directly. The last two tests write whole pages to disk, and only when an environment
 * variable names the path.
 */
#include "run/report.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <limits>
#include <regex>

#include "platform/utf8.h"

namespace {

using Result = ReportRecord::Result;

// Tests search the page for these literals, so a change here must be made there too. The numbers
// agree with one another: 9876 done, 3 failed and 2466 not reached make the 12345 IDs, and 7881
// seconds is the 2:11:21 between start and end.
ReportRun sample_run() {
  ReportRun run;
  run.started = "2024-07-15 09:05:41";
  run.ended = "2024-07-15 11:17:02";
  run.seconds = 7881;
  run.ending = "Процесс прерван критической ошибкой";
  run.exit_status = 1;
  run.stop_reason = "Не найден элемент //button[@id='save'] за 30 с";
  run.url = "https://crm.example/card?id=";
  run.urltail = "&tab=main";
  run.idlist = "ids.txt";
  run.id_count = 12345;
  run.commandfile = "commands.txt";
  run.sessions = 2;
  run.done = 9876;
  run.failed = 3;
  run.not_reached = 2466;
  run.reads_not_found = 41;
  run.logins_renewed = 2;
  run.failed_file = "2024_07_15_09_05_41_failed.txt";
  run.remaining_file = "2024_07_15_09_05_41_remaining.txt";
  return run;
}

// `n` records as several sessions end them: page times from a fixed formula, every 97th record
// failed, the last one stopped the run.
std::vector<ReportRecord> sample_records(std::size_t n) {
  std::vector<ReportRecord> records;
  for (std::size_t i = 0; i < n; ++i) {
    ReportRecord r;
    // An odd i keeps its number and an even one takes i + 2, so the lines run 2, 1, 4, 3. They
    // stay unique, but for an odd n the last record's line is n + 1.
    r.line = i % 2 ? i : i + 2;  // two sessions: neighbours end in either order
    // Every fifth ID carries the five characters that html_escape replaces, so a search for an ID
    // must escape it first unless its index is known not to be a multiple of five.
    r.id = "ДОГ-" + std::to_string(100000 + i * 7) + (i % 5 == 0 ? " <&\"'>" : "");
    r.session = static_cast<int>(i % 2) + 1;
    // Seconds since midnight, from the run's own start at 09:05:41 and two more for each record:
    // record 10 starts at 09:06:01.
    const std::size_t t = 9 * 3600 + 5 * 60 + 41 + i * 2;
    const auto two = [](std::size_t v) { return (v < 10 ? "0" : "") + std::to_string(v); };
    r.started = two(t / 3600 % 24) + ":" + two(t / 60 % 60) + ":" + two(t % 60);
    // A slow wave between 0.6 and 1.8, a small step from i % 7 and a 4-second spike at every 250th
    // record. Nothing is random, so two calls with the same n give the same times.
    r.seconds = 1.2 + 0.6 * std::sin(static_cast<double>(i) / 40) +
                static_cast<double>(i % 7) / 10 + (i % 250 == 0 ? 4.0 : 0.0);
    r.values = {"Иванов Иван Иванович", "ООО «Ромашка» & партнёры",
                std::to_string(i * 13 % 1000) + ",50", "активен", "2024-07-15"};
    // The last record is the stop even where its index also fits the formula. For n = 300, indexes
    // 50, 147 and 244 fail and 299 stops; for n = 1 the only record is the stop.
    if (i % 97 == 50 || i + 1 == n) {
      r.result = i + 1 == n ? Result::stopped : Result::failed;
      r.reason = "Не найден элемент //input[@name=\"sum\"] за 10 с";
      r.screenshot = "2024_07_15_09_05_41_error_" + std::to_string(r.line) + ".png";
      r.page_source = "2024_07_15_09_05_41_error_" + std::to_string(r.line) + ".html";
      r.seconds += 10;
    }
    records.push_back(r);
  }
  return records;
}

// The search moves on by one character after a match, so overlapping matches count too.
std::size_t occurrences(const std::string& text, const std::string& what) {
  std::size_t n = 0;
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// Gives the text from the opening tag up to, but not including, the closing one, or an empty
// string when the page has no such table. Row checks use it so that matches elsewhere on the page
// do not count.
std::string records_table(const std::string& page) {
  const std::size_t from = page.find("<table id=\"records\">");
  const std::size_t to = page.find("</table>", from);
  return from == std::string::npos ? "" : page.substr(from, to - from);
}

// Rows of the all-records table that stand for a record.
std::size_t record_rows(const std::string& page) {
  // Failed rows have class "f" and the others no class. The row that stands for omitted records
  // has class "gap", so neither pattern counts it.
  const std::string table = records_table(page);
  return occurrences(table, "<tr><td>") + occurrences(table, "<tr class=\"f\"><td>");
}

// The nearest rank is position ceil(p / 100 * count) in sorted order, not a mean of two
// neighbours. For four values p 25 gives rank 1, while p 26 gives 1.04 and so rank 2.
TEST(ReportPercentile, TakesTheNearestRank) {
  std::vector<double> one_to_hundred;
  // Filled downwards so that the input is unsorted: taking the 95th element as it stands would
  // give 6 instead of 95.
  for (int i = 100; i >= 1; --i) one_to_hundred.push_back(i);
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const struct {
    const char* what;
    std::vector<double> values;
    double p;
    double expected;
  } cases[] = {
      {"none", {}, 95, 0},
      {"one", {7.5}, 95, 7.5},
      {"one, p 0", {7.5}, 0, 7.5},
      {"several, median", {3, 1, 2}, 50, 2},
      {"several, p 0 is the smallest", {3, 1, 2}, 0, 1},
      {"several, p 100 is the largest", {3, 1, 2}, 100, 3},
      {"several, p 95", {3, 1, 2}, 95, 3},
      {"a quarter of four", {4, 3, 2, 1}, 25, 1},
      {"just past a quarter of four", {4, 3, 2, 1}, 26, 2},
      {"p 95 of 1..100", one_to_hundred, 95, 95},
      {"p 50 of 1..100", one_to_hundred, 50, 50},
      {"p 99 of 1..100", one_to_hundred, 99, 99},
      {"p beyond 100 is the largest", one_to_hundred, 150, 100},
      {"what is no number is left out", {nan, 2, 1}, 100, 2},
  };
  for (const auto& c : cases) EXPECT_EQ(percentile(c.values, c.p), c.expected) << c.what;
}

TEST(ReportText, EscapesForHtml) {
  // Some literals are split in two because a hex escape swallows the hex digits after it, and "b"
  // is one. The NUL case passes a length, since the string would otherwise end at the NUL. Each
  // undecodable byte gives its own "?", so "\xc0\xaf" becomes two.
  const struct {
    std::string text;
    std::string expected;
  } cases[] = {
      {"", ""},
      {"A-17", "A-17"},
      {"<b>&amp;</b>", "&lt;b&gt;&amp;amp;&lt;/b&gt;"},
      {"\"x\" 'y'", "&quot;x&quot; &#39;y&#39;"},
      {"Иванов & сын", "Иванов &amp; сын"},
      {"«ёлка» 😀", "«ёлка» 😀"},
      {"a\xff"
       "b\xd0",
       "a?b?"},            // malformed UTF-8
      {"\xc0\xaf", "??"},  // an overlong "/"
      {"a\x01"
       "b\tc\nd",
       "a?b\tc\nd"},  // control characters but tab and line end
      {std::string("a\0b", 3), "a?b"},
  };
  for (const auto& c : cases) EXPECT_EQ(html_escape(c.text), c.expected) << c.text;
}

// Encoding works on bytes, so one Cyrillic letter becomes two escapes. Dots pass unchanged; it is
// the encoded slash that keeps "../up.png" a single path segment.
TEST(ReportText, PercentEncodesFileNames) {
  const struct {
    std::string name;
    std::string expected;
  } cases[] = {
      {"2024_07_15_09_05_41_error_12.png", "2024_07_15_09_05_41_error_12.png"},
      {"a b#1?.png", "a%20b%231%3F.png"},
      {"ошибка.png", "%D0%BE%D1%88%D0%B8%D0%B1%D0%BA%D0%B0.png"},
      {"x\"'<>&.html", "x%22%27%3C%3E%26.html"},
      {"../up.png", "..%2Fup.png"},
      {"//host/x.png", "%2F%2Fhost%2Fx.png"},
      {"http://host/x.png", "http%3A%2F%2Fhost%2Fx.png"},
      {"C:\\x.png", "C%3A%5Cx.png"},
      {"a\xff.png", "a%FF.png"},
  };
  for (const auto& c : cases) EXPECT_EQ(url_escape(c.name), c.expected) << c.name;
}

TEST(ReportText, WritesSecondsWithADecimalComma) {
  // Rounding may reach 60,00 without turning into minutes, and NaN is written as zero.
  const struct {
    double seconds;
    const char* text;
  } cases[] = {
      {0, "0,00 с"},       {1.234, "1,23 с"},   {1.236, "1,24 с"},        {0.5, "0,50 с"},
      {59.999, "60,00 с"}, {125.4, "125,40 с"}, {std::nan(""), "0,00 с"}, {-1.5, "-1,50 с"},
  };
  for (const auto& c : cases) EXPECT_EQ(seconds_text(c.seconds), c.text) << c.seconds;
}

TEST(ReportPage, ShowsTheRunAndItsCounts) {
  // Only 40 records are passed while the page must show 9876 done: the counts come from the run's
  // fields, and the page times from the records.
  const std::string page = report_html(sample_run(), sample_records(40));
  const std::string nbsp = "\u00a0";
  // Digits are grouped from five upwards, so 12345 is searched with a no-break space and 9876
  // without.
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
      "<div class=\"figure alarm\"><b>3</b><span>записей с ошибкой</span>",
      "<div class=\"figure alarm\"><b>2466</b><span>не обработано</span>",
      "<b>41</b><span>чтений без результата</span>",
      "<b>2</b><span>повторных входов</span>",
      "<span>среднее время страницы</span>",
      "<span>95-й процентиль времени страницы</span>",
  };
  for (const char* s : shown) EXPECT_NE(page.find(s), std::string::npos) << s;

  ReportRun big = sample_run();
  big.done = 1234567;
  // With no failures the figure must lose its "alarm" class, which the sample's 3 failures give it
  // above.
  big.failed = 0;
  const std::string grouped = report_html(big, {});
  EXPECT_NE(grouped.find("<b>1" + nbsp + "234" + nbsp + "567</b>"), std::string::npos);
  EXPECT_NE(grouped.find("<div class=\"figure\"><b>0</b><span>записей с ошибкой"),
            std::string::npos);

  // Mean and 95th percentile of the pages' times.
  std::vector<ReportRecord> timed(100);
  // The times 1 to 100 add up to 5050, so the mean is 50.5, and the 95th of them is 95.
  for (std::size_t i = 0; i < timed.size(); ++i) timed[i].seconds = static_cast<double>(i + 1);
  const std::string figures = report_html(sample_run(), timed);
  EXPECT_NE(figures.find("<b>50,50 с</b><span>среднее время страницы"), std::string::npos);
  EXPECT_NE(figures.find("<b>95,00 с</b><span>95-й процентиль"), std::string::npos);
  // An empty list must give zero rather than the NaN of dividing 0 by 0.
  EXPECT_NE(report_html(sample_run(), {}).find("<b>0,00 с</b><span>среднее"), std::string::npos);
}

TEST(ReportPage, EscapesWhatComesFromOutside) {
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
    // One raw text fills many fields at once, so a single place that forgets to escape it lets the
    // search for c.raw below succeed and fails the test.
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
    // One malformed byte copied through would make the whole page invalid UTF-8.
    EXPECT_TRUE(utf8::is_valid(page));
    EXPECT_EQ(page.find("<script"), std::string::npos);
    EXPECT_EQ(page.find(c.raw), std::string::npos);
    EXPECT_NE(page.find("<title>Отчёт о работе Tarvik — " + c.shown + "</title>"),
              std::string::npos);
    EXPECT_NE(page.find("<td>" + c.shown + "</td>"), std::string::npos);  // ID, start, values
    // Two cells for the ID and the start time and three for the values. The exact count catches a
    // single unescaped cell, which the find above would miss because its first match satisfies it.
    EXPECT_EQ(occurrences(page, "<td>" + c.shown + "</td>"), 5u);
    EXPECT_NE(page.find("ID <code>" + c.shown + "</code>"), std::string::npos);
    EXPECT_NE(page.find("<p class=\"reason\">" + c.shown + "</p>"), std::string::npos);
    // The same file name appears in two encodings: percent-encoded in src and href, HTML-escaped
    // in the title.
    EXPECT_NE(page.find("<img src=\"" + url_escape(c.raw + ".png") + "\""), std::string::npos);
    EXPECT_NE(page.find("<a href=\"" + url_escape(c.raw + ".html") + "\" title=\"" + c.shown +
                        ".html\">"),
              std::string::npos);
  }
}

TEST(ReportPage, ListsTheFailedRecordsWithTheirFiles) {
  std::vector<ReportRecord> records = sample_records(300);
  // Index 7 is not a failure in the sample, so this makes five: 7, 50, 147, 244 and 299. Without a
  // picture or a reason it reaches the two fallback texts checked below.
  records[7].screenshot = "";  // a failure without a picture
  records[7].result = Result::failed;
  records[7].reason = "";
  records[7].page_source = "p7.html";
  const std::string page = report_html(sample_run(), records);
  std::size_t failures = 0;
  for (const ReportRecord& r : records) {
    // The record that stopped the run is listed with the failures, so the test is for "not done"
    // rather than for "failed".
    if (r.result == Result::done) continue;
    ++failures;
    SCOPED_TRACE(r.id);
    EXPECT_NE(
        page.find("ID <code>" + html_escape(r.id) + "</code></h3>\n<p class=\"meta\">Строка " +
                  std::to_string(r.line) + " · сессия " + std::to_string(r.session) + " · начало " +
                  r.started + " · " + seconds_text(r.seconds) + "</p>"),
        std::string::npos);
    if (!r.screenshot.empty()) {
      // The names can be compared as they are, since they hold only characters that url_escape
      // leaves alone.
      EXPECT_NE(page.find("<a class=\"thumb\" href=\"" + r.screenshot + "\"><img src=\"" +
                          r.screenshot + "\""),
                std::string::npos);
    }
    EXPECT_NE(page.find("<a href=\"" + r.page_source + "\""), std::string::npos);
  }
  EXPECT_EQ(occurrences(page, "<article class=\"failure\">"), failures);
  // 300 records fit in the table uncut, so its marked rows must equal the articles in number.
  EXPECT_EQ(occurrences(page, "<tr class=\"f\">"), failures);
  EXPECT_NE(page.find("<div class=\"thumb none\">Снимка нет</div>"), std::string::npos);
  EXPECT_NE(page.find("<p class=\"reason\">Причина не записана</p>"), std::string::npos);
  // The last index, 299, is no multiple of five, so this ID has nothing to escape.
  EXPECT_NE(page.find("<span class=\"tag bad\">Остановка</span>ID <code>" + records.back().id),
            std::string::npos);

  // Relies on a default-constructed record counting as done.
  EXPECT_NE(
      report_html(sample_run(), std::vector<ReportRecord>(3)).find("Ни одна запись не завершилась"),
      std::string::npos);

  // Five beyond the limit. The message below spells out 200 and 205, so changing the constant
  // means changing that text as well.
  std::vector<ReportRecord> many(kReportFailuresShown + 5);
  for (ReportRecord& r : many) r.result = Result::failed;
  const std::string capped = report_html(sample_run(), many);
  EXPECT_EQ(occurrences(capped, "<article class=\"failure\">"), kReportFailuresShown);
  EXPECT_NE(capped.find("Показаны первые 200 из 205 записей с ошибкой; все они — в файле "
                        "2024_07_15_09_05_41_failed.txt."),
            std::string::npos);
}

TEST(ReportChart, BucketsTheMarksBeyondTheLimitAndKeepsTheFailures) {
  // The sizes sit on both sides of the limit: 2000 is the last to keep a mark per record and 2001
  // the first to be bucketed.
  for (const std::size_t n : {0u, 1u, 10u, 2000u, 2001u, 4999u, 10000u}) {
    SCOPED_TRACE(n);
    std::vector<ReportRecord> records = sample_records(n);
    std::size_t failures = 0;
    for (const ReportRecord& r : records) failures += r.result != Result::done;
    const std::vector<ChartMark> marks = chart_marks(records, 2000);
    EXPECT_LE(marks.size(), 2000u);
    std::size_t counted = 0, failed_counted = 0;
    for (const ChartMark& m : marks) {
      counted += m.count;
      if (m.failed) failed_counted += m.count;
      EXPECT_LE(m.y_min, m.y);
      EXPECT_LE(m.y, m.y_max);
    }
    // Bucketing may merge records but not lose or repeat them: the marks' counts add up to n, and
    // those of the failed marks to the number of failures.
    EXPECT_EQ(counted, n);
    EXPECT_EQ(failed_counted, failures);
    if (n <= 2000) {
      // An assertion that ends the test, since the loop below indexes marks by record number.
      ASSERT_EQ(marks.size(), n);
      for (std::size_t i = 0; i < n; ++i) {
        EXPECT_EQ(marks[i].x, static_cast<double>(i + 1));
        EXPECT_EQ(marks[i].y, records[i].seconds);
        EXPECT_EQ(marks[i].count, 1u);
        EXPECT_EQ(marks[i].failed, records[i].result != Result::done);
      }
    } else {
      // At least half of the allowed marks must be used, so that buckets do not get coarser than
      // the limit requires.
      EXPECT_GE(marks.size(), 1000u);
      // Each failure is a failed mark's own, or shares it with the failures near it.
      for (std::size_t i = 0; i < n; ++i) {
        if (records[i].result == Result::done) continue;
        // A failed mark may stand less than n / 1000 positions away, which is 10 for 10000
        // records, and its range must include the record's exact time.
        const double x = static_cast<double>(i + 1), s = records[i].seconds;
        bool kept = false;
        for (const ChartMark& m : marks)
          kept |= m.failed && std::abs(m.x - x) < n / 1000.0 && m.y_min <= s && s <= m.y_max;
        EXPECT_TRUE(kept) << "record " << i + 1;
      }
    }
  }

  // One failure among ten thousand fast pages keeps its own place and time.
  std::vector<ReportRecord> quiet(10000);
  for (ReportRecord& r : quiet) r.seconds = 1;
  // At 0.5 s it is faster than its neighbours at 1 s, so a bucket that kept only its slowest page
  // would drop it. Index 4321 is position 4322, as x counts from 1.
  quiet[4321].result = Result::failed;
  quiet[4321].seconds = 0.5;
  std::size_t failed_marks = 0;
  for (const ChartMark& m : chart_marks(quiet, 2000)) {
    if (!m.failed) continue;
    ++failed_marks;
    EXPECT_EQ(m.x, 4322);
    EXPECT_EQ(m.y, 0.5);
    EXPECT_EQ(m.count, 1u);
  }
  EXPECT_EQ(failed_marks, 1u);
}

TEST(ReportChart, DrawsOnePathPerKindOfMark) {
  // One record is the stop alone, so there is no blue path; 300 records give both colours; 10000
  // exceed the 2000 marks and add the bars.
  for (const std::size_t n : {1u, 300u, 10000u}) {
    SCOPED_TRACE(n);
    const std::string page = report_html(sample_run(), sample_records(n));
    const std::size_t from = page.find("<svg"), to = page.find("</svg>");
    // Must end the test on failure, because substr throws when its start is npos.
    ASSERT_NE(from, std::string::npos);
    const std::string svg = page.substr(from, to - from);
    EXPECT_EQ(occurrences(svg, "stroke=\"#d62828\""), 1u) << "the failed records' dots";
    EXPECT_EQ(occurrences(svg, "stroke=\"#2b6cb0\""), n > 1 ? 1u : 0u) << "the others' dots";
    EXPECT_EQ(occurrences(svg, "stroke=\"#90b4de\""), n > 2000 ? 1u : 0u) << "the buckets' bars";
    // The size bound holds for 10000 records too, which needs the marks to be limited.
    EXPECT_LT(svg.size(), 120000u);
  }
  EXPECT_NE(report_html(sample_run(), {}).find("Ни одной записи не обработано."),
            std::string::npos);
}

TEST(ReportPage, CutsTheTableBeyondTwoThousandRows) {
  // Beyond 2000 records the first and last 1000 stay. For 10000 that leaves out 1001 to 9000,
  // which is 8000; for 2001 just the one record 1001.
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
    // The line equals the position, so the first cell of a row tells which record it is.
    for (std::size_t i = 0; i < records.size(); ++i) records[i].line = i + 1;
    const std::string page = report_html(sample_run(), records);
    EXPECT_EQ(record_rows(page), c.rows);
    const std::string table = records_table(page);
    // Handled before std::string(c.note) below, which must not be given a null pointer.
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
    EXPECT_EQ(table.find("<tr><td>1001</td>"), std::string::npos);
    // Checks both sides of the second cut: for 10000 records, 9000 is the last one left out and
    // 9001 the first one shown again.
    EXPECT_EQ(table.find("<tr><td>" + std::to_string(c.records - 1000) + "</td>"),
              std::string::npos);
    EXPECT_NE(table.find("<tr><td>" + std::to_string(c.records - 999) + "</td>"),
              std::string::npos);
    EXPECT_NE(table.find("<tr><td>" + std::to_string(c.records) + "</td>"), std::string::npos);
  }
}

TEST(ReportPage, ShowsTheFirstValuesOfARecord) {
  ReportRecord r;
  // Three of the five values are shown, which leaves the "2" in the note. The long one is cut to
  // 80 characters before its ending.
  r.values = {"один", std::string(100, 'x') + "конец", "три", "четыре", "пять"};
  const std::string page = report_html(sample_run(), {r});
  EXPECT_NE(page.find("<td>один</td><td>" + std::string(80, 'x') +
                      "…</td><td>три <span "
                      "class=\"note\">(ещё 2)</span></td></tr>"),
            std::string::npos);
  EXPECT_EQ(page.find("четыре"), std::string::npos);
  // Missing values still get empty cells, so each row keeps the same number of columns.
  r.values = {"только одно"};
  EXPECT_NE(report_html(sample_run(), {r}).find("<td>только одно</td><td></td><td></td></tr>"),
            std::string::npos);
}

TEST(ReportPage, TakesNothingFromOutside) {
  std::vector<ReportRecord> records = sample_records(120);
  // Each of these would lead out of the report's folder if it reached src or href unencoded.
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
  const std::regex reference("(src|href)=\"([^\"]*)\"");
  std::size_t references = 0;
  for (auto it = std::sregex_iterator(page.begin(), page.end(), reference);
       it != std::sregex_iterator(); ++it) {
    const std::string target = (*it)[2];
    ++references;
    // The pattern has no "/" or ":", so a target can name neither a folder nor a scheme, and "+"
    // rejects an empty one.
    EXPECT_TRUE(std::regex_match(target, std::regex("[A-Za-z0-9._~%-]+"))) << target;
  }
  // Each hostile record gives three references: the picture's link, the picture itself and the
  // page source. This also keeps the loop from passing with nothing to check.
  EXPECT_GE(references, 3 * std::size(hostile));
}

TEST(ReportPage, StaysSmallForTenThousandRecords) {
  // The worst case for size: the reasons alone would take 3,000,000 bytes if all were written out,
  // so the limit below holds only while the page cuts its lists.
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

// Sample pages for the end-to-end check, which renders them in the browser: written only where
// asked for.
void write_sample(const char* variable, std::size_t n) {
  const char* path = std::getenv(variable);
  // The skip macro returns from this function, and the calling tests do nothing after it, so no
  // file is touched.
  if (!path || !*path) GTEST_SKIP() << variable << " is not set";
  std::vector<ReportRecord> records = sample_records(n);
  // The screenshots' names that the check writes beside the page: one that needs escaping.
  for (ReportRecord& r : records)
    if (!r.screenshot.empty()) {
      r.screenshot = "снимок ошибки #" + std::to_string(r.line) + ".png";
      r.page_source = "снимок ошибки #" + std::to_string(r.line) + ".html";
    }
  ReportRun run = sample_run();
  // Recounted from the records so that the page's figures match its rows; the stop counts as
  // failed. For n = 240 that is 237 done and 3 failed, which with 25 not reached makes 265 IDs.
  run.done = run.failed = 0;
  for (const ReportRecord& r : records) ++(r.result == Result::done ? run.done : run.failed);
  run.id_count = static_cast<long long>(n) + 25;
  run.not_reached = 25;
  // Binary mode keeps line ends as they were generated on every platform. A path that cannot be
  // opened sets the stream's fail state, which the assertion reports.
  std::ofstream out(path, std::ios::binary);
  out << report_html(run, records);
  ASSERT_TRUE(out.good()) << path;
}

TEST(ReportSample, WritesTheSmallSample) { write_sample("TARVIK_REPORT_SAMPLE", 240); }

// Large enough for the bucketed chart and the cut table, which the 240 records of the small sample
// do not reach.
TEST(ReportSample, WritesTheLargeSample) { write_sample("TARVIK_REPORT_SAMPLE_LARGE", 10000); }

}  // namespace
