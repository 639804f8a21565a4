#pragma once
// The run report "<stem>_report.html": one page that tells how a run went, for the operator and
// for whoever gets it by mail. It is a single file with nothing from outside (no script, font,
// stylesheet or picture from anywhere else) so that it opens the same from an attachment or a
// network folder; it links only to the screenshots and page sources saved beside it.

#include <string>
#include <vector>

#include "run/report_model.h"

// The whole page, UTF-8. `records` come in the order they ended: the chart's x and the table's
// first column are that order.
std::string report_html(const ReportRun& run, const std::vector<ReportRecord>& records);
