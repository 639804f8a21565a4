#include "run/end_writer.h"

#include <gtest/gtest.h>

namespace {

// The end's I/O as a list of what was done, in order.
struct Recorded : EndEdges {
  std::vector<std::string> calls;
  bool stop_at_once_meanwhile = false;  // a stop at once comes while the files are written
  bool taken_over = false;              // and takes the last entry over
  std::string failed_file(const std::vector<FailedRow>& rows) override {
    calls.push_back("failed file");
    return rows.empty() ? "" : "s_failed.txt";
  }
  std::pair<std::string, std::size_t> resume_file(const std::vector<ResumeRows>&) override {
    calls.push_back("resume file");
    return {"s_remaining.txt", 2};
  }
  void summary(bool stopped, EndMode) override {
    calls.push_back(stopped ? "summary (stopped)" : "summary");
  }
  void report(const RunOutcome& o) override {
    calls.push_back("report " + std::to_string(o.exit_status) + " " + o.ending);
  }
  EndMode files_written(const EndRecord&, EndMode mode) override {
    return stop_at_once_meanwhile ? EndMode::at_once : mode;
  }
  void alerts(const std::vector<std::string>& texts, EndMode mode) override {
    std::string all;
    for (const std::string& t : texts) all += "|" + t;
    calls.push_back((mode == EndMode::at_once ? "alerts at once " : "alerts ") + all);
  }
  void end_remote_sessions(EndMode mode) override {
    calls.push_back(mode == EndMode::at_once ? "remote ended at once" : "remote ended");
  }
  bool final_entry_is_ours() override { return !taken_over; }
  void final_entry(bool is_error, int session, const std::string& text) override {
    calls.push_back(std::string(is_error ? "ERROR " : "INFO ") +
                    (session > 0 ? "[" + std::to_string(session) + "] " : "") + text);
  }
};

EndRecord record(EndRecord::Kind kind, bool resume, bool failed) {
  EndRecord r;
  r.kind = kind;
  r.list_walked = true;
  if (resume) r.resume.push_back(ResumeRows{});
  if (failed) r.failed.push_back(FailedRow{});
  r.alerts = {"a1", "a2"};
  if (kind == EndRecord::Kind::stopped) {
    r.ending = "Работа остановлена";
    r.stop_reason = "нет элемента";
    r.stopper = 2;
  }
  return r;
}

// However the run ends, and in either mode: the files first, then the browsers, last the final
// entry; a stop at once that comes meanwhile changes only how the browsers are asked.
TEST(EndWriter, WritesTheFilesThenTheBrowsersThenTheLastEntryInEveryMode) {
  using K = EndRecord::Kind;
  const std::string failed_text = "Завершение работы: не обработано записей: 1, они в файле s_failed.txt";
  const struct {
    const char* what;
    EndRecord r;
    EndMode mode;
    bool at_once_meanwhile;
    bool taken_over;
    std::vector<std::string> calls;
    int status;
  } cases[] = {
      {"complete", record(K::complete, false, false), EndMode::ordinary, false, false,
       {"failed file", "summary", "report 0 Завершена без ошибок",
        "alerts |Завершение работы: [без критических ошибок]|Завершение работы: [без критических ошибок]",
        "remote ended", "INFO Завершение работы: [без критических ошибок]"},
       0},
      {"records failed", record(K::records_failed, false, true), EndMode::ordinary, false, false,
       {"failed file", "summary", "report 3 Список пройден, 1\u00a0запись с ошибкой",
        "alerts |" + failed_text + "|" + failed_text, "remote ended", "ERROR " + failed_text},
       3},
      {"a session's stop", record(K::stopped, true, true), EndMode::ordinary, false, false,
       {"failed file", "resume file", "summary (stopped)", "report 1 Работа остановлена",
        "alerts |a1|a2", "remote ended", "ERROR [2] нет элемента"},
       1},
      {"a stop at once while the sessions work", record(K::stopped, true, true), EndMode::at_once,
       false, false,
       {"failed file", "resume file", "summary (stopped)", "report 1 Работа остановлена",
        "alerts at once |a1|a2", "remote ended at once", "ERROR [2] нет элемента"},
       1},
      {"a stop at once while the files are written", record(K::records_failed, false, true),
       EndMode::ordinary, true, false,
       {"failed file", "summary", "report 3 Список пройден, 1\u00a0запись с ошибкой",
        "alerts at once |" + failed_text + "|" + failed_text, "remote ended at once",
        "ERROR " + failed_text},
       3},
      {"a stop at once that took the last entry over", record(K::complete, false, false),
       EndMode::ordinary, false, true,
       {"failed file", "summary", "report 0 Завершена без ошибок",
        "alerts |Завершение работы: [без критических ошибок]|Завершение работы: [без критических ошибок]",
        "remote ended"},
       0},
  };
  for (const auto& c : cases) {
    Recorded io;
    io.stop_at_once_meanwhile = c.at_once_meanwhile;
    io.taken_over = c.taken_over;
    EXPECT_EQ(write_end(io, c.r, c.mode), c.status) << c.what;
    EXPECT_EQ(io.calls, c.calls) << c.what;
  }
}

// A run that never reached its records (a failed login) has no report; nor a resume file when
// nothing is left.
TEST(EndWriter, NoReportBeforeTheListAndNoResumeFileWithoutRows) {
  EndRecord r = record(EndRecord::Kind::stopped, false, false);
  r.list_walked = false;
  r.stopper = 0;
  Recorded io;
  EXPECT_EQ(write_end(io, r, EndMode::ordinary), exit_stopped);
  EXPECT_EQ(io.calls, (std::vector<std::string>{"failed file", "summary (stopped)", "alerts |a1|a2",
                                                "remote ended", "ERROR нет элемента"}));
}

// A stop at once that finds the files written goes on from the browsers.
TEST(EndWriter, TheBrowsersOfAnEndWhoseFilesAreWritten) {
  EndRecord r = record(EndRecord::Kind::stopped, true, false);
  r.last_entry = "нет элемента";
  Recorded io;
  write_end_browsers(io, r, EndMode::at_once);
  EXPECT_EQ(io.calls, (std::vector<std::string>{"alerts at once |a1|a2", "remote ended at once",
                                                "ERROR [2] нет элемента"}));
}

}  // namespace
