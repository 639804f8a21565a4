#include "run/end_writer.h"

#include <gtest/gtest.h>

namespace {

// The end's I/O as a list of what was done, in order.
struct Recorded : EndEdges {
  std::vector<std::string> calls;
  bool stop_at_once_meanwhile = false;  // a stop at once comes while the files are written
  // A stop at once takes the end over before this many of the browsers' steps are done.
  int taken_over_after = -1;
  int steps = 0;
  bool ours() { return taken_over_after < 0 || steps++ < taken_over_after; }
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
  bool files_written(const EndRecord&) override { return !stop_at_once_meanwhile; }
  bool final_entry(bool is_error, int session, const std::string& text) override {
    if (!ours()) return false;
    calls.push_back(std::string(is_error ? "ERROR " : "INFO ") +
                    (session > 0 ? "[" + std::to_string(session) + "] " : "") + text);
    return true;
  }
  bool alerts(const std::vector<std::string>& texts, EndMode mode, bool log_failures) override {
    if (!ours()) return false;
    std::string all;
    for (const std::string& t : texts) all += "|" + t;
    calls.push_back((mode == EndMode::at_once ? "alerts at once " : "alerts ") + all +
                    (log_failures ? "" : " (failures on the console)"));
    return true;
  }
  bool end_remote_sessions(EndMode mode) override {
    if (!ours()) return false;
    calls.push_back(mode == EndMode::at_once ? "remote ended at once" : "remote ended");
    return true;
  }
  void end_written() override { calls.push_back("written"); }
};

EndRecord record(EndRecord::Kind kind, bool resume, bool failed) {
  EndRecord r;
  r.kind = kind;
  r.list_walked = true;
  if (resume) r.resume.push_back(ResumeRows{});
  if (failed) r.failed.push_back(FailedRow{});
  r.alerts = {"a1", "a2"};
  if (kind == EndRecord::Kind::stopped || kind == EndRecord::Kind::login_failed) {
    r.ending = "Работа остановлена";
    r.stop_reason = "нет элемента";
    r.stopper = 2;
  }
  return r;
}

// Each kind of end takes its order of the last entry and the alerts from one table.
TEST(EndWriter, TheKindOfEndSettlesTheOrderOfItsLastEntryAndItsAlerts) {
  using K = EndRecord::Kind;
  const struct {
    K kind;
    EndOrder order;
  } rows[] = {
      {K::complete, EndOrder::entry_then_alerts},
      {K::records_failed, EndOrder::entry_then_alerts},
      {K::login_failed, EndOrder::entry_last_then_alerts},
      {K::stopped, EndOrder::alerts_then_entry},
  };
  for (const auto& row : rows) EXPECT_EQ(end_order(row.kind), row.order) << int(row.kind);
}

// However the run ends, and in either mode: the files first, then the last entry and the
// browsers in the order of its kind of end.
TEST(EndWriter, WritesTheFilesThenTheLastEntryAndTheBrowsersInTheOrderOfTheEnd) {
  using K = EndRecord::Kind;
  const std::string finished = "Завершение работы: [без критических ошибок]";
  const std::string failed_text = "Завершение работы: не обработано записей: 1, они в файле s_failed.txt";
  EndRecord before_the_list = record(K::login_failed, false, false);
  before_the_list.list_walked = false;
  before_the_list.stopper = 0;
  before_the_list.stop_reason = "Пользователь не вошел в систему в отведенное время тайм-аут";
  before_the_list.alerts = {"Пользователь не вошел в систему в отведенное время"};
  const struct {
    const char* what;
    EndRecord r;
    EndMode mode;
    std::vector<std::string> calls;
    int status;
  } cases[] = {
      {"complete", record(K::complete, false, false), EndMode::ordinary,
       {"failed file", "summary", "report 0 Завершена без ошибок", "INFO " + finished,
        "alerts |" + finished + "|" + finished, "remote ended", "written"},
       0},
      {"records failed", record(K::records_failed, false, true), EndMode::ordinary,
       {"failed file", "summary", "report 3 Список пройден, 1\u00a0запись с ошибкой",
        "ERROR " + failed_text, "alerts |" + failed_text + "|" + failed_text, "remote ended",
        "written"},
       3},
      {"a failed login before the list", before_the_list, EndMode::ordinary,
       {"failed file", "summary (stopped)",
        "ERROR Пользователь не вошел в систему в отведенное время тайм-аут",
        "alerts |Пользователь не вошел в систему в отведенное время (failures on the console)",
        "remote ended", "written"},
       1},
      {"a failed login on a record", record(K::login_failed, true, false), EndMode::ordinary,
       {"failed file", "resume file", "summary (stopped)", "report 1 Работа остановлена",
        "ERROR [2] нет элемента", "alerts |a1|a2 (failures on the console)", "remote ended",
        "written"},
       1},
      {"a session's stop", record(K::stopped, true, true), EndMode::ordinary,
       {"failed file", "resume file", "summary (stopped)", "report 1 Работа остановлена",
        "alerts |a1|a2", "remote ended", "ERROR [2] нет элемента", "written"},
       1},
      {"a stop at once while the sessions work", record(K::stopped, true, true), EndMode::at_once,
       {"failed file", "resume file", "summary (stopped)", "report 1 Работа остановлена",
        "alerts at once |a1|a2", "remote ended at once", "ERROR [2] нет элемента", "written"},
       1},
  };
  for (const auto& c : cases) {
    Recorded io;
    EXPECT_EQ(write_end(io, c.r, c.mode), c.status) << c.what;
    EXPECT_EQ(io.calls, c.calls) << c.what;
  }
}

// A stop at once that comes while the files are written, or takes the end over at any step of
// the browsers, leaves the run's own writer with nothing more to write: the stop writes the
// rest, once.
TEST(EndWriter, NothingMoreOnceAStopAtOnceHasTheEnd) {
  using K = EndRecord::Kind;
  const std::string finished = "Завершение работы: [без критических ошибок]";
  const std::vector<std::string> files = {"failed file", "summary", "report 0 Завершена без ошибок"};
  const struct {
    const char* what;
    K kind;
    bool meanwhile;
    int after;
    std::vector<std::string> then;
  } cases[] = {
      {"while the files are written", K::complete, true, -1, {}},
      {"before the last entry", K::complete, false, 0, {}},
      {"while the alerts are shown", K::complete, false, 1, {"INFO " + finished}},
      {"while the remote sessions end", K::complete, false, 2,
       {"INFO " + finished, "alerts |" + finished + "|" + finished}},
      {"before a stop's last entry", K::stopped, false, 2, {"alerts |a1|a2", "remote ended"}},
  };
  for (const auto& c : cases) {
    Recorded io;
    io.stop_at_once_meanwhile = c.meanwhile;
    io.taken_over_after = c.after;
    EndRecord r = record(c.kind, false, false);
    r.resume.clear();
    write_end(io, r, EndMode::ordinary);
    std::vector<std::string> expected = files;
    if (c.kind == K::stopped) expected = {"failed file", "summary (stopped)", "report 1 Работа остановлена"};
    expected.insert(expected.end(), c.then.begin(), c.then.end());
    EXPECT_EQ(io.calls, expected) << c.what;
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
                                                "remote ended", "ERROR нет элемента", "written"}));
}

// A stop at once that finds the files written goes on from the browsers, in the end's order.
TEST(EndWriter, TheBrowsersOfAnEndWhoseFilesAreWritten) {
  EndRecord r = record(EndRecord::Kind::stopped, true, false);
  r.last_entry = "нет элемента";
  Recorded io;
  write_end_browsers(io, r, EndMode::at_once);
  EXPECT_EQ(io.calls, (std::vector<std::string>{"alerts at once |a1|a2", "remote ended at once",
                                                "ERROR [2] нет элемента", "written"}));
  r.kind = EndRecord::Kind::complete;
  r.stopper = 0;
  r.last_entry = "Завершение работы: [без критических ошибок]";
  Recorded complete;
  write_end_browsers(complete, r, EndMode::at_once);
  EXPECT_EQ(complete.calls,
            (std::vector<std::string>{"INFO Завершение работы: [без критических ошибок]",
                                      "alerts at once |a1|a2", "remote ended at once", "written"}));
}

}  // namespace
