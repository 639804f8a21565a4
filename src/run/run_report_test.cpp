/*
 * Checks what a session keeps of its fields for the report, against what goes to the value file.
 * No file is opened: the fields are read back from the line held in memory.
 */
#include "run/run_report.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// The report keeps every record's first fields: a read of megabytes must not stay whole.
TEST(RunReport, KeepsTheRecordsFieldsCutAsTheReportShowsThem) {
  RunState state;
  state.shared->report.wanted = true;
  state.getvalue_file.whole_lines = true;
  record_begins(state);
  const std::string big(2 * 1024 * 1024, 'v');
  for (const std::string& field : {std::string("ID1"), big, big, std::string("три"), big})
    write_field(state, field);
  // Five fields were written, but only the ID and three values are kept.
  ASSERT_EQ(state.fields_kept.size(), 4u);
  EXPECT_EQ(state.fields_kept[0], "ID1");
  EXPECT_EQ(state.fields_kept[1], std::string(80, 'v') + "…");
  EXPECT_EQ(state.fields_kept[2], std::string(80, 'v') + "…");
  EXPECT_EQ(state.fields_kept[3], "три");
  EXPECT_EQ(state.fields_written, 5u);
  std::size_t kept = 0;
  // Capacity, not size: a cut string still holding its megabytes would pass a check of its length.
  for (const std::string& f : state.fields_kept) kept += f.capacity();
  EXPECT_LT(kept, 4096u);
  // The value file's line has them whole.
  EXPECT_EQ(state.getvalue_file.line.rfind("ID1;", 0), 0u);
  // Three fields of 2 MiB plus the ID and separators, so strictly more than the three alone.
  EXPECT_GT(state.getvalue_file.line.size(), 3 * big.size());
}

TEST(RunReport, KeepsNothingWhenTheReportIsNotWanted) {
  RunState state;
  state.getvalue_file.whole_lines = true;
  record_begins(state);
  write_field(state, "ID1");
  EXPECT_TRUE(state.fields_kept.empty());
  EXPECT_EQ(state.fields_written, 0u);
}

}  // namespace
