#pragma once
// The run report's chart: each page's time in the order the records ended, drawn as inline SVG.

#include <string>
#include <vector>

#include "run/report_model.h"

// The chart's whole <section>: one mark per record (buckets beyond kReportMarksMax), failures in
// red, the 95th percentile as a dashed line; a note instead when no record ended.
std::string chart_section(const std::vector<ReportRecord>& records);
