/*
 * Collects finished records under a lock and hands out copies. A repeated try absorbs its row's
 * earlier failure, which is then removed.
 */
#include "run/report_records.h"

#include <algorithm>

void keep_record(ReportRecords& kept, ReportRecord record) {
  if (!kept.wanted) return;
  std::lock_guard<std::mutex> lock(kept.lock);
  std::vector<ReportRecord>& records = kept.records;
  if (record.tries > 1) {
    // A row of the list is tried again only after its first try failed, and only once.
    const auto first = std::find_if(records.rbegin(), records.rend(), [&](const ReportRecord& r) {
      return r.line == record.line && r.tries == 1 && r.result == ReportRecord::Result::failed;
    });
    if (first != records.rend()) {
      record.first_reason = std::move(first->reason);
      record.first_screenshot = std::move(first->screenshot);
      record.first_page_source = std::move(first->page_source);
      // A reverse iterator's base() points one element further on, so next() comes first to erase
      // the matched record itself.
      records.erase(std::next(first).base());
    }
  }
  records.push_back(std::move(record));
}

std::vector<ReportRecord> kept_records(ReportRecords& kept) {
  std::lock_guard<std::mutex> lock(kept.lock);
  // The copy is made before the lock is released.
  return kept.records;
}
