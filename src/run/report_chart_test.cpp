/*
 * Checks that the chart keeps one path per kind of mark however many records there are, by
 * counting stroke colours inside the SVG.
 */
#include "run/report_chart.h"

#include <gtest/gtest.h>

#include "run/report_samples.h"

namespace {

using namespace report_samples;

TEST(ReportChart, DrawsOnePathPerKindOfMark) {
  for (const std::size_t n : {1u, 300u, 10000u}) {
    SCOPED_TRACE(n);
    const std::string page = chart_section(sample_records(n));
    const std::size_t from = page.find("<svg"), to = page.find("</svg>");
    ASSERT_NE(from, std::string::npos);
    const std::string svg = page.substr(from, to - from);
    EXPECT_EQ(occurrences(svg, "stroke=\"#d62828\""), 1u) << "the failed records' dots";
    // With one sample record the only dot is red, so the blue path must be missing, not empty.
    EXPECT_EQ(occurrences(svg, "stroke=\"#2b6cb0\""), n > 1 ? 1u : 0u) << "the others' dots";
    EXPECT_EQ(occurrences(svg, "stroke=\"#90b4de\""), n > 2000 ? 1u : 0u) << "the buckets' bars";
    EXPECT_LT(svg.size(), 120000u);
  }
  EXPECT_NE(chart_section({}).find("<p class=\"note\">Записей нет.</p>"), std::string::npos);
}

}  // namespace
