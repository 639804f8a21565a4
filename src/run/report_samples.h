#pragma once
// Sample runs and records for the report's tests, and ways to look into a page they gave.

#include <cmath>
#include <string>
#include <vector>

#include "run/report_model.h"

namespace report_samples {

using Result = ReportRecord::Result;

inline ReportRun sample_run() {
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
inline std::vector<ReportRecord> sample_records(std::size_t n) {
  std::vector<ReportRecord> records;
  for (std::size_t i = 0; i < n; ++i) {
    ReportRecord r;
    r.line = i % 2 ? i : i + 2;  // two sessions: neighbours end in either order
    r.id = "ДОГ-" + std::to_string(100000 + i * 7) + (i % 5 == 0 ? " <&\"'>" : "");
    r.session = static_cast<int>(i % 2) + 1;
    const std::size_t t = 9 * 3600 + 5 * 60 + 41 + i * 2;
    const auto two = [](std::size_t v) { return (v < 10 ? "0" : "") + std::to_string(v); };
    r.started = two(t / 3600 % 24) + ":" + two(t / 60 % 60) + ":" + two(t % 60);
    r.seconds = 1.2 + 0.6 * std::sin(static_cast<double>(i) / 40) +
                static_cast<double>(i % 7) / 10 + (i % 250 == 0 ? 4.0 : 0.0);
    r.values = {"Иванов Иван Иванович", "ООО «Ромашка» & партнёры",
                std::to_string(i * 13 % 1000) + ",50", "активен", "2024-07-15"};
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

inline std::size_t occurrences(const std::string& text, const std::string& what) {
  std::size_t n = 0;
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

inline std::string records_table(const std::string& page) {
  const std::size_t from = page.find("<table id=\"records\">");
  const std::size_t to = page.find("</table>", from);
  return from == std::string::npos ? "" : page.substr(from, to - from);
}

// Rows of the all-records table that stand for a record.
inline std::size_t record_rows(const std::string& page) {
  const std::string table = records_table(page);
  return occurrences(table, "<tr><td>") + occurrences(table, "<tr class=\"f\"><td>");
}

}  // namespace report_samples
