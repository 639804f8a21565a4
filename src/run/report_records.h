#pragma once
// The run report's records, kept as the sessions end them: the part of what the sessions share
// that only the report reads.

#include <mutex>
#include <vector>

#include "run/report_model.h"

struct ReportRecords {
  // Whether the report is wanted: set before the sessions start, only read after.
  bool wanted = false;
  std::mutex lock;                    // guards `records`
  std::vector<ReportRecord> records;  // in the order they ended, one per row of the ID list
};

// Keeps `record` as it ended; nothing unless the report is wanted. A second try (tries > 1) is
// its row's record: it takes the first try's place, at the end, carrying the first try's reason
// and files.
void keep_record(ReportRecords& kept, ReportRecord record);

// A copy of the records kept so far, in the order they ended.
std::vector<ReportRecord> kept_records(ReportRecords& kept);
