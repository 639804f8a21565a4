#include "run/end_edges.h"

#include <gtest/gtest.h>

namespace {

// The run's end as its own thread and a stop at once reach it, with two sessions that have no
// browser to ask.
struct TwoWriters {
  Browsers b;
  IdQueue q;
  RunSettings settings;
  EndClaim claim;
  RunEdges run{b, q, settings, claim, "ids.txt"};
  RunEdges stop{b, q, settings, claim, "ids.txt", false, true};
  EndRecord r;
  TwoWriters() {
    for (int i = 0; i < 2; ++i) b.sessions.push_back(std::make_unique<RunState>());
    r.kind = EndRecord::Kind::complete;
    r.alerts = {"a1", "a2"};
    std::lock_guard<std::mutex> lock(claim.lock);
    claim.stage = EndClaim::Stage::files;
  }
  // What a stop at once does when it finds the end at its browsers.
  void take_over() {
    std::lock_guard<std::mutex> lock(claim.lock);
    claim.taken_over = true;
  }
};

// A stop at once that came while the files were written has waited for them: the run's own
// thread hands the rest of the end over and writes none of the browsers' part.
TEST(EndClaim, AStopAtOnceDuringTheFilesWritesTheBrowsersAlone) {
  TwoWriters w;
  {
    std::lock_guard<std::mutex> lock(w.claim.lock);
    w.claim.at_once = true;
  }
  EXPECT_FALSE(w.run.files_written(w.r));
  std::lock_guard<std::mutex> lock(w.claim.lock);
  EXPECT_TRUE(w.claim.taken_over);
  EXPECT_EQ(w.claim.stage, EndClaim::Stage::browsers);
  ASSERT_TRUE(w.claim.record.has_value());
  EXPECT_EQ(w.claim.told, (std::vector<bool>{false, false}));
}

TEST(EndClaim, WithoutAStopTheRunWritesItsOwnBrowsers) {
  TwoWriters w;
  EXPECT_TRUE(w.run.files_written(w.r));
  EXPECT_TRUE(w.run.final_entry(false, 0, "Завершение работы: [без критических ошибок]"));
  EXPECT_TRUE(w.run.end_remote_sessions(EndMode::ordinary));
  w.run.end_written();
  std::lock_guard<std::mutex> lock(w.claim.lock);
  EXPECT_FALSE(w.claim.taken_over);
  EXPECT_TRUE(w.claim.entry_written);
  EXPECT_EQ(w.claim.stage, EndClaim::Stage::written);
}

// Once a stop at once has the end, every step of the run's own writer is refused before it
// touches a browser, the log or the console; the stop writes what is not yet done, once.
TEST(EndClaim, AfterATakeOverTheRunsWriterWritesNothingAndTheStopNothingTwice) {
  TwoWriters w;
  ASSERT_TRUE(w.run.files_written(w.r));
  ASSERT_TRUE(w.run.final_entry(false, 0, "Завершение работы: [без критических ошибок]"));
  w.take_over();
  EXPECT_FALSE(w.run.alerts(w.r.alerts, EndMode::ordinary, true));
  EXPECT_FALSE(w.run.final_entry(false, 0, "Завершение работы: [без критических ошибок]"));
  EXPECT_FALSE(w.run.end_remote_sessions(EndMode::ordinary));
  w.run.end_written();
  {
    std::lock_guard<std::mutex> lock(w.claim.lock);
    EXPECT_EQ(w.claim.told, (std::vector<bool>{false, false}));
    EXPECT_EQ(w.claim.stage, EndClaim::Stage::browsers);
  }
  // The entry the run wrote before the stop is not written again.
  EXPECT_TRUE(w.stop.final_entry(false, 0, "Завершение работы: [без критических ошибок]"));
  EXPECT_TRUE(w.stop.end_remote_sessions(EndMode::at_once));
}

// A replaced browser is where a stop at once goes from then on; every reader gets a copy made
// under the targets' own lock.
TEST(EndClaim, AReplacedBrowserChangesOnlyItsOwnTarget) {
  SideTargets t;
  t.open({SideTarget{"s1", 4001}, SideTarget{"s2", 4002}}, std::nullopt);
  t.replace(1, "s2b", 4012);
  t.replace(0, "s1b", std::nullopt);
  t.replace(5, "none", 1);
  const SideTargets::Copy c = t.copy();
  ASSERT_EQ(c.sides.size(), 2u);
  EXPECT_EQ(c.sides[0].id, "s1b");
  EXPECT_EQ(c.sides[0].port, 4001);
  EXPECT_EQ(c.sides[1].id, "s2b");
  EXPECT_EQ(c.sides[1].port, 4012);
  EXPECT_FALSE(c.remote.has_value());
}

}  // namespace
